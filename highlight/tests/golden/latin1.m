LATIN ; bytes above 127 in a routine
 s x="café crème brûlée" ; comment à la carte
 s été=1,x=§µÿ
 w €Ÿ 
ÀLABEL q
 w $zv,$p
