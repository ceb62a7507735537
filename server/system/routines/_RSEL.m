%RSEL ; Zelvar routine selection
 q
RSEL(mask,type,list) ; names of routines of type (INT, MAC or INC) matching mask ("*", "?")
 n g,n,c s c=0,type=$zcvt($g(type,"INT"),"U")
 s g=$s(type="MAC":"^rMAC",type="INC":"^rINC",1:"^ROUTINE")
 k list s n=""
 f  s n=$o(@g@(n)) q:n=""  i $$match(n,$g(mask,"*")) s c=c+1,list(n)=""
 s list=c
 q c
match(s,m) ; wildcard match, "*" any run and "?" one character
 i m="" q s=""
 n f,i,ok s f=$e(m),ok=0
 i f="*" f i=1:1:$l(s)+1 i $$match($e(s,i,$l(s)),$e(m,2,$l(m))) s ok=1 q
 i f="*" q ok
 i s="" q 0
 i f="?"!(f=$e(s)) q $$match($e(s,2,$l(s)),$e(m,2,$l(m)))
 q 0
