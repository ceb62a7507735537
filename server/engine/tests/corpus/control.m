control ; IF, ELSE, $TEST, FOR, QUIT, GOTO, DO, dot blocks
 i 1 w "a"
 e  w "b"
 w ! ; expect: a
 i 0 w "a"
 e  w "b"
 w ! ; expect: b
 s x=5 w:x>3 "big" w:x<3 "small" w ! ; expect: big
 f i=1:1:5 w i
 w ! ; expect: 12345
 f i=5:-2:1 w i
 w ! ; expect: 531
 f i=1:.5:3 w i," "
 w ! ; expect: 1 1.5 2 2.5 3 
 f i=1,3,"x" w i
 w ! ; expect: 13x
 f i=1:1 q:i>3  w i
 w ! ; expect: 123
 s n=0 f  s n=n+1 q:n>4
 w n,! ; expect: 5
 f i=1:1:3 f j=1:1:2 w i,j," "
 w ! ; expect: 11 12 21 22 31 32 
 f i=1:1:10 s x=i q:i=4
 w x,! ; expect: 4
 d sub w ! ; expect: in sub
 d add(2,3) w ! ; expect: 5
 w $$sq(7),! ; expect: 49
 w $$fact(10),! ; expect: 3628800
 s v=1 d inc(.v),inc(.v) w v,! ; expect: 3
 s v=1 d inc(v) w v,! ; expect: 1
 d
 . w "dot"
 . q
 . w "never"
 w ! ; expect: dot
 s t=0 i 1 d
 . i 0
 w $t,! ; expect: 1
 i 1 w $$ext(),$t,! ; expect: 01
 g skip
 w "not here"
skip w "skipped",! ; expect: skipped
 d two^control w ! ; expect: two
 d two+1 w ! ; expect: after two
 w $$noargs(),! ; expect: 42
 s r=$$fib(15) w r,! ; expect: 610
 q
sub w "in sub" q
add(a,b) w a+b q
sq(n) q n*n
fact(n) q:n<2 1 q n*$$fact(n-1)
inc(x) s x=x+1 q
ext() i 0
 q 0
two w "two" q
 w "after two" q
noargs() q 42
fib(n) q:n<2 n q $$fib(n-1)+$$fib(n-2)
