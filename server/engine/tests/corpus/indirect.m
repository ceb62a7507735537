indirect ; indirection of names, subscripts, arguments, patterns; XECUTE
 k
 s name="abc",abc=5 w @name,! ; expect: 5
 s @name=6 w abc,! ; expect: 6
 s ref="arr(1)",@ref=7 w arr(1),! ; expect: 7
 s @ref@(2)=8 w arr(1,2),! ; expect: 8
 s base="arr" w @base@(1,2),! ; expect: 8
 s g="^ZCI" k @g s @g@("a")=1 w ^ZCI("a"),! ; expect: 1
 k ^ZCI
 s cmd="x=1,y=2" s @cmd w x+y,! ; expect: 3
 s lbl="sub" d @lbl w ! ; expect: sub
 s lbl="sub^indirect" d @lbl w ! ; expect: sub
 s lbl="arg" d @lbl@(3) ; expect: 6
 x "w ""xecuted"",!" ; expect: xecuted
 x "s z=1 i z w ""z"",!" ; expect: z
 s code="f i=1:1:3 w i" x code w ! ; expect: 123
 s pat="1N.N" w "123"?@pat,"12a"?@pat,! ; expect: 10
 s v="x" w $d(@v),! ; expect: 1
 s k="" f  s k=$o(@base@(1,k)) q:k=""  w k,!
 ; expect: 2
 s fn="$$twice(4)" w @fn,! ; expect: 8
 s w="""lit""" w @w,! ; expect: lit
 x "q" w "after",! ; expect: after
 q
sub w "sub" q
arg(n) w n*2,!
 q
twice(n) q n*2
