#pragma once
// Globals of every namespace, in one LMDB environment under a data directory.
//
// Names: a global name is passed without its "^" ("A", "%ZSTU", "ROUTINE"). Globals whose
// name starts with "%" live in %SYS and are the same from every namespace.
// Subscripts are M strings; a canonic number and a string collate as M requires.
// Visibility: a write that returned is seen at once by every thread of the process.
// Durability: a Set, Kill, Merge, Update or Apply that returned is on disk for any later process
// (it survives kill -9 of the server at any point); the environment opens cleanly after.
// Each write commits its own LMDB transaction into the shared map (MDB_WRITEMAP with
// MDB_NOSYNC): the OS page cache keeps it across a crash of the process, and the store is
// flushed to the disk every StoreOptions::SyncInterval, on Sync() and on close. Only a
// crash of the operating system within that interval can lose (or, with the file system's
// write-back order, damage) the latest writes; call Sync() where that matters.
// With StoreOptions::GroupCommit, Set, Update and a Kill of a few keys instead join one
// transaction shared by every thread, which every thread reads through while it is open:
// they are seen at once, but survive kill -9 only once the group is committed - by
// CommitPending(), which the server calls before anything leaves the process (a reply,
// terminal or file output), on Sync() and close, before any other kind of write, and at the
// latest GroupWindow after the group began.
// Thread safety: one Database is shared by every job thread of the server; all members are
// safe to call concurrently.
// Errors: MError("SUBSCRIPT") for a reference whose encoded key is too long for the store,
// MError("SUBSCRIPT") for an empty-string subscript in Set/Merge/Update target,
// MError("NAMESPACE") for an unknown namespace, MError("DATABASE", text) for store failures,
// MError("MAXSTRING") for a value over kMaxString bytes, MError("SYNTAX") for a global name
// that is not a letter or "%" followed by letters, digits and inner periods, and
// MError("FUNCTION") for a direction other than 1 or -1 (or $ORDER without subscripts).
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "server/storage/SubtreeWrite.h"
#include "server/storage/WriteBatch.h"

namespace zelvar::storage {

using Subscripts = std::span<const std::string>;

class Namespace {
 public:
  virtual ~Namespace() = default;
  virtual const std::string& Name() const = 0;

  virtual std::optional<std::string> Get(std::string_view global, Subscripts subs) = 0;
  virtual void Set(std::string_view global, Subscripts subs, std::string_view value) = 0;
  // Kills the node and its descendants; no subscripts kills the whole global.
  virtual void Kill(std::string_view global, Subscripts subs) = 0;
  // $DATA: 0, 1, 10 or 11, without scanning the subtree.
  virtual int Data(std::string_view global, Subscripts subs) = 0;
  // $ORDER: subs is not empty; its last element is the starting point ("" starts before the
  // first or after the last). Returns the next sibling subscript in direction dir (1 or -1)
  // that has data or descendants, or "" when there is none.
  virtual std::string Order(std::string_view global, Subscripts subs, int dir) = 0;
  // $QUERY: the next node holding data after (dir 1) or before (dir -1) the given
  // reference in depth-first order; false at the end. Before the first node: no subscripts.
  virtual bool Query(std::string_view global, Subscripts subs, int dir,
                     std::vector<std::string>& next) = 0;
  // Read-modify-write in one transaction ($INCREMENT): update receives the current value
  // (nullopt when undefined) and returns the new one, which is stored and returned. update
  // may be called again (when the store had to grow), each time with the value current
  // then; it may read the Database but not write to it (MError("DATABASE")).
  virtual std::string Update(std::string_view global, Subscripts subs,
                             const std::function<std::string(const std::optional<std::string>&)>& update) = 0;
  // MERGE ^dst(dsubs)=^src(ssubs) within this namespace (or %SYS for % globals), in one
  // transaction. The caller has already refused overlapping source and target.
  virtual void Merge(std::string_view dstGlobal, Subscripts dstSubs,
                     std::string_view srcGlobal, Subscripts srcSubs) = 0;
  // Global directory: the next global name after (dir 1) or before (dir -1) name that has
  // any data, in byte order; "" starts from either end; "" when none. % globals of %SYS
  // are listed in every namespace.
  virtual std::string NextGlobal(std::string_view name, int dir) = 0;
  // Applies every entry of batch, in order, in one transaction: after a crash at any point
  // either all of it or none of it is in the store. Errors are those of Set and Kill; when
  // any entry fails, nothing of the batch is applied. % globals go to %SYS as usual.
  virtual void Apply(const WriteBatch& batch) = 0;
  // Stores every subtree of writes in one transaction, all or nothing as Apply: each
  // ^global(subs) with its descendants becomes exactly the nodes of its SubtreeWrite. Errors
  // are those of Set (an invalid node refuses them all). The keys were encoded when the writes
  // were built, so this is the store's own work only.
  virtual void ReplaceSubtrees(std::span<const SubtreeWrite> writes) = 0;

  // The children of ^global(subs) that hold data and collate after the subscript after
  // ("" for all), in collating order, read in one snapshot: fn(subscript, value) for each.
  // Grandchildren are passed over. Reading a whole routine this way is one cursor walk
  // instead of a lookup per line. fn must not use the Database.
  virtual void ReadChildren(std::string_view global, Subscripts subs, std::string_view after,
                            const std::function<void(std::string_view sub, std::string_view value)>& fn) {
    std::vector<std::string> at(subs.begin(), subs.end());
    at.emplace_back(after);
    for (;;) {
      std::string next = Order(global, at, 1);
      if (next.empty()) break;
      at.back() = next;
      if (auto value = Get(global, at)) fn(next, *value);
    }
  }

  // Changes with every write to the given global in this namespace (cheap: an atomic load).
  // The engine uses it to invalidate its cache of parsed routines stored in ^ROUTINE.
  virtual std::uint64_t Generation(std::string_view global) = 0;
};

struct StoreOptions {
  // Disk space taken at first and the least growth step (allocated before use, so a full
  // disk is an error, not a crash); the map grows by doubling, at most 1 GiB at a time.
  std::size_t InitialMapSize = std::size_t{16} << 20;
  // Threads (and processes) reading at once.
  unsigned MaxReaders = 1022;
  // How often written data is flushed to the disk.
  std::chrono::milliseconds SyncInterval{1000};
  // How often snapshots left idle by a thread are released.
  std::chrono::milliseconds IdleCheckInterval{100};
  // Called by the housekeeping thread after each of those checks with the number of thread
  // snapshots still open (or in use): a release leaves nothing else a test could wait on.
  std::function<void(std::size_t open)> AfterIdleCheck;
  // Set and Update share one open transaction, committed by CommitPending() (see above).
  bool GroupCommit = false;
  // The longest a group stays open without a CommitPending().
  std::chrono::milliseconds GroupWindow{20};
  // One process storing a great deal at once (zelvar load): when no other process has the
  // store open, commits write their pages to the file instead of through a writable map,
  // which spares a page fault for every page first written and a costly flush of the whole
  // map; a commit of its own then costs more, which a few large ones do not feel. With
  // another process on the store it is opened as usual. Durability is unchanged.
  bool BulkLoad = false;
};

// Commits the open group of every store of the process that has one, so that every write
// made so far survives kill -9. Cheap when there is none: call it before any effect that
// someone outside the process could see.
void CommitPending();

class Database {
 public:
  virtual ~Database() = default;

  // Opens or creates the store in dir; a new store gets the namespaces %SYS and USER.
  // MError("DATABASE", text) when the directory cannot hold a store or holds another one.
  static std::unique_ptr<Database> Open(const std::string& dir);
  static std::unique_ptr<Database> Open(const std::string& dir, const StoreOptions& options);

  // Flushes every committed write to the disk.
  virtual void Sync() {}

  // Names in upper case, sorted ("%SYS" first).
  virtual std::vector<std::string> Namespaces() = 0;
  virtual bool HasNamespace(std::string_view name) = 0;
  virtual void CreateNamespace(std::string_view name) = 0;
  // The namespace object lives as long as the Database; nullptr for an unknown name.
  virtual Namespace* GetNamespace(std::string_view name) = 0;
};

}  // namespace zelvar::storage
