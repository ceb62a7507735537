#include "highlight/SynSubscription.h"

#include <algorithm>

namespace orvane::highlight {

std::uint64_t TSynListenerList::Add(TSynChangeListener listener) {
  const std::uint64_t id = FNextId++;
  FListeners.emplace_back(id, std::move(listener));
  return id;
}

void TSynListenerList::Remove(std::uint64_t id) {
  std::erase_if(FListeners, [id](const auto& entry) { return entry.first == id; });
}

void TSynListenerList::Notify(TSynChange change) {
  // Listeners may add or remove entries while we call them: walk a snapshot of the ids
  // and look each one up again before calling it.
  std::vector<std::uint64_t> ids;
  ids.reserve(FListeners.size());
  for (const auto& entry : FListeners) ids.push_back(entry.first);
  for (std::uint64_t id : ids) {
    auto it = std::find_if(FListeners.begin(), FListeners.end(),
                           [id](const auto& entry) { return entry.first == id; });
    if (it == FListeners.end() || !it->second) continue;
    TSynChangeListener listener = it->second;  // the entry may go away during the call
    listener(change);
  }
}

TSynSubscription& TSynSubscription::operator=(TSynSubscription&& other) noexcept {
  if (this != &other) {
    Reset();
    FList = std::move(other.FList);
    FId = other.FId;
    other.FList.reset();
    other.FId = 0;
  }
  return *this;
}

void TSynSubscription::Reset() {
  if (FId != 0) {
    if (auto list = FList.lock()) list->Remove(FId);
  }
  FList.reset();
  FId = 0;
}

}  // namespace orvane::highlight
