// Temporary in-memory stand-in for the LMDB store until it lands. Same contract, no disk.
#include <map>
#include <mutex>
#include <unordered_map>

#include "engine/MError.h"
#include "storage/Database.h"
#include "storage/KeyCodec.h"

namespace zelvar::storage {
namespace {

std::string Key(std::string_view global, Subscripts subs) {
  std::string k;
  AppendSubscript(k, global);
  for (auto& s : subs) AppendSubscript(k, s);
  return k;
}

std::string PrefixEnd(std::string k) {
  while (!k.empty() && static_cast<unsigned char>(k.back()) == 0xFF) k.pop_back();
  if (!k.empty()) k.back() = static_cast<char>(static_cast<unsigned char>(k.back()) + 1);
  return k;
}

class MemSpace;

struct Store {
  std::recursive_mutex Mutex;
  std::map<std::string, std::unique_ptr<MemSpace>> Spaces;
};

class MemSpace : public Namespace {
 public:
  MemSpace(Store& store, std::string name) : FStore(store), FName(std::move(name)) {}
  const std::string& Name() const override { return FName; }

  MemSpace& For(std::string_view global) {
    if (!global.empty() && global[0] == '%' && FName != "%SYS") return *FStore.Spaces.at("%SYS");
    return *this;
  }

  std::optional<std::string> Get(std::string_view g, Subscripts subs) override {
    std::lock_guard l(FStore.Mutex);
    auto& s = For(g);
    auto it = s.FData.find(Key(g, subs));
    if (it == s.FData.end()) return std::nullopt;
    return it->second;
  }
  void Set(std::string_view g, Subscripts subs, std::string_view v) override {
    for (auto& x : subs) if (x.empty()) throw MError("SUBSCRIPT");
    if (v.size() > kMaxString) throw MError("MAXSTRING");
    std::lock_guard l(FStore.Mutex);
    auto& s = For(g);
    std::string k = Key(g, subs);
    if (k.size() > 511) throw MError("SUBSCRIPT");
    s.FData[k] = std::string(v);
    s.Bump(g);
  }
  void Kill(std::string_view g, Subscripts subs) override {
    std::lock_guard l(FStore.Mutex);
    auto& s = For(g);
    std::string k = Key(g, subs);
    s.FData.erase(s.FData.lower_bound(k), s.FData.lower_bound(PrefixEnd(k)));
    s.Bump(g);
  }
  int Data(std::string_view g, Subscripts subs) override {
    std::lock_guard l(FStore.Mutex);
    auto& s = For(g);
    std::string k = Key(g, subs);
    auto it = s.FData.lower_bound(k);
    int r = 0;
    if (it != s.FData.end() && it->first == k) { r = 1; ++it; }
    if (it != s.FData.end() && it->first.compare(0, k.size(), k) == 0) r += 10;
    return r;
  }
  std::string Order(std::string_view g, Subscripts subs, int dir) override {
    std::lock_guard l(FStore.Mutex);
    auto& s = For(g);
    std::string parent = Key(g, subs.subspan(0, subs.size() - 1));
    const std::string& last = subs.back();
    std::map<std::string, std::string>::iterator it;
    if (dir > 0) {
      if (last.empty()) it = s.FData.upper_bound(parent);
      else {
        std::string k = parent;
        AppendSubscript(k, last);
        it = s.FData.lower_bound(PrefixEnd(k));
      }
      if (it == s.FData.end() || it->first.compare(0, parent.size(), parent) != 0 || it->first.size() == parent.size()) return {};
    } else {
      if (last.empty()) it = s.FData.lower_bound(PrefixEnd(parent));
      else {
        std::string k = parent;
        AppendSubscript(k, last);
        it = s.FData.lower_bound(k);
      }
      if (it == s.FData.begin()) return {};
      --it;
      if (it->first.compare(0, parent.size(), parent) != 0 || it->first.size() == parent.size()) return {};
    }
    std::vector<std::string> dec;
    DecodeSubscripts(std::string_view(it->first).substr(parent.size()), dec);
    return dec.empty() ? std::string() : dec[0];
  }
  bool Query(std::string_view g, Subscripts subs, int dir, std::vector<std::string>& next) override {
    std::lock_guard l(FStore.Mutex);
    auto& s = For(g);
    std::string root = Key(g, {});
    std::string k = Key(g, subs);
    std::map<std::string, std::string>::iterator it;
    if (dir > 0) {
      it = s.FData.upper_bound(k);
      if (it == s.FData.end() || it->first.compare(0, root.size(), root) != 0) return false;
    } else {
      it = s.FData.lower_bound(k);
      if (it == s.FData.begin()) return false;
      --it;
      if (it->first.compare(0, root.size(), root) != 0 || it->first.size() == root.size()) return false;
    }
    next.clear();
    DecodeSubscripts(std::string_view(it->first).substr(root.size()), next);
    return true;
  }
  std::string Update(std::string_view g, Subscripts subs,
                     const std::function<std::string(const std::optional<std::string>&)>& update) override {
    std::lock_guard l(FStore.Mutex);
    auto cur = Get(g, subs);
    std::string v = update(cur);
    Set(g, subs, v);
    return v;
  }
  void Merge(std::string_view dg, Subscripts ds, std::string_view sg, Subscripts ss) override {
    std::lock_guard l(FStore.Mutex);
    auto& src = For(sg);
    std::string sk = Key(sg, ss);
    std::vector<std::pair<std::string, std::string>> items(src.FData.lower_bound(sk), src.FData.lower_bound(PrefixEnd(sk)));
    for (auto& [k, v] : items) {
      std::vector<std::string> rest;
      DecodeSubscripts(std::string_view(k).substr(sk.size()), rest);
      std::vector<std::string> all(ds.begin(), ds.end());
      all.insert(all.end(), rest.begin(), rest.end());
      Set(dg, all, v);
    }
  }
  std::string NextGlobal(std::string_view name, int dir) override {
    std::lock_guard l(FStore.Mutex);
    std::map<std::string, bool> names;
    auto collect = [&](MemSpace& s, bool pct) {
      for (auto& [k, v] : s.FData) {
        std::vector<std::string> d;
        std::size_t n = EncodedSubscriptLength(k);
        DecodeSubscripts(std::string_view(k).substr(0, n), d);
        if (!d.empty() && ((d[0][0] == '%') == pct)) names[d[0]] = true;
      }
    };
    collect(*this, FName == "%SYS" ? true : false);
    if (FName == "%SYS") collect(*this, false);
    else collect(*FStore.Spaces.at("%SYS"), true);
    if (dir > 0) {
      auto it = name.empty() ? names.begin() : names.upper_bound(std::string(name));
      return it == names.end() ? std::string() : it->first;
    }
    auto it = name.empty() ? names.end() : names.lower_bound(std::string(name));
    if (it == names.begin()) return {};
    return (--it)->first;
  }
  std::uint64_t Generation(std::string_view g) override {
    std::lock_guard l(FStore.Mutex);
    auto& s = For(g);
    return s.FGen[std::string(g)];
  }
  void Bump(std::string_view g) { ++FGen[std::string(g)]; }

 private:
  Store& FStore;
  std::string FName;
  std::map<std::string, std::string> FData;
  std::unordered_map<std::string, std::uint64_t> FGen;
};

class MemDatabase : public Database {
 public:
  MemDatabase() {
    CreateNamespace("%SYS");
    CreateNamespace("USER");
  }
  std::vector<std::string> Namespaces() override {
    std::lock_guard l(FStore.Mutex);
    std::vector<std::string> r;
    for (auto& [k, v] : FStore.Spaces) r.push_back(k);
    return r;
  }
  bool HasNamespace(std::string_view name) override {
    std::lock_guard l(FStore.Mutex);
    return FStore.Spaces.count(std::string(name)) > 0;
  }
  void CreateNamespace(std::string_view name) override {
    std::lock_guard l(FStore.Mutex);
    std::string n(name);
    if (!FStore.Spaces.count(n)) FStore.Spaces[n] = std::make_unique<MemSpace>(FStore, n);
  }
  Namespace* GetNamespace(std::string_view name) override {
    std::lock_guard l(FStore.Mutex);
    auto it = FStore.Spaces.find(std::string(name));
    return it == FStore.Spaces.end() ? nullptr : it->second.get();
  }

 private:
  Store FStore;
};

}  // namespace

std::unique_ptr<Database> Database::Open(const std::string&) { return std::make_unique<MemDatabase>(); }

}  // namespace zelvar::storage
