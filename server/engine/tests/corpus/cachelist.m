cachelist ; $LIST functions ; cache-only
 s l=$lb(1,"two",3.5,,-4)
 w $ll(l)," ",$li(l,2)," ",$li(l,3)," ",$li(l,-1)," ",$ld(l,4),$ld(l,5),! ; expect: 5 two 3.5 -4 01
 w $lg(l,4,"dflt")," ",$lg(l,9,"x")," ",$lf(l,"two")," ",$lf(l,"nope"),! ; expect: dflt x 2 0
 w $lts($lb("a","b","c"),"-")," ",$ll($lfs("x,y,z"))," ",$li($lfs("x|y","|"),2),! ; expect: a-b-c 3 y
 w $lv(l),$lv("abc"),$lv(""),$ls($lb(1,2),$lb(1,2)),$ls($lb(1),$lb(2)),! ; expect: 10110
 s $li(l,2)="TWO" w $li(l,2)," ",$ll(l),! ; expect: TWO 5
 s $li(m,3)="c" w $ll(m),$ld(m,1),$li(m,3),! ; expect: 30c
 w $l($lb("abc")),$l($lb(5)),$l($lb(256)),$l($lb(-1)),$l($lb(1.5)),! ; expect: 53424
 w $a($lb("abc"),2),$a($lb(5),2),$a($lb(1.5),2),! ; expect: 146
 w $li($lb(1,2,3,4),2,3)=$lb(2,3),! ; expect: 1
 s x=$lb("a",$lb("b","c")) w $li($li(x,2),2),! ; expect: c
 q
