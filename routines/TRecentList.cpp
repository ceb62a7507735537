#include "routines/TRecentList.h"

#include <algorithm>

namespace orvane::routines {

void TRecentList::Add(const std::string& Entry) {
  if (Entry.empty()) return;
  Remove(Entry);
  FEntries.insert(FEntries.begin(), Entry);
  if (FEntries.size() > FCapacity) FEntries.resize(FCapacity);
}

void TRecentList::Remove(const std::string& Entry) {
  FEntries.erase(std::remove(FEntries.begin(), FEntries.end(), Entry), FEntries.end());
}

void TRecentList::Assign(const std::vector<std::string>& Entries) {
  FEntries.clear();
  for (const std::string& Entry : Entries) {
    if (Entry.empty() || std::find(FEntries.begin(), FEntries.end(), Entry) != FEntries.end()) continue;
    if (FEntries.size() == FCapacity) break;
    FEntries.push_back(Entry);
  }
}

}  // namespace orvane::routines
