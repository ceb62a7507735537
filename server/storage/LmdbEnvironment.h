#pragma once
// One LMDB environment shared by every thread of the process, with what makes it fast and
// safe under many job threads:
// - every thread keeps its own read transaction (MDB_NOTLS) and cursors, renewed only when
//   a commit has happened since, so a walk with $ORDER steps a cursor instead of seeking;
//   a housekeeping thread resets snapshots left idle, so an idle job pins no old pages;
// - writes run in one short write transaction each (MDB_WRITEMAP, MDB_NOSYNC: a commit is
//   a few stores into the shared map, kept by the OS page cache across a crash of the
//   process); the housekeeping thread syncs to disk every SyncInterval;
// - with StoreOptions::GroupCommit, small writes (Set, Update, a Kill of a few keys) join
//   one write transaction shared by every thread (the group); while it is open, reads go through it
//   under the writer lock, so every thread sees every write at once. LMDB's writer lock
//   belongs to the thread that began the transaction, so one agent thread begins and commits
//   every group; CommitGroup() (and CommitPending()) commits it before anything leaves the
//   process, and the agent commits it GroupWindow after it began. A group never meets a full
//   map: it closes early when its worst-case page use would not fit;
// - the map starts small, is allocated on disk before use (no SIGBUS on a full disk), and
//   grows on MDB_MAP_FULL while every thread of the process is held outside LMDB.
#include <lmdb.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "server/storage/Database.h"
#include "server/storage/StoreCursor.h"

namespace zelvar::storage {

// The writer mutex: taken for every grouped write and every read through the group, for a
// microsecond or so each. Many job threads on few cores contend for it; a waiter that spins
// briefly before it sleeps mostly gets it without a sleep and a wake-up, which would otherwise
// hand the core to the next waiter and line them all up behind one another.
class WriterMutex {
 public:
  WriterMutex();
  ~WriterMutex();
  WriterMutex(const WriterMutex&) = delete;
  WriterMutex& operator=(const WriterMutex&) = delete;
  void lock();
  bool try_lock();
  void unlock();

 private:
  pthread_mutex_t FMutex;
};

class LmdbEnvironment {
 public:
  LmdbEnvironment(const std::string& dir, const StoreOptions& options);
  ~LmdbEnvironment();
  LmdbEnvironment(const LmdbEnvironment&) = delete;
  LmdbEnvironment& operator=(const LmdbEnvironment&) = delete;

  MDB_env* Env() const { return FEnv; }
  std::size_t MaxKeySize() const { return FMaxKeySize; }
  void Sync();

  // The thread's state in this environment; see the .cpp for the states.
  struct Slot;

  // A current snapshot for the calling thread, valid inside Read or Write.
  class ReadView {
   public:
    ReadView(LmdbEnvironment& env, Slot& slot, bool group = false) : FEnv(env), FSlot(slot), FGroup(group) {}
    MDB_txn* Txn() const;
    // The thread's cursor on dbi, renewed for this snapshot; keeps its position between
    // calls as long as no commit happens.
    StoreCursor Cursor(MDB_dbi dbi);

   private:
    LmdbEnvironment& FEnv;
    Slot& FSlot;
    bool FGroup;  // reads through the open group
  };

  // The write transaction of Write.
  class WriteView {
   public:
    WriteView(LmdbEnvironment& env, MDB_txn* txn, Slot& slot) : FEnv(env), FTxn(txn), FSlot(slot) {}
    MDB_txn* Txn() const { return FTxn; }
    bool Get(MDB_dbi dbi, std::string_view key, std::string_view& value);
    void Put(MDB_dbi dbi, std::string_view key, std::string_view value);
    // Deletes every key that starts with prefix; returns whether any was there. known: how
    // many there are, when counted just before in this transaction (no look past the last).
    bool DeletePrefix(MDB_dbi dbi, std::string_view prefix, std::size_t known = SIZE_MAX);
    // The keys that start with prefix, counted up to limit.
    std::size_t CountPrefix(MDB_dbi dbi, std::string_view prefix, std::size_t limit);
    // Makes the keys under prefix (prefix itself included) exactly nodes, which are sorted
    // by key without duplicates and all start with prefix: like DeletePrefix and then a Put
    // of each node, but keys that keep their value are not written at all.
    struct Node {
      std::string_view Key;
      std::string_view Value;
    };
    void ReplacePrefix(MDB_dbi dbi, std::string_view prefix, std::span<const Node> nodes);
    // The committed state this transaction started from (MERGE reads its source there).
    ReadView Snapshot();
    void MarkChanged() { FChanged = true; }
    bool Changed() const { return FChanged; }
    // A store call of this transaction failed: LMDB accepts only an abort after that.
    bool Broken() const { return FBroken; }

   private:
    [[noreturn]] void Failed(const char* what, int rc);

    LmdbEnvironment& FEnv;
    MDB_txn* FTxn;
    Slot& FSlot;
    bool FChanged = false;
    bool FBroken = false;
  };

  template <class Fn>
  auto Read(Fn&& fn) -> decltype(fn(std::declval<ReadView&>())) {
    for (;;) {
      int retry;
      std::uint64_t growths = FGrowths.load();
      {
        Use use(*this);
        if (FGroupOpen.load(std::memory_order_acquire)) {
          HoldWriter hold(*this, use.S);
          if (FGroup) {
            ReleaseStaleSnapshot(use.S);
            ReadView view(*this, use.S, true);
            return fn(view);
          }
        }
        retry = EnsureSnapshot(use.S);
        if (retry == 0) {
          ReadView view(*this, use.S);
          return fn(view);
        }
      }
      Recover(retry, growths);
    }
  }

  // Runs fn in a write transaction and commits it; fn may run again (after the map has
  // grown), so it must not have effects outside the transaction.
  template <class Fn>
  void Write(Fn&& fn) {
    for (;;) {
      int retry;
      std::uint64_t growths = FGrowths.load();
      {
        Use use(*this);
        WriteScope scope(use.S);  // refuses a write from inside a write (it would deadlock)
        HoldWriter hold(*this, use.S);
        CommitGroupLocked();  // writes stay in order
        MDB_txn* txn = nullptr;
        retry = BeginWrite(txn);
        if (retry == 0) {
          WriteView view(*this, txn, use.S);
          try {
            fn(view);
          } catch (const MapFull&) {
            mdb_txn_abort(txn);
            retry = MDB_MAP_FULL;
          } catch (...) {
            mdb_txn_abort(txn);
            throw;
          }
          if (retry == 0) {
            retry = Commit(txn, view.Changed());
            if (retry == 0) return;
          }
        }
      }
      Recover(retry, growths);
    }
  }

  // Like Write, for a write of one key of dbi with a value of valueSize bytes: with
  // GroupCommit it joins the open group (fn runs once), else it is a Write.
  template <class Fn>
  void WriteOne(MDB_dbi dbi, std::size_t valueSize, Fn&& fn) {
    if (!InGroup(dbi, valueSize, [&](WriteView& view) {
          fn(view);
          return true;
        }))
      Write(fn);
  }

  // Runs fn in the open group, joined as a write of one key of dbi with a value of valueSize
  // bytes. False when no group can be had now, or when fn returns false (it wrote nothing):
  // the caller then writes the long way.
  template <class Fn>
  bool InGroup(MDB_dbi dbi, std::size_t valueSize, Fn&& fn) {
    while (FOptions.GroupCommit) {
      std::uint64_t growths = FGrowths.load();
      {
        Use use(*this);
        if (Nested(use.S)) return false;  // from inside another operation: Write refuses it
        WriteScope scope(use.S);
        FWritersWaiting.fetch_add(1, std::memory_order_relaxed);
        HoldWriter hold(*this, use.S);
        FWritersWaiting.fetch_sub(1, std::memory_order_relaxed);
        const GroupRoom room = JoinGroup(dbi, valueSize);
        if (room == GroupRoom::None) return false;
        if (room == GroupRoom::Joined) {
          ReleaseStaleSnapshot(use.S);
          WriteView view(*this, FGroup, use.S);
          bool done = false;
          try {
            done = fn(view);
          } catch (const MapFull&) {
            GroupFull();
          } catch (...) {
            if (view.Broken()) DropGroup();
            NoteGroupWrites();
            throw;
          }
          NoteGroupWrites();
          return done;
        }
      }
      Resize(true, growths);  // GroupRoom::Grow: room for a whole group first
    }
    return false;
  }

  // Deletes every key of dbi that starts with prefix (a KILL). With GroupCommit a subtree of
  // a few keys joins the open group as that many writes, so a KILL costs no commit of its
  // own; a bigger one commits the group and then runs in a Write.
  void DeletePrefix(MDB_dbi dbi, std::string_view prefix);

  // Commits the open group, if it holds writes; when another thread's commit already took
  // every write made so far along, it waits for that one instead of committing again. The
  // caller must not be inside a store operation.
  void CommitGroup();

  // After a write transaction opened database handles: snapshots begun before cannot use
  // them, so every thread renews its snapshot.
  void DatabasesOpened() { FDbiEpoch.fetch_add(1, std::memory_order_acq_rel); }

  // Moves with every commit of another process that this process has not accounted for;
  // part of Namespace::Generation. Another process's commit shows within a millisecond.
  std::uint64_t ForeignEpoch();
  std::uint64_t ReadForeignEpoch();  // ForeignEpoch without waiting for the next look
  std::uint64_t LastTxnId() const;

 private:
  // Thrown by WriteView when the map is full: Write aborts, grows the map and runs again.
  struct MapFull {};
  struct ThreadSlots;
  friend struct ThreadSlots;

  // Marks the thread's slot in use for the duration of an operation (nesting allowed).
  struct Use {
    explicit Use(LmdbEnvironment& env);
    ~Use();
    LmdbEnvironment& Env;
    Slot& S;
  };

  struct WriteScope {
    explicit WriteScope(Slot& slot);
    ~WriteScope();
    Slot& S;
  };

  // Holds FWriteMutex for the duration, unless the thread holds it already (a read from
  // inside a write, as Update's callback may do).
  struct HoldWriter {
    HoldWriter(LmdbEnvironment& env, Slot& slot);
    ~HoldWriter();
    LmdbEnvironment& Env;
    Slot& S;
    bool Locked = false;
  };

  // The group, under FWriteMutex. JoinGroup makes room for one more write (committing a
  // full group, opening a new one); Grow: the map has too little room for a new group;
  // None: no group can be begun now (a plain write copes).
  enum class GroupRoom { Joined, Grow, None };
  GroupRoom JoinGroup(MDB_dbi dbi, std::size_t valueSize);
  // Books `writes` more writes into the group just joined; false (nothing booked) when they
  // would not fit into it.
  bool ChargeGroup(std::size_t writes);
  // beginNext: writers are waiting, so the agent begins the next group in the same hand-off.
  void CommitGroupLocked(bool beginNext = false);
  // After a write joined the group: the group now holds writes (FGroupOpen).
  void NoteGroupWrites();
  void StartGroup();  // on the agent, after a begin
  // Whether a commit begins the next group at once (writers are waiting for it).
  bool BeginAhead();
  void GroupEnded(bool hadWrites, std::uint64_t seq);
  // Whether the map has room for a new group whose writes take need pages each (Joined),
  // with the free pages in room.
  GroupRoom RoomForGroup(std::size_t need, std::size_t& room);
  void DropGroup();
  // The worst case was not bad enough: the group is lost (MError("DATABASE")).
  [[noreturn]] void GroupFull();
  // Free pages of the map beyond the last committed page.
  std::size_t FreePages();
  // Runs a begin, commit or abort of the group on the agent thread, which owns LMDB's
  // writer lock for it; returns the LMDB result.
  enum class AgentTask { None, Begin, Commit, CommitAndBegin, Abort };
  int RunOnAgent(AgentTask task);
  int DoAgentTask(AgentTask task);
  void Agent();
  StoreCursor GroupCursor(MDB_dbi dbi);
  // The calling thread's own cursor on dbi in the group, for its writes (nullptr when it
  // cannot be opened).
  MDB_cursor* OwnGroupCursor(Slot& slot, MDB_dbi dbi);
  // The group's cursor on dbi for a write (nullptr when it cannot be opened).
  MDB_cursor* GroupCursorOf(MDB_dbi dbi);

  Slot& ThreadSlot();
  static bool Nested(const Slot& slot);
  void Enter(Slot& slot);
  void Leave(Slot& slot);
  static void Retire(Slot& slot);
  int EnsureSnapshot(Slot& slot);
  // A thread that reads and writes through the group keeps no old snapshot: LMDB could not
  // reuse any page freed since, and every commit would take fresh pages from the end of the
  // file (a page fault and a block allocation each).
  void ReleaseStaleSnapshot(Slot& slot);
  int BeginWrite(MDB_txn*& txn);
  int Commit(MDB_txn* txn, bool changed);
  int CommitQuietly(MDB_txn* txn, bool changed);
  // After MDB_MAP_FULL, MDB_MAP_RESIZED or MDB_READERS_FULL: grows or adopts the map, or
  // clears stale readers; throws when there is nothing left to try.
  void Recover(int rc, std::uint64_t growths);
  void Resize(bool grow, std::uint64_t growthsSeen);
  void Housekeeping();

  MDB_env* FEnv = nullptr;
  // StoreOptions::BulkLoad: a descriptor of the lock file, held until the environment is
  // closed (closing it earlier would drop LMDB's own locks on the file); -1 when unused.
  int FLockProbe = -1;
  std::string FDir;
  StoreOptions FOptions;
  std::size_t FMaxKeySize = 511;
  std::uint64_t FId;

  WriterMutex FWriteMutex;
  // The group, guarded by FWriteMutex (the atomics may be read without it). A group may be
  // begun ahead of its first write (after a commit, while writers wait); FGroupOpen says
  // whether it holds writes, which reads must then go through and which must be committed.
  MDB_txn* FGroup = nullptr;
  std::atomic<bool> FGroupOpen{false};
  std::atomic<bool> FGroupBegun{false};
  std::atomic<std::uint64_t> FGroupSeq{0};    // numbers the groups as they begin
  std::atomic<std::uint64_t> FDurableSeq{0};  // every group up to this one is committed or gone
  std::atomic<int> FWritersWaiting{0};        // threads about to take FWriteMutex for a write
  std::chrono::steady_clock::time_point FLastGap;  // a commit last let the writer lock go
  // One CommitGroup commits at a time; the others wait for it and then look whether it took
  // their writes along (a true group commit: one commit for every reply ready meanwhile).
  std::mutex FCommitMutex;
  std::condition_variable FCommitDone;
  bool FCommitBusy = false;
  std::size_t FGroupWrites = 0;   // writes in the group (its size)
  std::size_t FGroupPages = 0;    // worst-case pages the group may have taken
  std::size_t FGroupRoom = 0;     // free pages of the map when the group began
  std::uint64_t FGroupChanges = 0;  // moves with every change: group cursor positions go stale
  std::uint64_t FGroupChangesAtBegin = 0;
  std::chrono::steady_clock::time_point FGroupBegan;
  std::size_t FPageSize = 4096;
  std::size_t FDepth = 4;  // the deepest tree seen in a group
  struct GroupCursorState {
    MDB_cursor* Cursor = nullptr;
    std::uint64_t Changes = 0;
    StoreCursor::Position At;
  };
  std::vector<GroupCursorState> FGroupCursors;  // by dbi
  // The agent: one task at a time, handed over under FAgentMutex.
  std::mutex FAgentMutex;
  std::condition_variable FAgentWake;
  std::condition_variable FAgentDone;
  AgentTask FAgentTask = AgentTask::None;
  int FAgentResult = 0;
  bool FAgentStopping = false;
  std::thread FAgentThread;
  // Per dbi, guarded by FWriteMutex: a key at or above the greatest key of the dbi, when
  // known. A put above it appends (MDB_APPEND: no search, and full pages where a load in key
  // order would leave them half empty). Deletes only make it too high, which is safe; a
  // commit of another process can make it too low, which the append notices (MDB_KEYEXIST)
  // before it has changed anything.
  struct AppendHint {
    bool Known = false;
    std::string Last;
  };
  std::vector<AppendHint> FAppendHints;

  std::mutex FSlotsMutex;
  std::vector<std::shared_ptr<Slot>> FSlots;

  std::atomic<bool> FResizing{false};
  std::mutex FResizeMutex;
  std::condition_variable FResizeDone;
  std::atomic<std::uint64_t> FGrowths{0};
  std::atomic<std::uint64_t> FDbiEpoch{0};

  std::atomic<std::uint64_t> FKnownTxn{0};
  std::atomic<std::uint64_t> FCommitting{0};
  std::atomic<std::uint64_t> FEpoch{0};
  std::atomic<std::int64_t> FForeignCheckedAt{0};  // steady clock, nanoseconds
  std::atomic<bool> FDirty{false};

  std::mutex FHousekeepingMutex;
  std::condition_variable FHousekeepingWake;
  bool FStopping = false;
  std::thread FHousekeeper;
};

}  // namespace zelvar::storage
