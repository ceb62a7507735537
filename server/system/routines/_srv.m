%srv ; Zelvar session support: list output, group read, BLOB storage, server messages
 ; A session's direct-mode commands run in this routine, so the labels below are
 ; reached as d ClearBLOB(1,0) or $$CreateBLOB("x") without naming the routine.
 q
wo(x) ; one item for the client: a data chunk of its own
 d item^%zelvar(x)
 q
GroupRead(r) ; every node with data at and under reference r, one item $lb(node,value) each
 n q s q=r
 i $d(@q)#2 d item^%zelvar($lb(q,@q))
 f  s q=$q(@q) q:q=""  q:$na(@q,$ql(r))'=$na(@r)  d item^%zelvar($lb(q,@q))
 q
CreateBLOB(name) ; a new BLOB: ^BLOB(id) is "name~blocks~created"
 n id s id=$i(^BLOB)
 s ^BLOB(id)=$tr($g(name),"~")_"~0~"_$h
 q id
DeleteBLOB(id) ; the BLOB and all its blocks
 k ^BLOB(id)
 q
ClearBLOB(id,keep) ; drops every block; the name stays
 n h s h=$g(^BLOB(id))
 k ^BLOB(id)
 s ^BLOB(id)=$p(h,"~",1)_"~0~"_$h
 q
AddBLOBBlock(id,block) ; appends one block
 n n s n=$p($g(^BLOB(id)),"~",2)+1
 s ^BLOB(id,n)=block,$p(^BLOB(id),"~",2)=n
 q
SubsMsgs(name,on,own,callback) ; subscribe (on=1) to or unsubscribe from the event name; own=1 also brings this session's own posts
 d subs^%zelvar(name,+$g(on),+$g(own))
 q
PostMsg(name,params) ; hands a message to every subscriber; the number of them
 q $$post^%zelvar(name,$g(params))
Post(name,params) d post^%zelvar(name,$g(params)) q
