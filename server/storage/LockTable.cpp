#include "server/storage/LockTable.h"

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>

#include "server/storage/KeyCodec.h"

namespace zelvar::storage {

namespace {

struct Held {
  LockTable::Owner HeldBy;
  int Count;
};

// Names of one namespace (or the local names), in key order: a name's descendants follow
// it directly, which makes the conflict check a short range scan.
using SpaceLocks = std::map<std::string, Held, std::less<>>;

bool StartsWith(std::string_view key, std::string_view prefix) {
  return key.size() >= prefix.size() && key.compare(0, prefix.size(), prefix) == 0;
}

// ^%name is one global whichever namespace names it.
std::string_view SpaceOf(const LockName& name) {
  if (!name.Space.empty() && name.Key.size() >= 2 && static_cast<unsigned char>(name.Key[0]) == 0x40 &&
      name.Key[1] == '%') {
    return "%SYS";
  }
  return name.Space;
}

}  // namespace

struct LockTable::Impl {
  mutable std::mutex Mutex;
  std::condition_variable Released;
  std::map<std::string, SpaceLocks, std::less<>> Spaces;

  // Whether another owner holds the name, one of its ancestors or one of its descendants.
  bool Conflicts(Owner owner, const LockName& name) const {
    auto space = Spaces.find(SpaceOf(name));
    if (space == Spaces.end()) return false;
    const SpaceLocks& locks = space->second;
    const std::string& key = name.Key;
    for (auto it = locks.lower_bound(key); it != locks.end() && StartsWith(it->first, key); ++it) {
      if (it->second.HeldBy != owner) return true;
    }
    // Ancestors end where a subscript ends.
    std::size_t at = 0;
    while (at < key.size()) {
      std::size_t len = EncodedSubscriptLength(std::string_view(key).substr(at));
      if (len == 0) break;
      at += len;
      if (at >= key.size()) break;
      auto it = locks.find(std::string_view(key).substr(0, at));
      if (it != locks.end() && it->second.HeldBy != owner) return true;
    }
    return false;
  }
};

LockTable::LockTable() : FImpl(new Impl) {}

LockTable::~LockTable() { delete FImpl; }

bool LockTable::Acquire(Owner owner, std::span<const LockName> names, std::chrono::milliseconds timeout,
                        const std::function<bool()>& interrupted) {
  using Clock = std::chrono::steady_clock;
  // Timeouts beyond a century (M allows any number) wait without limit, which also keeps
  // the deadline from overflowing.
  const bool forever = timeout.count() < 0 || timeout > std::chrono::hours(24 * 365 * 100);
  const Clock::time_point deadline = forever ? Clock::time_point::max() : Clock::now() + timeout;
  std::unique_lock<std::mutex> lock(FImpl->Mutex);
  for (;;) {
    bool free = std::none_of(names.begin(), names.end(),
                             [&](const LockName& name) { return FImpl->Conflicts(owner, name); });
    if (free) {
      for (const auto& name : names) {
        SpaceLocks& locks = FImpl->Spaces[std::string(SpaceOf(name))];
        auto [it, added] = locks.try_emplace(name.Key, Held{owner, 0});
        ++it->second.Count;
      }
      return true;
    }
    Clock::time_point now = Clock::now();
    if (timeout.count() == 0 || now >= deadline) return false;
    // Wake at least every 100 ms to look at the interrupt flag.
    Clock::time_point until = std::min(deadline, now + std::chrono::milliseconds(100));
    FImpl->Released.wait_until(lock, until);
    if (interrupted) {
      lock.unlock();
      bool stop = interrupted();
      lock.lock();
      if (stop) return false;
    }
  }
}

void LockTable::Release(Owner owner, const LockName& name) {
  std::lock_guard<std::mutex> lock(FImpl->Mutex);
  auto space = FImpl->Spaces.find(SpaceOf(name));
  if (space == FImpl->Spaces.end()) return;
  auto it = space->second.find(name.Key);
  // Unlocking what one does not hold is no error in M.
  if (it == space->second.end() || it->second.HeldBy != owner) return;
  if (--it->second.Count > 0) return;
  space->second.erase(it);
  if (space->second.empty()) FImpl->Spaces.erase(space);
  FImpl->Released.notify_all();
}

void LockTable::ReleaseAll(Owner owner) {
  std::lock_guard<std::mutex> lock(FImpl->Mutex);
  bool any = false;
  for (auto space = FImpl->Spaces.begin(); space != FImpl->Spaces.end();) {
    for (auto it = space->second.begin(); it != space->second.end();) {
      if (it->second.HeldBy == owner) {
        it = space->second.erase(it);
        any = true;
      } else {
        ++it;
      }
    }
    space = space->second.empty() ? FImpl->Spaces.erase(space) : std::next(space);
  }
  if (any) FImpl->Released.notify_all();
}

std::vector<LockTable::Entry> LockTable::Snapshot() const {
  std::lock_guard<std::mutex> lock(FImpl->Mutex);
  std::vector<Entry> entries;
  for (const auto& [space, locks] : FImpl->Spaces) {
    for (const auto& [key, held] : locks) entries.push_back(Entry{LockName{space, key}, held.HeldBy, held.Count});
  }
  return entries;
}

}  // namespace zelvar::storage
