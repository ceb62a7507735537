DIQGU ;SFISC/DCL - DATA RETRIEVAL UTILITIES ;4:39 PM  6 Dec 1999
 ;;22.0;VA FileMan;**1,31**;Mar 30, 1999
GET(F,I,FLD,FL,TRG,MSG) ;extrinsic: value of one field
 N DIQGR,DIERR,%,X,Y I $G(U)="" N U S U="^"
 S DIQGR=$$ROOT^DILFD(F,I,1) Q:DIQGR="" $$ERR(401,F)
 S X=$S($D(@DIQGR@(I,0))#2:^(0),1:""),Y=$P(X,U,FLD#1000)
 Q:$G(FL)["I" Y  Q $$EXTERNAL^DIDU(F,FLD,"",Y,"MSG")
ERR(N,P) D BLD^DIALOG(N,P) Q ""
 ;
SORT(A) ;sort A by value, dense one-liner
 N B,C,D S C="" F  S C=$O(@A@(C)) Q:C=""  S B(@A@(C),C)="" S D="" F  S D=$O(B(D)) Q:D=""  W D,!
 Q
 ;
TRIM(X) Q $$TRIM^XLFSTR($TR(X,$C(9)," "))
JOB() Q $J_"^"_$ZJOB_"^"_$I_"^"_$ZU(67,10,$J)
