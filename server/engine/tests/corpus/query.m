query ; $QUERY forwards and backwards, $ORDER backwards, MERGE
 k ^ZCQ,a
 s a(1)=1,a(1,2)=12,a(1,2,3)=123,a(2)=2,a("b",1)="b1"
 s q="a" f  s q=$q(@q) q:q=""  w q," "
 w ! ; expect: a(1) a(1,2) a(1,2,3) a(2) a("b",1) 
 w $q(a(1,2)),! ; expect: a(1,2,3)
 w $q(a(1,5)),! ; expect: a(2)
 w $q(a("b",1)),"|",! ; expect: |
 m ^ZCQ=a
 s q="^ZCQ" f  s q=$q(@q) q:q=""  w q,"=",@q," "
 w ! ; expect: ^ZCQ(1)=1 ^ZCQ(1,2)=12 ^ZCQ(1,2,3)=123 ^ZCQ(2)=2 ^ZCQ("b",1)=b1 
 w $o(^ZCQ(""),-1)," ",$o(^ZCQ("b"),-1)," ",$o(^ZCQ(1,""),-1),! ; expect: b 2 2
 m b(5)=a(1) w b(5),b(5,2),b(5,2,3),$d(b(5,9)),! ; expect: 1121230
 k a(1) m a(1)=^ZCQ(1,2) w a(1),$d(a(1,3)),! ; expect: 121
 k ^ZCQ
 q
