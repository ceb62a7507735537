/*
 * Holds the engine's plug-ins (class methods, $ZU numbers, $VIEW names and native routine labels)
 * in maps guarded by one reader-writer lock. Each Add method takes the lock exclusively and
 * replaces any earlier entry under the same key. Each Find method takes it shared and returns the
 * stored function by value, or an empty one when nothing matches. Class and method names match
 * exactly first and then ignoring case, $VIEW names are upper-cased both when stored and when
 * looked up, and $ZU numbers and native routine and label names match only exactly. The MObject
 * base methods raise an error for any method or property a subclass does not handle.
 */
#include "server/engine/Registries.h"

#include <cctype>
#include <mutex>

#include "server/engine/MError.h"

namespace zelvar::engine {
namespace {

bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

std::string Upper(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return r;
}

// Tries the exact key in logarithmic time, then scans every entry. If several keys differ only by
// case, the first in the map's byte order wins.
template <typename M>
auto FindNoCase(const M& map, std::string_view key) {
  auto it = map.find(std::string(key));
  if (it != map.end()) return it;
  for (auto i = map.begin(); i != map.end(); ++i)
    if (EqualNoCase(i->first, key)) return i;
  return map.end();
}

}  // namespace

MValue MObject::Call(Job&, std::string_view method, std::vector<CallArg>&) {
  // The detail is "method,class", for example "Foo,%Bar".
  throw MError("METHOD DOES NOT EXIST", std::string(method) + "," + ClassName());
}

MValue MObject::Get(Job&, std::string_view property) {
  throw MError("PROPERTY DOES NOT EXIST", std::string(property) + "," + ClassName());
}

void MObject::Set(Job&, std::string_view property, const MValue&) {
  throw MError("PROPERTY DOES NOT EXIST", std::string(property) + "," + ClassName());
}

void Registries::AddClassMethod(std::string_view cls, std::string_view method, ClassMethod fn) {
  std::unique_lock l(FMutex);
  FClasses[std::string(cls)][std::string(method)] = std::move(fn);
}

void Registries::AddZu(std::int64_t n, Function fn) {
  std::unique_lock l(FMutex);
  FZu[n] = std::move(fn);
}

void Registries::AddView(std::string_view name, Function fn) {
  std::unique_lock l(FMutex);
  FViews[Upper(name)] = std::move(fn);
}

void Registries::AddNativeLabel(std::string_view routine, std::string_view label, NativeLabel fn) {
  std::unique_lock l(FMutex);
  FNative[std::string(routine)][std::string(label)] = std::move(fn);
}

Registries::ClassMethod Registries::FindClassMethod(std::string_view cls, std::string_view method) const {
  std::shared_lock l(FMutex);
  auto c = FindNoCase(FClasses, cls);
  if (c == FClasses.end()) return {};
  auto m = FindNoCase(c->second, method);
  if (m == c->second.end()) return {};
  // Returned by value, so the caller can invoke it after the shared lock is released.
  return m->second;
}

bool Registries::HasClass(std::string_view cls) const {
  std::shared_lock l(FMutex);
  return FindNoCase(FClasses, cls) != FClasses.end();
}

Registries::Function Registries::FindZu(std::int64_t n) const {
  std::shared_lock l(FMutex);
  auto it = FZu.find(n);
  return it == FZu.end() ? Function{} : it->second;
}

Registries::Function Registries::FindView(std::string_view name) const {
  std::shared_lock l(FMutex);
  auto it = FViews.find(Upper(name));
  return it == FViews.end() ? Function{} : it->second;
}

bool Registries::IsNativeRoutine(std::string_view routine) const {
  std::shared_lock l(FMutex);
  return FNative.count(std::string(routine)) > 0;
}

Registries::NativeLabel Registries::FindNativeLabel(std::string_view routine, std::string_view label) const {
  std::shared_lock l(FMutex);
  auto r = FNative.find(std::string(routine));
  if (r == FNative.end()) return {};
  auto it = r->second.find(std::string(label));
  return it == r->second.end() ? NativeLabel{} : it->second;
}

}  // namespace zelvar::engine
