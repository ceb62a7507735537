#include "server/system/MessageHub.h"

#include <vector>

namespace zelvar::system {

void MessageHub::Subscribe(std::string_view event, MessageTarget* target, bool own) {
  std::lock_guard lock(FMutex);
  FSubs[std::string(event)][target] = own;
}

void MessageHub::Unsubscribe(std::string_view event, MessageTarget* target) {
  std::lock_guard lock(FMutex);
  auto it = FSubs.find(event);
  if (it == FSubs.end()) return;
  it->second.erase(target);
  if (it->second.empty()) FSubs.erase(it);
}

void MessageHub::UnsubscribeAll(MessageTarget* target) {
  std::lock_guard lock(FMutex);
  for (auto it = FSubs.begin(); it != FSubs.end();) {
    it->second.erase(target);
    if (it->second.empty()) it = FSubs.erase(it);
    else ++it;
  }
}

int MessageHub::Post(std::string_view event, std::string_view params, MessageTarget* from) {
  // Delivered under the lock: a target unsubscribes (and so waits here) before it goes away.
  std::lock_guard lock(FMutex);
  auto it = FSubs.find(event);
  if (it == FSubs.end()) return 0;
  int n = 0;
  for (auto& [target, own] : it->second) {
    if (target == from && !own) continue;
    target->DeliverMessage(event, params);
    ++n;
  }
  return n;
}

}  // namespace zelvar::system
