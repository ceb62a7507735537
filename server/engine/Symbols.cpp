#include "server/engine/Symbols.h"

#include <mutex>

#include "server/engine/MError.h"

namespace zelvar::engine {

int Symbols::Intern(std::string_view name) {
  {
    std::shared_lock lock(FMutex);
    auto it = FIds.find(name);
    if (it != FIds.end()) return it->second;
  }
  std::unique_lock lock(FMutex);
  auto it = FIds.find(name);
  if (it != FIds.end()) return it->second;
  if (static_cast<int>(FNames.size()) >= kMaxNames) throw MError("STORE", "too many variable names");
  int id = static_cast<int>(FNames.size());
  FNames.emplace_back(name);
  FIds.emplace(std::string(name), id);
  return id;
}

int Symbols::Find(std::string_view name) const {
  std::shared_lock lock(FMutex);
  auto it = FIds.find(name);
  return it == FIds.end() ? -1 : it->second;
}

std::string Symbols::Name(int sym) const {
  std::shared_lock lock(FMutex);
  if (sym < 0 || sym >= static_cast<int>(FNames.size())) return {};
  return FNames[sym];
}

int Symbols::Count() const {
  std::shared_lock lock(FMutex);
  return static_cast<int>(FNames.size());
}

}  // namespace zelvar::engine
