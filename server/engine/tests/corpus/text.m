text ; $TEXT and data lines
 w $t(data),! ; expect: data ;;first
 w $p($t(data+1),";;",2),! ; expect: second
 w $t(data+2),"|",! ; expect: |
 f i=1:1 s l=$t(data+i-1) q:l=""  w $p(l,";;",2),","
 w ! ; expect: first,second,
 w $t(+1),! ; expect: text ; $TEXT and data lines
 w $t(nothere),"|",! ; expect: |
 q
data ;;first
 ;;second
