#pragma once
// The LOCK table shared by every job of a server process. Lock names are hierarchical:
// holding ^A(1) conflicts with another owner's ^A and ^A(1,2), not with ^A(2).
// A % global is one name whichever namespace locks it: it is kept (and listed by Snapshot)
// under the space "%SYS".
#include <chrono>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace zelvar::storage {

struct LockName {
  std::string Space;  // namespace of a global name; empty for a local name
  std::string Key;    // the name encoded with AppendSubscript (name first, then subscripts)
  bool operator==(const LockName&) const = default;
};

class LockTable {
 public:
  using Owner = std::uint64_t;  // the job number

  // LOCK +names: adds one to the owner's count of each name once all of them are free of
  // other owners, all or none. timeout < 0 waits without limit; 0 tries once. Returns false
  // on time-out or when interrupted() turns true (checked at least every 100 ms).
  bool Acquire(Owner owner, std::span<const LockName> names, std::chrono::milliseconds timeout,
               const std::function<bool()>& interrupted = {});
  // LOCK -name: drops one from the owner's count; the name is free at 0.
  void Release(Owner owner, const LockName& name);
  // LOCK with no argument, a job's end, and a vanished client.
  void ReleaseAll(Owner owner);
  // For ^$LOCK and tests: (name, owner, count) of every held lock.
  struct Entry { LockName Name; Owner HeldBy; int Count; };
  std::vector<Entry> Snapshot() const;

  LockTable();
  ~LockTable();
  LockTable(const LockTable&) = delete;
  LockTable& operator=(const LockTable&) = delete;

 private:
  struct Impl;
  Impl* FImpl;
};

}  // namespace zelvar::storage
