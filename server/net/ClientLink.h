#pragma once
// What a session may do towards its client outside of a request: queue a unit that the
// endpoint sends while the session is idle (server messages). Thread-safe.
#include <string>

namespace zelvar::net {

class ClientLink {
 public:
  virtual ~ClientLink() = default;
  // Queues one complete unit; dropped when the client is gone. Returns false when dropped.
  virtual bool QueueIdleUnit(std::string unit) = 0;
  // Dotted address of the peer as the socket sees it.
  virtual std::string PeerAddress() const = 0;
};

}  // namespace zelvar::net
