#pragma once
// What the server plugs into the engine: built-in classes (##class(Name).Method and
// $SYSTEM.Area.Method, which is the class "%SYSTEM.Area"), $ZU(n,...) functions, $VIEW
// handlers by their first argument, and native routines (M labels implemented in C++, such
// as wo^%srv). Registration normally happens before jobs start; lookups are safe from any
// job thread at any time.
#include <functional>
#include <map>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "server/engine/MObject.h"
#include "server/engine/MValue.h"

namespace zelvar::engine {

class Job;

class Registries {
 public:
  // A class method; %New is one too (it creates the object with Job::NewObject).
  using ClassMethod = std::function<MValue(Job&, std::vector<CallArg>&)>;
  // $ZU(n,args...) and $VIEW("name",args...): args holds every argument including the first.
  using Function = std::function<MValue(Job&, std::vector<MValue>&)>;
  // A native label: called by DO (wantValue false) and as an extrinsic (wantValue true).
  using NativeLabel = std::function<MValue(Job&, std::vector<CallArg>&, bool wantValue)>;

  void AddClassMethod(std::string_view cls, std::string_view method, ClassMethod fn);
  void AddZu(std::int64_t n, Function fn);
  void AddView(std::string_view name, Function fn);
  void AddNativeLabel(std::string_view routine, std::string_view label, NativeLabel fn);

  // Lookups return empty functions when nothing is registered. Class and $SYSTEM names are
  // matched exactly first, then ignoring case ($system.License.Login).
  ClassMethod FindClassMethod(std::string_view cls, std::string_view method) const;
  bool HasClass(std::string_view cls) const;
  Function FindZu(std::int64_t n) const;
  Function FindView(std::string_view name) const;
  bool IsNativeRoutine(std::string_view routine) const;
  NativeLabel FindNativeLabel(std::string_view routine, std::string_view label) const;

 private:
  mutable std::shared_mutex FMutex;
  std::map<std::string, std::map<std::string, ClassMethod>> FClasses;
  std::map<std::int64_t, Function> FZu;
  std::map<std::string, Function> FViews;  // upper case
  std::map<std::string, std::map<std::string, NativeLabel>> FNative;
};

}  // namespace zelvar::engine
