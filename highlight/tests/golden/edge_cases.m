EDGE ; label at column 0, comment after it
%ZEDGE ;percent label
123 ; numeric label
 ; no label: the line starts with white space
LABEL(A,B) ; formal list
 SET set=1 s S=2 Set x=set
 s x=$piece(y,"^",2),x=$p(y,"^"),x=$ZV,x=$zversion
 w $notafunction,$$EN^XUPROU(1),$$LOCAL()
 ^$job
 w ^$job,^$JOB($J),^$G("^X")
 s ^X(1,"a")=2,@X=3,@(X)=4,X=@Y@(1)
 f I=1..2 q
 s x=1.5E3,y=.5,z=1.2.3
 w "",""""," a""b ","unterminated
 . s x=1
 . . d EN
 ..q
 e  s x=1
 q:x>1  d ^X
 i x  w "ok"
 w `{|}~
