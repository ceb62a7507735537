globals ; globals, naked references, $NAME, $QUERY, MERGE
 k ^ZCG,^ZCG2
 s ^ZCG(1)="a",^ZCG(2,1)="b",^ZCG(2,2)="c",^ZCG("x")="d"
 w $d(^ZCG)," ",$d(^ZCG(1))," ",$d(^ZCG(2))," ",$d(^ZCG(3)),! ; expect: 10 1 10 0
 s k="" f  s k=$o(^ZCG(k)) q:k=""  w k," "
 w ! ; expect: 1 2 x 
 s k="" f  s k=$o(^ZCG(2,k),-1) q:k=""  w k," "
 w ! ; expect: 2 1 
 w ^ZCG(2,1) w ^(2),! ; expect: bc
 s ^(3)="e" w ^ZCG(2,3),! ; expect: e
 s q="^ZCG" f  s q=$q(@q) q:q=""  w q,"=",@q," "
 w ! ; expect: ^ZCG(1)=a ^ZCG(2,1)=b ^ZCG(2,2)=c ^ZCG(2,3)=e ^ZCG("x")=d 
 w $na(^ZCG(1,"a b",3)),! ; expect: ^ZCG(1,"a b",3)
 w $na(^ZCG(1,2,3),2),! ; expect: ^ZCG(1,2)
 w $ql("^ZCG(1,""x"",3)")," ",$qs("^ZCG(1,""x"",3)",2)," ",$qs("^ZCG(1)",0),! ; expect: 3 x ^ZCG
 m ^ZCG2=^ZCG(2) w $d(^ZCG2)," ",^ZCG2(1),^ZCG2(3),! ; expect: 10 be
 m loc=^ZCG w loc(2,2),! ; expect: c
 k ^ZCG(2) w $d(^ZCG(2))," ",$d(^ZCG),! ; expect: 0 10
 s ^ZCG="top" w $d(^ZCG),! ; expect: 11
 k ^ZCG,^ZCG2 w $d(^ZCG),! ; expect: 0
 s ^ZCG(1,2)=5 w $g(^ZCG(1,3),"none")," ",$g(^ZCG(1,2)),! ; expect: none 5
 k ^ZCG
 q
