blocks ; the block syntax of the dialect: IF/ELSEIF/ELSE, FOR, WHILE, DO WHILE, TRY/CATCH ; cache-only
 f x=0,1,2 i x=0 { w "zero" } elseif x=1 { w "one" } else { w "other" }
 w ! ; expect: zerooneother
 f i=1:1:3 { w i }
 w ! ; expect: 123
 s i=0 while i<3 { s i=i+1 w i }
 w ! ; expect: 123
 s i=3 do { w i s i=i-1 } while i>0
 w ! ; expect: 321
 s i=0 do { s i=i+1 } while 0
 w i,! ; expect: 1
 try { s x=1/0 } catch e { w e.Name }
 w ! ; expect: <DIVIDE>
 s n=0 f { s n=n+1 q:n>4 }
 w n,! ; expect: 5
 ; blocks over lines, with every kind of comment inside
 s t=2
 if t=1 {
   w "one" ; a comment
 }
 elseif t=2 {  // another
   /* a comment
      over lines */ w "two"
   #; and one more
 } else {
   w "else"
 } w "-after"
 w ! ; expect: two-after
 ; CONTINUE and QUIT in loops, nested blocks
 f i=1:1:6 {
   continue:i#2
   if i=6 { quit }
   w i
 }
 w ! ; expect: 24
 s i=0 while 1 { s i=i+1 if i>3 { quit } }
 w i,! ; expect: 4
 ; a line FOR and a line IF inside a block end with their own line
 if 1 {
   f j=1:1:3 w j
   i 0 w "never"
   w "!"
 }
 w ! ; expect: 123!
 ; $TEST is neither read nor set by block IF
 i 1
 if 0 { w "x" } else { w $t }
 i 0
 if 1 { w $t }
 w ! ; expect: 10
 ; TRY/CATCH: the exception object, THROW, rethrow, errors of called code
 try {
   s y=undefinedvar
 } catch err {
   w err.Name," ",err.Code," ",err.Location," ",err.Data,!
 } ; expect: <UNDEFINED> 9 blocks+52^blocks undefinedvar
 try { d deep } catch err { w err.Name," ",err.Location,! } ; expect: <DIVIDE> deep^blocks
 try {
   throw ##class(%Exception.General).%New("MyError",42,"here","info")
 } catch err { w err.Name," ",err.Code," ",err.Location," ",err.Data,! } ; expect: MyError 42 here info
 try { s z=1/0 } catch err { w $p(err.AsStatus()," ",1,3),! } ; expect: 0 ERROR #5002:
 try { try { s z=1/0 } catch inner { w "inner " throw } } catch outer { w outer.Name,! } ; expect: inner <DIVIDE>
 try { w "t" quit  w "never" } catch { w "c" }
 w "+",! ; expect: t+
 x "i 0 { w ""x"" } else { w ""y"" }" w ! ; expect: y
 s i=0,s="" while i<6 { s i=i+1 continue:i#2  s s=s_i }
 w s,! ; expect: 246
 k j s i=0 for { s i=i+1 do { s j=$g(j)+1 } while j<i quit:i=3 }
 w i,j,! ; expect: 33
 w $$ret(),! ; expect: 3
 w $$ret2(5),! ; expect: found 3
 d proc w "back",! ; expect: in proc back
 q
deep s q=1/0
 q
ret() f i=1:1:10 { if i=3 { return i } }
 q 0
ret2(n) s i=0 while i<n { s i=i+1 if i=3 { return "found "_i } }
 q "none"
proc w "in proc " if 1 { quit }
 w "never"
 q
