strings ; string functions
 s s="a^b^c^d"
 w $p(s,"^",2)," ",$p(s,"^",2,3)," ",$p(s,"^",9),"|",$p(s,"^"),! ; expect: b b^c |a
 w $l(s)," ",$l(s,"^")," ",$l("")," ",$l("","^"),! ; expect: 7 4 0 1
 w $e(s,3)," ",$e(s,3,5)," ",$e(s,0)," ",$e(s,-1,2)," ",$e(s,6,100),! ; expect: b b^c  a^ ^d
 w $e("abc")," ",$f("abcabc","c")," ",$f("abcabc","c",4)," ",$f("abc","x"),! ; expect: a 4 7 0
 w $tr("hello","lo","01")," ",$tr("hello","l")," ",$re("abc"),! ; expect: he001 heo cba
 w $a("A")," ",$a("abc",2)," ",$a("")," ",$c(72,105),! ; expect: 65 98 -1 Hi
 w $j("ab",5),"|",$j(3.14159,8,2),"|",$j(.5,0,2),"|",$j(-1.5,6,0),! ; expect:    ab|    3.14|0.50|    -2
 s $p(x,",",3)="c" w x,! ; expect: ,,c
 s y="abcdef",$e(y,2,3)="XYZ" w y,! ; expect: aXYZdef
 s z="a.b.c",$p(z,".",2)="B" w z,! ; expect: a.B.c
 s $e(w,4)="x" w "[",w,"]",! ; expect: [   x]
 w $fn(1234567.891,",")," ",$fn(-5,"+")," ",$fn(5,"+"),! ; expect: 1,234,567.891 -5 +5
 w $fn(3.14159,"",2)," ",$fn(-0.5,"",0),! ; expect: 3.14 -1
 s x="" f i=1:1:5 s x=x_i
 w x,! ; expect: 12345
 q
