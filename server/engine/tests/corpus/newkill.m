newkill ; NEW and KILL in all forms
 k
 s a=1,b=2,c=3
 d n1 w a,b,c,! ; expect: x
 ; expect: 123
 d n2 w $d(a),$d(b),$d(c),! ; expect: 01
 ; expect: 111
 d n3 w a,",",$d(d),! ; expect: 1,1
 s x(1)=1,x(2)=2,y=5
 k (y) w $d(x),$d(y),! ; expect: 01
 s p=1,q=2 k p,q w $d(p),$d(q),! ; expect: 00
 s r=1 d n4 w r,! ; expect: 1
 s s=1 d n5(.s) w s,! ; expect: 2
 q
n1 n a s a="x" w a,!
 q
n2 n (a) w $d(b),$d(a),!
 s d=9
 q
n3 n a s d=4 q
n4 n r s r=2 d n41 q
n41 s r=3 q
n5(z) s z=2 n z s z=3 q
