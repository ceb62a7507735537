// Temporary stand-in for the storage's LOCK table until it lands.
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "storage/LockTable.h"

namespace zelvar::storage {

struct LockTable::Impl {
  std::mutex Mutex;
  std::condition_variable Changed;
  std::vector<Entry> Held;
  bool Conflicts(Owner o, const LockName& n) {
    for (auto& e : Held) {
      if (e.HeldBy == o || e.Name.Space != n.Space) continue;
      const std::string& a = e.Name.Key;
      const std::string& b = n.Key;
      if (a.compare(0, b.size(), b) == 0 || b.compare(0, a.size(), a) == 0) return true;
    }
    return false;
  }
};

LockTable::LockTable() : FImpl(new Impl) {}
LockTable::~LockTable() { delete FImpl; }

bool LockTable::Acquire(Owner owner, std::span<const LockName> names, std::chrono::milliseconds timeout,
                        const std::function<bool()>& interrupted) {
  std::unique_lock l(FImpl->Mutex);
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    bool free = true;
    for (auto& n : names) if (FImpl->Conflicts(owner, n)) free = false;
    if (free) {
      for (auto& n : names) {
        bool found = false;
        for (auto& e : FImpl->Held) if (e.HeldBy == owner && e.Name == n) { ++e.Count; found = true; }
        if (!found) FImpl->Held.push_back(Entry{n, owner, 1});
      }
      return true;
    }
    if (timeout.count() == 0) return false;
    if (interrupted && interrupted()) return false;
    auto wait = std::chrono::milliseconds(100);
    if (timeout.count() > 0) {
      auto now = std::chrono::steady_clock::now();
      if (now >= deadline) return false;
      wait = std::min<std::chrono::milliseconds>(wait, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now) + std::chrono::milliseconds(1));
    }
    FImpl->Changed.wait_for(l, wait);
  }
}

void LockTable::Release(Owner owner, const LockName& name) {
  std::lock_guard l(FImpl->Mutex);
  auto& h = FImpl->Held;
  for (auto it = h.begin(); it != h.end(); ++it) {
    if (it->HeldBy == owner && it->Name == name) {
      if (--it->Count <= 0) h.erase(it);
      break;
    }
  }
  FImpl->Changed.notify_all();
}

void LockTable::ReleaseAll(Owner owner) {
  std::lock_guard l(FImpl->Mutex);
  auto& h = FImpl->Held;
  h.erase(std::remove_if(h.begin(), h.end(), [&](const Entry& e) { return e.HeldBy == owner; }), h.end());
  FImpl->Changed.notify_all();
}

std::vector<LockTable::Entry> LockTable::Snapshot() const {
  std::lock_guard l(FImpl->Mutex);
  return FImpl->Held;
}

}  // namespace zelvar::storage
