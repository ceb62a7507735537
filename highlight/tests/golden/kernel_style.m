XUSRB2 ;ISC/SF - sign-on checks and division lookup ;11/05/03  08:14
 ;;8.0;KERNEL;**11,59,265,337**;Jul 10, 1995
 ;
EN(XUDUZ,XUOPT) ;Entry: returns 1 if the user may sign on, else 0^reason
 N %,%1,%2,X,Y,XUF,XUDIV S XUF=0,XUDIV="" Q:'$G(XUDUZ) "0^no user"
 I $D(^VA(200,XUDUZ,0))[0 Q "0^no entry"
 S X=$G(^VA(200,XUDUZ,0)),%=$P(X,U,7),%1=$P(X,U,11) I %1,%1'>DT Q "0^terminated"
 F %=0:0 S %=$O(^VA(200,XUDUZ,2,%)) Q:%'>0  S XUF=XUF+1,XUDIV=%
 I XUF>1 D  Q:'XUDIV "0^no division"
 . N DIC,DIR,Y S DIC("A")="Select DIVISION: ",DIC=4,DIC(0)="AEMQ"
 . S DIC("S")="I $D(^VA(200,XUDUZ,2,+Y))" D ^DIC S:Y>0 XUDIV=+Y
 . I $D(DTOUT)!$D(DUOUT) S XUDIV=0 Q
 S DUZ(2)=XUDIV,DUZ("AG")=$P($G(^XTV(8989.3,1,0)),U,8)
 S ^TMP($J,"XUS",$H)=$$NOW^XLFDT()_U_$$GET1^DIQ(200,XUDUZ_",",.01)
 W:$D(IO("S")) !,"Job ",$J," on ",^$JOB($J,"NSPACE"),?40,$$FMTE^XLFDT($$NOW^XLFDT,"1P")
 L +^XUSEC(XUDUZ):$G(DILOCKTM,3) E  Q "0^locked"
 K ^TMP($J,"XUS") L -^XUSEC(XUDUZ) X:$L($G(XUOPT)) XUOPT Q 1
 ;
DIV(D0) ; division name, numbers like 1..9 are ranges in the help text
 Q:'$G(D0) "" N X S X=$P($G(^DIC(4,D0,0)),U) Q $S(X="":"UNKNOWN",1:X)
 ;
LOOP F  S %2=$O(@XUREF@(%2)) Q:%2=""  W !,%2,?10,@XUREF@(%2)
 G EN:$D(XURESTART),EXIT^XUSRB1
