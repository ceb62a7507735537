fornum ; FOR in its numeric forms
 f i=1:2:10 w i," "
 w ! ; expect: 1 3 5 7 9 
 f i=10:-3:1 w i," "
 w ! ; expect: 10 7 4 1 
 f i=0:.1:.5 w i," "
 w ! ; expect: 0 .1 .2 .3 .4 .5 
 f i=1:1:0 w "never"
 w "none",! ; expect: none
 s n=3 f i=1:1:n s n=10 w i
 w ! ; expect: 123
 f i=1:1:10 s:i=3 i=8 w i," "
 w ! ; expect: 1 2 8 9 10 
 f i=1:1:3,7,9:1:10 w i
 w ! ; expect: 1237910
 f i="a","b" f j=1:1:2 w i,j
 w ! ; expect: a1a2b1b2
 s x="" f  s x=$o(^ZCFN(x)) q:x=""  w x
 w "empty",! ; expect: empty
 f i=-2:1:2 w $s(i<0:"n",i=0:"z",1:"p")
 w ! ; expect: nnzpp
 s c=0 f i=1:1 s c=c+i q:c>20
 w i," ",c,! ; expect: 6 21
 q
