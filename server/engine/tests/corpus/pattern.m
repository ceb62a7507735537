pattern ; pattern match
 w "123"?3N,"12"?3N,"abc"?3A,"aBc"?1L1U1L,! ; expect: 1011
 w "a1"?1A1N,"1a"?1A1N,"hello world"?.A1" ".A,! ; expect: 101
 w ""?.N,"12345"?1.3N,"123"?1.3N,"x"?.E,! ; expect: 1011
 w "2024-01-05"?4N1"-"2N1"-"2N,"ab-cd"?.A1P.A,! ; expect: 11
 w "abc"?1(1"a",1"b").E,"cab"?1(1"a",1"b").E,! ; expect: 10
 w "aaa"'?3A,"aaa"'?2A,! ; expect: 01
 w "12.5"?1.N1".".N,"x"?1C,$c(9)?1C,! ; expect: 101
 q
