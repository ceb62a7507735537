cacheerr ; error texts of the Caché dialect under $ETRAP ; cache-only
 n $et s $et="w $ze,"" "",$ec,! s $ec="""" q"
 d a ; expect: <UNDEFINED>a^cacheerr *zz ,M6,
 d b ; expect: <DIVIDE>b^cacheerr ,M9,
 d c ; expect: <NOROUTINE>c^cacheerr *nosuchrou ,ZNOROUTINE,
 d d ; expect: <SUBSCRIPT>d^cacheerr *a("") ,ZSUBSCRIPT,
 d e ; expect: <UNDEFINED>e^cacheerr ^ZCNOPE(1,"x") ,M7,
 d f ; expect: <ECODETRAP>f^cacheerr ,U123,
 d g ; expect: <ZABC>g^cacheerr ,ZZABC,
 w $st," ",$es,! ; expect: 1 1
 q
a w zz q
b w 1/0 q
c d ^nosuchrou q
d s a("")=1 q
e w ^ZCNOPE(1,"x") q
f s $ec=",U123," q
g ztrap "ABC" q
