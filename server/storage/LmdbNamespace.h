#pragma once
// The globals of one namespace: one LMDB database (key space) whose keys are the encoded
// global name followed by the encoded subscripts, in plain byte order.
#include <lmdb.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <string>

#include "server/storage/Database.h"
#include "server/storage/LmdbEnvironment.h"

namespace zelvar::storage {

class LmdbNamespace : public Namespace {
 public:
  // system: the %SYS namespace that holds the % globals, or nullptr when this is %SYS.
  LmdbNamespace(LmdbEnvironment& env, std::string name, MDB_dbi dbi, LmdbNamespace* system);

  const std::string& Name() const override { return FName; }
  std::optional<std::string> Get(std::string_view global, Subscripts subs) override;
  void Set(std::string_view global, Subscripts subs, std::string_view value) override;
  void Kill(std::string_view global, Subscripts subs) override;
  int Data(std::string_view global, Subscripts subs) override;
  std::string Order(std::string_view global, Subscripts subs, int dir) override;
  bool Query(std::string_view global, Subscripts subs, int dir, std::vector<std::string>& next) override;
  std::string Update(std::string_view global, Subscripts subs,
                     const std::function<std::string(const std::optional<std::string>&)>& update) override;
  void Merge(std::string_view dstGlobal, Subscripts dstSubs, std::string_view srcGlobal,
             Subscripts srcSubs) override;
  std::string NextGlobal(std::string_view name, int dir) override;
  void Apply(const WriteBatch& batch) override;
  void ReplaceSubtrees(std::span<const SubtreeWrite> writes) override;
  void ReadChildren(std::string_view global, Subscripts subs, std::string_view after,
                    const std::function<void(std::string_view sub, std::string_view value)>& fn) override;
  std::uint64_t Generation(std::string_view global) override;

 private:
  // The namespace that holds global: %SYS for names starting with "%", else this one.
  LmdbNamespace& Home(std::string_view global) { return global.size() && global[0] == '%' ? *FSystem : *this; }
  std::atomic<std::uint64_t>& Counter(std::string_view global);
  void Bump(std::string_view global) { Home(global).Counter(global).fetch_add(1, std::memory_order_acq_rel); }

  LmdbEnvironment& FEnv;
  std::string FName;
  MDB_dbi FDbi;
  LmdbNamespace* FSystem;
  // Per global name, by hash: a shared counter only makes a cache check fail more often.
  std::array<std::atomic<std::uint64_t>, 256> FGenerations{};
};

}  // namespace zelvar::storage
