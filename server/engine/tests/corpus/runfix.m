runfix ; a line with a bad command runs up to it; $ORDER and $DATA of indirect local names
 s IO=1 d branch w ! ; expect: ab
 k  s A=1,B=2,C(1)=3,D=4 s X="A" f  s X=$o(@X) q:X=""  w X,","
 w ! ; expect: B,C,D,X,
 s X="D" f  s X=$o(@X,-1) q:X=""  w X,","
 w ! ; expect: C,B,A,
 s Y="C",Z="A",W="NOPE" w $d(@Y),$d(@Z),$d(@W),! ; expect: 1010
 f i=1:1:2 w i w:i=3 $BAD w "-"
 w ! ; expect: 1-2-
 w "c" w "d",! w $BAD w "never" ; expect: cd
 ; expect error: <SYNTAX>
 q
branch i IO=2 s IO=$PRINCIPLE
 w "a" w "b" q
