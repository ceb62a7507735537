orderwalk ; $ORDER walks that change the array they walk, locals and globals
 k a,^ZOW
 s o=""
 f i=1:1:5 s a(i)=i
 ; kill the node just returned and set one ahead and one behind
 s k="" f  s k=$o(a(k)) q:k=""  s o=o_k_"," k a(k) s:k=2 a(4.5)="n",a(0)="b"
 w o,! ; expect: 1,2,3,4,4.5,5,
 s o="" s k="" f  s k=$o(a(k)) q:k=""  s o=o_k_","
 w o,! ; expect: 0,
 ; backwards, killing ahead of the walk
 k a f i=1:1:6 s a(i)=i
 s o="",k="" f  s k=$o(a(k),-1) q:k=""  s o=o_k_"," k:k=5 a(3),a(4)
 w o,! ; expect: 6,5,2,1,
 ; a child set under the node returned does not change the next sibling
 k a f i=1:1:3 s a(i)=i
 s o="",k="" f  s k=$o(a(k)) q:k=""  s o=o_k_"," s a(k,1)=1
 w o,$d(a(2)),! ; expect: 1,2,3,11
 ; direction changes in the middle, and a start that is not in the array
 s o=$o(a(2)),o=o_$o(a(o),-1)_$o(a(2.5))_$o(a(2.5),-1)_$o(a(""),-1)
 w o,! ; expect: 32323
 ; mixed numbers and strings
 k a s a("b")=1,a(10)=1,a(-2)=1,a(.5)=1,a("a")=1
 s o="",k="" f  s k=$o(a(k)) q:k=""  s o=o_k_"," s:k=.5 a(1)=1 k:k=10 a("a")
 w o,! ; expect: -2,.5,1,10,b,
 ; the variable set is the one walked, or the subscript it starts from
 k a s a=1,a(1)=1,a(2)=2,a(3,1)=3 s a=$o(a(a)) w a," " s a=$o(a(a)) w a," " s a=$o(a(a),-1) w a,! ; expect: 2 3 2
 s k="" f  s k=$o(a(k)) q:k=""  s k=$o(a(k)) q:k=""  w k," "
 w ! ; expect: 2 
 ; sets in and out of order, kills and children mixed: the walks see collation order
 k a s x=7 f i=1:1:3000 s x=x*31+7#1009,a(x#97)=i,a(x#89/4)=i,a("s"_(x#13))=i k:i#7=0 a(x#53) s:i#11=0 a(x#5,i#3)=i
 s k="",h=0,c=0 f  s k=$o(a(k)) q:k=""  s c=c+1,h=h*7+$l(k)+$g(a(k))#1000003
 w c," ",h,! ; expect: 169 428147
 s k="",h=0 f  s k=$o(a(k),-1) q:k=""  s h=h*7+$l(k)#1000003
 w h,! ; expect: 808064
 ; globals: the same walks over the store
 f i=1:1:5 s ^ZOW(i)=i
 s o="",k="" f  s k=$o(^ZOW(k)) q:k=""  s o=o_k_"," k ^ZOW(k) s:k=2 ^ZOW(4.5)="n",^ZOW(0)="b"
 w o,! ; expect: 1,2,3,4,4.5,5,
 s o="",k="" f  s k=$o(^ZOW(k)) q:k=""  s o=o_k_","
 w o,! ; expect: 0,
 k ^ZOW f i=1:1:6 s ^ZOW(i)=i
 s o="",k="" f  s k=$o(^ZOW(k),-1) q:k=""  s o=o_k_"," k:k=5 ^ZOW(3),^ZOW(4)
 w o,! ; expect: 6,5,2,1,
 k ^ZOW f i=1:1:3 s ^ZOW(i)=i
 s o="",k="" f  s k=$o(^ZOW(k)) q:k=""  s o=o_k_"," s ^ZOW(k,1)=1
 w o,$d(^ZOW(2)),! ; expect: 1,2,3,11
 s o=$o(^ZOW(2)),o=o_$o(^ZOW(o),-1)_$o(^ZOW(2.5))_$o(^ZOW(2.5),-1)_$o(^ZOW(""),-1)
 w o,! ; expect: 32323
 ; the naked indicator follows the level walked
 s k=$o(^ZOW(1)) w k," ",^(k)," ",$o(^(""),-1),! ; expect: 2 2 3
 ; walks of two globals and of two levels taking turns
 k ^ZOW,^ZOX f i=1:1:3 s ^ZOW(i)=i,^ZOX(i)=-i,^ZOW(2,i)=i
 s o="",k="",j="" f  s k=$o(^ZOW(k)),j=$o(^ZOX(j)) q:k=""  s o=o_k_j_$o(^ZOW(2,k))_","
 w o,! ; expect: 112,223,33,
 k a,^ZOW,^ZOX
 q
