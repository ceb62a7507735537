#pragma once
// How a socket hears that bytes arrived between requests: the owner of the event loop (Qt in
// the programs, a poll loop in tests and the command line) watches the descriptor and calls
// back on the loop's thread when it becomes readable. The socket watches only while it is in
// notified (non-blocking) mode, never while a request runs.
#include <functional>

namespace orvane::connection {

class TSocketNotifierHook {
 public:
  virtual ~TSocketNotifierHook() = default;
  // Start calling OnReadable whenever Fd is readable; replaces an earlier watch of Fd.
  virtual void Watch(int Fd, std::function<void()> OnReadable) = 0;
  // Stop watching Fd (no effect when it is not watched). Safe to call from inside OnReadable.
  virtual void Unwatch(int Fd) = 0;
};

}  // namespace orvane::connection
