locals ; local arrays: $DATA, $ORDER, $QUERY, KILL, collation
 k
 s a=1,a(1)=10,a(2)=20,a(2,1)=21,a("x")="X",a(-1)="m",a(1.5)="h"
 w $d(a)," ",$d(a(1))," ",$d(a(2))," ",$d(a(3))," ",$d(b),! ; expect: 11 1 11 0 0
 s k="" f  s k=$o(a(k)) q:k=""  w k,","
 w ! ; expect: -1,1,1.5,2,x,
 s k="" f  s k=$o(a(k),-1) q:k=""  w k,","
 w ! ; expect: x,2,1.5,1,-1,
 w $o(a(2,"")),"|",$o(a(2,1)),"|",$o(a(9)),"|",$o(a(1.6)),! ; expect: 1||x|2
 s q="a" f  s q=$q(@q) q:q=""  w q,"="
 w ! ; expect: a(-1)=a(1)=a(1.5)=a(2)=a(2,1)=a("x")=
 k a(2) w $d(a(2))," ",$d(a(2,1)),! ; expect: 0 0
 s b(1,2,3)=1 k b(1,2,3) w $d(b(1))," ",$d(b),! ; expect: 0 0
 s c(10)=1,c(9)=1,c("10")=1,c("9a")=1,c("09")=1
 s k="" f  s k=$o(c(k)) q:k=""  w k," "
 w ! ; expect: 9 10 09 9a 
 w $g(zz,"d")," ",$g(a(1))," ",$g(a(99)),"|",! ; expect: d 10 |
 k (a) w $d(c)," ",$d(a),! ; expect: 0 11
 s x(1)=1 s x(1,2)=2 zk x(1) w $d(x(1))," ",$g(x(1,2)),! ; expect: 10 2
 q
