xecute ; XECUTE: its level for QUIT and NEW, $TEST, nesting, errors
 k
 s y=0 f i=1:1:5 x "s y=y+1"
 w y,! ; expect: 5
 i 1 x "i 0" w $t,! ; expect: 0
 i 0
 x "i 1" w $t,! ; expect: 1
 s z=0 x "s z=1 q  s z=2" w z,! ; expect: 1
 s a="" x "s a=a_1 x ""s a=a_2 q  s a=a_9"" s a=a_3" w a,! ; expect: 123
 s v=1 x "n v s v=2 w v,!" w v,! ; expect: 2
 ; expect: 1
 s c=0 x "f i=1:1 s c=c+1 q:i>4" w c,! ; expect: 5
 s c=0 x "f i=1:1:3 s c=c+i" w c,! ; expect: 6
 s t="" f i=1:1:3 x "s t=t_i" x "s t=t_""-""" ; the same text again and again, and in turns
 w t,! ; expect: 1-2-3-
 s code="s k=k+1",k=0 f i=1:1:3 x code s code=code_"+1"
 w k,! ; expect: 6
 s code="s code=""s k=99"",k=k+10",k=0 x code x code w k,! ; expect: 99
 w $$ex,! ; expect: 5
 s n=0 f i=1:1:3 x "i i=2" s:$t n=n+1
 w n,! ; expect: 1
 s x1="w ""a"" x x2 w ""c"",!",x2="w ""b""" x x1 ; expect: abc
 x "s q=1 w q,!":1,"w ""no"",!":0 ; expect: 1
 s (a,b)=1 x "s:0 a=5 s b=6 k:b=6 a" w $d(a),b,! ; expect: 06
 d et ; expect: trapped M9
 w "done",! ; expect: done
 q
et n $et s $et="w ""trapped "",$p($ec,"","",2),! s $ec="""" q"
 x "s q=1/0 w ""not here"",!"
 q
ex() x "f i=1:1:3 q:i=2" x "q" q 5
