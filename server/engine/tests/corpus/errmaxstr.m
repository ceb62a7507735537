errmaxstr ; strings end at 32767 bytes ; cache-only
 s x=$j("",32767) w $l(x),! ; expect: 32767
 s x=x_"a" ; expect error: <MAXSTRING>errmaxstr+2^errmaxstr
 q
