#pragma once
// The recently used routines: full names, newest first, at most Capacity entries. A routine is
// added when its window closes and removed when it is opened again.
#include <string>
#include <vector>

namespace orvane::routines {

class TRecentList {
 public:
  explicit TRecentList(std::size_t Capacity = 10) : FCapacity(Capacity) {}

  // Puts Entry at the top, dropping an equal entry and whatever falls off the end.
  void Add(const std::string& Entry);
  void Remove(const std::string& Entry);
  void Clear() { FEntries.clear(); }
  // Replaces the whole list (when it is loaded), keeping the first Capacity distinct entries.
  void Assign(const std::vector<std::string>& Entries);
  const std::vector<std::string>& Entries() const { return FEntries; }
  bool Empty() const { return FEntries.empty(); }

 private:
  std::size_t FCapacity;
  std::vector<std::string> FEntries;
};

}  // namespace orvane::routines
