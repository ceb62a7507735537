zload ; $ZVERSION(1), $NOW() and ZLOAD with $TEXT(+N) as the dialect has them ; cache-only
 w $zversion(1),! ; expect: 3
 s n=$now(0),h=$ztimestamp w $p(n,",")=$p(h,","),! ; expect: 1
 w $p(n,",",2)?1.5N1"."6N,! ; expect: 1
 w ($p(n,",",2)-$p(h,",",2))<2,! ; expect: 1
 s m=$now(-60) w ($p(m,",",2)-$p(n,",",2)+86400#86400)\1,! ; expect: 3600
 s $zt="nowerr" w $now(1441),!
nowerr w $p($ze,">")_">",! ; expect: <ILLEGAL VALUE>
 s $zt=""
 k ^ROUTINE("zloadsub") s ^ROUTINE("zloadsub",1)="zloadsub ;first",^("2")=" ;second",^("3")=" q  ;third",^ROUTINE("zloadsub")="3,0"
 x "zl zloadsub f i=1:1 s l=$t(+i) q:l=""""  w $p(l,"";"",2),"" """
 w ! ; expect: first second third 
 w $t(+0),! ; expect: zload
 q
