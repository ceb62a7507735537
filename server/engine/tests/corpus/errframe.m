errframe ; runaway recursion ends in an error, not a crash ; cache-only
 w "start",! ; expect: start
 d rec(1) ; expect error: <FRAMESTACK>
 q
rec(n) d rec(n+1) q
