strings2 ; more string functions
 s s="one::two::three"
 w $p(s,"::",2),"|",$l(s,"::"),"|",$p(s,"::",2,9),"|",$p(s,":",3),! ; expect: two|3|two::three|two
 s p=0,n=0 f  s p=$f(s,"o",p) q:'p  s n=n+1
 w n,! ; expect: 2
 w $f("aaaa","aa"),$f("aaaa","aa",3),$f("","a"),$f("abc",""),! ; expect: 3501
 w $j(1.005,0,2)," ",$j(2.5,0,0)," ",$j(-.004,0,2)," ",$j(123,2),! ; expect: 1.01 3 0.00 123
 w $fn(-1234.5,",",2)," ",$fn(1234,"P")," ",$fn(-1234,"P")," ",$fn(5,"T"),"|",$fn(-5,"T"),! ; expect: -1,234.50  1234  (1234) 5 |5-
 w $tr("abcabc","ab","ba"),$tr("aaa","a","bc"),$tr("xyz","","q"),! ; expect: bacbacbbbxyz
 w $e("hello",-5,2),"|",$e("hello",4,99),"|",$e("hello",3,2),"|",! ; expect: he|lo||
 w $a("é"),$c(0)="",$l($c(0,1,2)),! ; expect: 19503
 w "abc"]"ab","ab"]"abc","B"]"a","10"]"9",! ; expect: 1000
 w $re(""),"|",$re(12345),! ; expect: |54321
 s x="a",x=x_x_x,x=x_x w $l(x),! ; expect: 6
 w $e(123.45,2,4)," ",$l(-0.5)," ",$p(1.5,".",2),! ; expect: 23. 3 5
 s y=" x y " w $l(y," "),"|",$p(y," ",2),"|",! ; expect: 4|x|
 q
