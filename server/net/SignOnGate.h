#pragma once
// What a session may do before it has signed on. The client's sign-on sequence is
//   execute  zn "NS"
//   read     $SYSTEM.Security.Login(" "," ")
//   write    %username, %password
//   read     $SYSTEM.Security.Login(%username,%password)
//   kill     %password
//   read     $system.License.Login(%username)
// so exactly these request forms pass (the names compared without regard to case), plus
// the protocol's own session requests (session create, logon, client address, cancel,
// reopen, callback answers). Everything else - any other M text, terminal execute, group
// read, storing the session - is refused with kNotSignedOn.
#include <string_view>

#include "server/net/Request.h"

namespace zelvar::net {

inline constexpr std::string_view kNotSignedOn =
    "<PROTECT> not signed on: sign on with $SYSTEM.Security.Login first";

bool AllowedBeforeSignOn(const Request& request);

}  // namespace zelvar::net
