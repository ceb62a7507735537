select ; $SELECT, postconditions, $TEST across calls
 s x=2
 w $s(x=1:"one",x=2:"two",1:"many"),! ; expect: two
 w $s(0:1,1:$s(x>1:"nested",1:"no")),! ; expect: nested
 s t=$s(1:"a") w t,! ; expect: a
 f i=1:1:3 w $s(i#2:"odd",1:"even")," "
 w ! ; expect: odd even odd 
 q
