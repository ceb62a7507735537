writecontrol ; WRITE /mnemonic parses; a control the device lacks is an error when it runs ; cache-only
 w "a",! ; expect: a
 i 0 w /EOF,/CUP(1,2)
 w "b",! ; expect: b
 w /BOGUS(1,2)
 w "never",!
 ; expect error: <NOLINE>
