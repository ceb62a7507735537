#include "server/net/Request.h"

namespace zelvar::net {

const char* RequestKindName(RequestKind kind) {
  switch (kind) {
    case RequestKind::Read: return "read";
    case RequestKind::Execute: return "execute";
    case RequestKind::Kill: return "kill";
    case RequestKind::Terminal: return "terminal";
    case RequestKind::Write: return "write";
    case RequestKind::CallbackResult: return "callback result";
    case RequestKind::SessionCreate: return "session create";
    case RequestKind::Logon: return "logon";
    case RequestKind::ClientAddress: return "client address";
    case RequestKind::GroupRead: return "group read";
    case RequestKind::CancelGroupRead: return "cancel group read";
    case RequestKind::ReopenSession: return "reopen session";
    case RequestKind::StoreSession: return "store session";
    case RequestKind::IdleCallbackAnswer: return "idle callback answer";
  }
  return "unknown";
}

}  // namespace zelvar::net
