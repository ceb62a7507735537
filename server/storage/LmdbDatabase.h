#pragma once
// The store: one LMDB environment with a database per namespace ("ns.USER") and a small
// database of facts about the store itself ("zelvar.meta": the key format).
#include <lmdb.h>

#include <map>
#include <memory>
#include <shared_mutex>
#include <string>

#include "server/storage/Database.h"
#include "server/storage/LmdbEnvironment.h"
#include "server/storage/LmdbNamespace.h"

namespace zelvar::storage {

class LmdbDatabase : public Database {
 public:
  LmdbDatabase(const std::string& dir, const StoreOptions& options);
  ~LmdbDatabase() override;

  void Sync() override;
  std::vector<std::string> Namespaces() override;
  bool HasNamespace(std::string_view name) override;
  void CreateNamespace(std::string_view name) override;
  Namespace* GetNamespace(std::string_view name) override;

 private:
  // Opens the namespaces that exist in the store but not yet here (another process may
  // have created them).
  void Refresh();
  LmdbNamespace* Find(const std::string& upper);
  LmdbNamespace* Add(const std::string& upper, MDB_dbi dbi);

  std::unique_ptr<LmdbEnvironment> FEnv;
  MDB_dbi FMain = 0;
  std::shared_mutex FMutex;
  std::map<std::string, std::unique_ptr<LmdbNamespace>> FSpaces;
  LmdbNamespace* FSystem = nullptr;
};

}  // namespace zelvar::storage
