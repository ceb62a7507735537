#pragma once
// Sets and kills collected to be applied together by Namespace::Apply: in one store
// transaction, in the order they were added, all or nothing. Nothing is checked while
// collecting; Apply refuses the whole batch when any entry is invalid.
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zelvar::storage {

class WriteBatch {
 public:
  enum class Op { Set, Kill };
  struct Entry {
    Op Kind = Op::Set;
    std::string Global;
    std::vector<std::string> Subs;
    std::string Value;
  };

  void Set(std::string_view global, std::span<const std::string> subs, std::string value) {
    FEntries.push_back(Entry{Op::Set, std::string(global), {subs.begin(), subs.end()}, std::move(value)});
  }
  // The node and its descendants; no subscripts kills the whole global.
  void Kill(std::string_view global, std::span<const std::string> subs) {
    FEntries.push_back(Entry{Op::Kill, std::string(global), {subs.begin(), subs.end()}, {}});
  }
  void Reserve(std::size_t count) { FEntries.reserve(count); }
  void Clear() { FEntries.clear(); }
  bool Empty() const { return FEntries.empty(); }
  std::size_t Size() const { return FEntries.size(); }
  const std::vector<Entry>& Entries() const { return FEntries; }

 private:
  std::vector<Entry> FEntries;
};

}  // namespace zelvar::storage
