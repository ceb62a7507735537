dotblocks ; argumentless DO and nested dot levels
 s r=""
 f i=1:1:3 d
 . s r=r_i
 . i i=2 d  q
 . . s r=r_"two"
 . s r=r_","
 w r,! ; expect: 1,2two3,
 d
 . d
 . . w "deep",!
 . w "mid",!
 w "top",! ; expect: deep
 ; expect: mid
 ; expect: top
 i 0
 d
 . i 1
 w $t,! ; expect: 0
 s x=0 d
 . s x=x+1
 . q
 . s x=99
 w x,! ; expect: 1
 d sub w ! ; expect: sub,a,b
 q
sub w "sub"
 f k="a","b" d
 . w ",",k
 q
