routdir ; the % routines of %SYS in the routine directories of every namespace ; cache-only
 zn "%SYS" k ^ROUTINE("%ZT1"),^ROUTINE("%ZT2"),^ROUTINE("ZSYSONLY"),^rMAC("%ZM1")
 s ^ROUTINE("%ZT1",0)=1,^ROUTINE("%ZT1",1)="%ZT1 ;",^ROUTINE("%ZT1")="1,6",^ROUTINE("ZSYSONLY")="0,0"
 zn "USER" k ^ROUTINE("ZUSER") s ^ROUTINE("ZUSER",1)="ZUSER ;",^ROUTINE("ZUSER")="1,7"
 s ^ROUTINE("%ZT2",1)="%ZT2 ;"
 w $d(^|"USER"|ROUTINE("%ZT2")),$d(^|"%SYS"|ROUTINE("%ZT2")),! ; expect: 1010
 s n="%ZT" f  s n=$o(^ROUTINE(n)) q:n=""  q:n]"ZZ"  w n," "
 w ! ; expect: %ZT1 %ZT2 ZUSER 
 s n="ZUSER" f  s n=$o(^ROUTINE(n),-1) q:n=""  q:n']"%ZT"  w n," "
 w ! ; expect: %ZT2 %ZT1 
 w $d(^ROUTINE("%ZT1")),$g(^ROUTINE("%ZT1",1)),$d(^ROUTINE),! ; expect: 11%ZT1 ;10
 s r=$q(^ROUTINE("%ZT1",1)) w r,! ; expect: ^ROUTINE("%ZT2",1)
 s r=$q(@r) w r,! ; expect: ^ROUTINE("ZUSER")
 s r=$q(^ROUTINE("ZUSER"),-1) w r,! ; expect: ^ROUTINE("%ZT2",1)
 w $o(^$ROUTINE("%ZT1")),! ; expect: %ZT2
 s ^rMAC("%ZM1",0)=1 w $o(^rMAC("%ZM")),$d(^|"%SYS"|rMAC("%ZM1")),! ; expect: %ZM110
 k ^ROUTINE("%ZT2") w $d(^|"%SYS"|ROUTINE("%ZT2")),$o(^ROUTINE("%ZT1")) ; expect: 0ZUSER
 w !
 k ^ROUTINE("%ZT1"),^ROUTINE("ZUSER"),^rMAC("%ZM1"),^|"%SYS"|ROUTINE("ZSYSONLY")
 q
