errundef ; an untrapped error ends the program
 w "before",! ; expect: before
 s y=x+1 ; expect error: <UNDEFINED>errundef+2^errundef *x
 w "after",!
 q
