parsefix ; LOCK with indirection and a timeout; argumentless commands before a comment
 s DIE="^PARSEFIX(1,",XX=2
 l @(DIE_XX_")"):2 w $t,! ; expect: 1
 s X="^PARSEFIX(3)" l +@X:1 w $t l -@X w ! ; expect: 1
 l  s Y="^PARSEFIX(4):1" l @Y w $t,! ; expect: 1
 s Z="+^PARSEFIX(5)" l @Z l -@("^PARSEFIX(5)") w "ok",! ; expect: ok
 l ;c
 d q1 w ! ; expect: q1
 d q2 w ! ; expect: q2
 i 0
 e ;c
 w "e",! ; expect: e
 i 1 ;c
 w "i",! ; expect: i
 s z=1 n ;c
 w $d(z),! ; expect: 0
 d ;c
 . w "dot"
 . q ;c
 w ! ; expect: dot
 s V="W",W="w ""x""" x @V:1 w ! ; expect: x
 s V="W" x @V:0 w "y",! ; expect: y
 s L="q3" d @L:1 w ! ; expect: q3
 q
q1 w "q1" QUIT ; comment
q2 w "q2" q:1 ;comment
 w "never"
q3 w "q3" Q ;c
