#pragma once
// Parsed routines shared by every job of the process, keyed by namespace and name. A routine
// is read from ^ROUTINE(name,n) and parsed once; it is checked again only when the namespace's
// generation of ^ROUTINE changed, and re-parsed only when its text did. "%" routines are
// read from %SYS whatever the namespace. Thread-safe.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "server/engine/Routine.h"
#include "server/storage/SubtreeWrite.h"

namespace zelvar::storage {
class Database;
class Namespace;
class WriteBatch;
}  // namespace zelvar::storage

namespace zelvar::engine {

class Symbols;

class RoutineCache {
 public:
  RoutineCache(storage::Database& db, Symbols& symbols) : FDb(db), FSymbols(symbols) {}

  // The routine as stored in namespace ns (an upper-case namespace name), or null when it
  // does not exist there.
  std::shared_ptr<const Routine> Get(std::string_view ns, std::string_view name);
  // The namespace a routine of this name lives in when looked up from ns.
  static std::string HomeNamespace(std::string_view ns, std::string_view name);
  // Reads the lines of a stored routine; false when it does not exist.
  static bool ReadLines(storage::Namespace& space, std::string_view name, std::vector<std::string>& lines);
  // Stores lines as the routine name (with the date stamp and the "count,size" header).
  static void WriteLines(storage::Namespace& space, std::string_view global, std::string_view name,
                         const std::vector<std::string>& lines);
  // What WriteLines applies, added to batch, so that many routines can go in one
  // transaction; the lines are moved into the batch.
  static void AddLines(storage::WriteBatch& batch, std::string_view global, std::string_view name,
                       std::vector<std::string>&& lines);
  // The same nodes as one subtree write, built without the store (on any thread), for
  // Namespace::ReplaceSubtrees.
  static storage::SubtreeWrite LinesWrite(std::string_view global, std::string_view name,
                                          const std::vector<std::string>& lines);
  void Clear();

 private:
  struct Entry {
    std::shared_ptr<const Routine> Rou;
    std::uint64_t Generation = 0;
  };
  storage::Database& FDb;
  Symbols& FSymbols;
  std::mutex FMutex;
  std::map<std::pair<std::string, std::string>, Entry> FEntries;
};

}  // namespace zelvar::engine
