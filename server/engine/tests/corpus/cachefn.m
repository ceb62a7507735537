cachefn ; Caché functions and special variables ; cache-only
 w $zd(0)," ",$zd(1,3)," ",$zd(61365,3)," ",$zd(67000,8),! ; expect: 12/31/1840 1841-01-01 2009-01-04 20240609
 w $zdh("2024-06-06",3)," ",$zdh("12/31/1840"),! ; expect: 66997 0
 w $zt(3661)," ",$zt(45000,2)," ",$zth("01:01:01"),! ; expect: 01:01:01 12:30 3661
 w $zcvt("Hello","U"),$zcvt("Hello","L"),! ; expect: HELLOhello
 w "[",$zstrip("  a b  ","<>W"),"][",$zstrip("a1b2","*N"),"]",! ; expect: [a b][ab]
 w $case("b","a":1,"b":2,:3),$case("z","a":1,:3),! ; expect: 23
 w $zabs(-3.5),$zhex(255),$zhex("FF"),! ; expect: 3.5FF255
 w $isvalidnum("1.5"),$isvalidnum("1.5x"),$isvalidnum(""),! ; expect: 100
 w $zu(90,2,0,1),! ; expect: %SYS
 w $zdt("67000,3661",3),! ; expect: 2024-06-09 01:01:01
 s x="a,b" w $length(x,","),$l($lb()),! ; expect: 20
 w $znspace,! ; expect: USER
 w 12345678901234567890+1,! ; expect: 12345678901234567890
 w 1/3,! ; expect: .3333333333333333333
 q
