ztrap ; $ZTRAP, $ZERROR and error texts of the Caché dialect ; cache-only
 s $zt="err1" w undef
 w "not here",!
 q
err1 s $zt="" w $ze,! ; expect: <UNDEFINED>ztrap+1^ztrap *undef
 w $ec,! ; expect: ,M6,
 s $ec=""
 d sub w "after sub ",$p($ze,">"),">",! ; expect: handled
 ; expect: after sub <DIVIDE>
 s $zt="err2" s x=^ZCZT("nope")
 q
err2 s $zt="" w $ze,! ; expect: <UNDEFINED>err1+5^ztrap ^ZCZT("nope")
 s $zt="err3" d ^nosuchrou
 q
err3 s $zt="" w $p($ze," ",2),! ; expect: *nosuchrou
 s $zt="err4" d nolabel
 q
err4 s $zt="" w $p($ze,">"),">",! ; expect: <NOLINE>
 q
sub s $zt="suberr" s x=1/0 q
suberr s $zt="" w "handled",! q
