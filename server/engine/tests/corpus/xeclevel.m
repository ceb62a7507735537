xeclevel ; XECUTE's level in the dialect: $STACK, error traps at the level of the text
 ; cache-only
 k
 s s0=$st x "s s1=$st" w s1-s0,! ; expect: 1
 x "w $st(-1)-$st,"" "",$st($st),!" ; expect: 0 XECUTE
 ; An error in a text of plain commands is trapped at the text's own level: the code after
 ; the XECUTE goes on once $ETRAP has handled it.
 d et w "back",! ; expect: trapped M9 at XECUTE
 ; expect: after
 ; expect: back
 ; $ZTRAP of the caller catches what the text's level does not.
 d zt w "back",! ; expect: zt <DIVIDE>
 ; expect: back
 ; The text that failed stays in the stack of the error.
 d st ; expect: XECUTE: s q=1/0
 ; A text whose IF fails ends there; the caller goes on.
 s a=0 x "s a=1 i 0 s a=2" w a,! ; expect: 1
 x "i 0" e  w "else",! ; expect: else
 ; An error in the middle of the text: what ran before stays done, nothing after it runs.
 s (a,b)=0 d
 . n $et s $et="s $ec="""" q"
 . x "s a=1,b=1/0,a=2"
 w a,b,! ; expect: 10
 q
et n $et s $et="w ""trapped "",$p($ec,"","",2),"" at "",$st($st),! s $ec="""" q"
 x "s q=1/0 w ""not here"",!"
 w "after",!
 q
zt n $zt s $zt="ztc"
 x "s q=1/0"
 w "not here",!
 q
ztc w "zt ",$p($ze,">")_">",! s $ec="" q
st n $et s $et="d sh s $ec="""" q"
 x "s q=1/0"
 q
sh w $st($st-2),": ",$st($st-2,"MCODE"),!
 q
