#pragma once
// The process-wide table of local variable names. The parser turns every local name into a
// symbol number once; each job keeps its variables in a vector indexed by that number, so a
// variable access never hashes or compares the name. Thread-safe: routines are parsed by
// many jobs at once.
#include <deque>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace zelvar::engine {

class Symbols {
 public:
  // The number of name, adding it when new.
  int Intern(std::string_view name);
  // The number of name, or -1 when it was never interned.
  int Find(std::string_view name) const;
  std::string Name(int sym) const;
  int Count() const;

 private:
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  mutable std::shared_mutex FMutex;
  std::unordered_map<std::string, int, Hash, std::equal_to<>> FIds;
  std::deque<std::string> FNames;
};

}  // namespace zelvar::engine
