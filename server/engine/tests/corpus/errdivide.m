errdivide ; division by zero inside a called level
 d sub
 q
sub w "in",! ; expect: in
 w 5/(2-2) ; expect error: <DIVIDE>sub+1^errdivide
 q
