#pragma once
// A command that stopped waiting for its reply: the user disconnected while the server was
// silent, or the request time-out passed. The session is closed by then (whatever the server
// still sends would be read as the answer to the next request), so it is a lost connection to
// every caller that looks for one.
#include <string>

#include "connection/EMConnectError.h"

namespace orvane::connection {

class ERequestAbandoned : public EMConnectError {
 public:
  enum TReason { raDisconnected, raTimedOut };
  ERequestAbandoned(TReason Why, const std::string& Message) : EMConnectError(ceNotConnected, Message), Reason(Why) {}

  TReason Reason;
};

}  // namespace orvane::connection
