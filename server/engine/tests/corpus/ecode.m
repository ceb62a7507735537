ecode ; $ETRAP error handling as the standard describes it
 n $et s $et="w ""trapped "",$ec["",M6,"",! s $ec="""" q"
 d e1 ; expect: trapped 1
 w "back",! ; expect: back
 w $$e2(),! ; expect: caught
 s x=$$e3() w "x=",x,! ; expect: x=0
 w $ec="",! ; expect: 1
 d e4 w "after e4",! ; expect: inner
 ; expect: not reached
 ; expect: after e4
 q
e1 w undef
 w "not here",!
 q
e2() n $et s $et="s $ec="""" q ""caught"""
 s x=1/0
 q "no"
e3() n $et s $et="s $ec="""" q:$q 0 q"
 w undefined
 q 1
e4 n $et s $et="w ""inner"",! s $ec="""" q"
 d e5
 w "not reached",!
 q
e5 s y=1/0 q
