#include "server/system/LoginThrottle.h"

#include <algorithm>

namespace zelvar::system {

std::chrono::milliseconds LoginThrottle::Failed(const std::string& user) {
  std::lock_guard lock(FMutex);
  if (FEntries.size() > 10000) {
    auto now = Clock::now();
    std::erase_if(FEntries, [&](const auto& e) { return now - e.second.Last > std::chrono::minutes(1); });
  }
  Entry& e = FEntries[user];
  e.Failures = std::min(e.Failures + 1, 30);
  e.Last = Clock::now();
  auto delay = FBase * (1LL << std::min(e.Failures - 1, 20));
  return std::min<std::chrono::milliseconds>(delay, FCap);
}

void LoginThrottle::Succeeded(const std::string& user) {
  std::lock_guard lock(FMutex);
  FEntries.erase(user);
}

void LoginThrottle::Forget(std::chrono::minutes idle) {
  std::lock_guard lock(FMutex);
  auto now = Clock::now();
  std::erase_if(FEntries, [&](const auto& e) { return now - e.second.Last > idle; });
}

}  // namespace zelvar::system
