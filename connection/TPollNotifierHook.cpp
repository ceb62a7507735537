#include "connection/TPollNotifierHook.h"

#include <poll.h>

#include <cerrno>
#include <vector>

namespace orvane::connection {

void TPollNotifierHook::Watch(int Fd, std::function<void()> OnReadable) {
  FWatches[Fd] = std::move(OnReadable);
}

void TPollNotifierHook::Unwatch(int Fd) { FWatches.erase(Fd); }

int TPollNotifierHook::ProcessEvents(int TimeOutMs) {
  if (FWatches.empty()) return 0;
  std::vector<pollfd> Fds;
  Fds.reserve(FWatches.size());
  for (const auto& [Fd, Callback] : FWatches) Fds.push_back(pollfd{Fd, POLLIN, 0});
  int Ready;
  do {
    Ready = ::poll(Fds.data(), Fds.size(), TimeOutMs);
  } while (Ready < 0 && errno == EINTR);
  if (Ready <= 0) return 0;
  int Called = 0;
  for (const pollfd& P : Fds) {
    if ((P.revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
    // A callback may unwatch descriptors, this one included: look it up afresh.
    const auto It = FWatches.find(P.fd);
    if (It == FWatches.end()) continue;
    std::function<void()> Callback = It->second;
    Callback();
    ++Called;
  }
  return Called;
}

}  // namespace orvane::connection
