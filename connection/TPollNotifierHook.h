#pragma once
// A notifier hook over poll(2) for programs without an event loop of their own (tests, the
// command line): ProcessEvents waits for watched descriptors and runs their callbacks.
#include <functional>
#include <map>

#include "connection/TSocketNotifierHook.h"

namespace orvane::connection {

class TPollNotifierHook : public TSocketNotifierHook {
 public:
  void Watch(int Fd, std::function<void()> OnReadable) override;
  void Unwatch(int Fd) override;

  bool IsWatched(int Fd) const { return FWatches.count(Fd) != 0; }
  std::size_t WatchCount() const { return FWatches.size(); }

  // Waits at most TimeOutMs (negative: without limit) for a watched descriptor to become
  // readable and calls the callbacks of the readable ones. Returns the number of callbacks
  // run; 0 on time-out or when nothing is watched.
  int ProcessEvents(int TimeOutMs);

 private:
  std::map<int, std::function<void()>> FWatches;
};

}  // namespace orvane::connection
