#include "server/storage/LmdbEnvironment.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <shared_mutex>
#include <system_error>

#include "server/engine/MError.h"

namespace zelvar::storage {

namespace {

// A thread's slot goes through these states. Only the owning thread moves a slot into and
// out of kInUse; the housekeeping thread and a map resize move kOpen -> kReaping -> kReset
// (holding the slot's Guard), which the owner waits out.
enum SlotState : int {
  kReset = 0,    // no live snapshot (never begun, or reset)
  kOpen = 1,     // a live snapshot, not in use
  kInUse = 2,    // the owner is inside an operation
  kReaping = 3,  // being reset by another thread
};

// Housekeeping rounds without use before a thread's reader slot is released.
constexpr int kIdleChecksBeforeRelease = 50;

constexpr std::size_t kMiB = std::size_t{1} << 20;
constexpr std::size_t kGiB = std::size_t{1} << 30;

std::atomic<std::uint64_t> gNextEnvironmentId{1};

[[noreturn]] void Fail(const char* what, int rc) {
  throw MError("DATABASE", std::string(what) + ": " + mdb_strerror(rc));
}

std::size_t RoundUp(std::size_t size) { return (size + kMiB - 1) / kMiB * kMiB; }

// Whether no other process has the store in dir open. Every process with an LMDB environment
// open holds a read lock on the first byte of its lock file, and F_GETLK reports the locks of
// other processes only. probe receives the descriptor it used (or -1): it must stay open
// until this process has closed its environment, as closing any descriptor of a file drops
// all of the process's locks on that file.
bool AloneOnStore(const std::string& dir, int& probe) {
  probe = ::open((dir + "/lock.mdb").c_str(), O_RDWR | O_CLOEXEC);
  if (probe < 0) return errno == ENOENT;  // a new store: nobody can have it open
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  lock.l_len = 1;
  return ::fcntl(probe, F_GETLK, &lock) == 0 && lock.l_type == F_UNLCK;
}

// A group is committed after this many writes: it bounds LMDB's list of dirty pages (the
// worst case below times this stays far under its 128K entries) and the work lost when a
// store call fails inside a group.
constexpr std::size_t kMaxGroupWrites = 2048;
// A group is begun only with room for this many writes, or for half the map (the map grows
// first otherwise).
constexpr std::size_t kMinGroupWrites = 256;
// A KILL of at most this many keys joins the group; a bigger subtree commits on its own.
constexpr std::size_t kMaxGroupedDeletes = 64;
// The worst-case pages one put takes in a transaction: the copied path from root to leaf
// (one level more than the tree has, should it grow), each page of which may split, and a
// new root.
std::size_t PagesPerPut(std::size_t depth) { return 2 * (depth + 1) + 2; }
// Room kept free for the commit itself (the freed-page list and the database records).
// The depth of a tree is looked up every this many writes of a group.
constexpr std::size_t kDepthCheck = 64;
std::size_t CommitReserve(std::size_t groupPages) { return 64 + 4 * kDepthCheck + groupPages / 32; }

// The stores of the process that group their writes, for CommitPending.
// Shared by CommitPending (a reply waiting for another thread's commit must not keep the next
// reply from joining it), exclusive while a store is added or removed.
std::shared_mutex gGroupStoresMutex;
std::vector<LmdbEnvironment*> gGroupStores;
std::atomic<int> gOpenGroups{0};

thread_local bool tOnAgent = false;

}  // namespace

WriterMutex::WriterMutex() {
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
#ifdef PTHREAD_ADAPTIVE_MUTEX_INITIALIZER_NP
  pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_ADAPTIVE_NP);
#endif
  pthread_mutex_init(&FMutex, &attr);
  pthread_mutexattr_destroy(&attr);
}

WriterMutex::~WriterMutex() { pthread_mutex_destroy(&FMutex); }

void WriterMutex::lock() {
  if (int rc = pthread_mutex_lock(&FMutex)) throw std::system_error(rc, std::generic_category(), "writer mutex");
}

bool WriterMutex::try_lock() { return pthread_mutex_trylock(&FMutex) == 0; }

void WriterMutex::unlock() { pthread_mutex_unlock(&FMutex); }

void CommitPending() {
  if (gOpenGroups.load(std::memory_order_acquire) == 0) return;
  std::shared_lock<std::shared_mutex> lock(gGroupStoresMutex);
  for (LmdbEnvironment* env : gGroupStores) env->CommitGroup();
}

struct LmdbEnvironment::Slot {
  std::atomic<int> State{kReset};
  std::atomic<std::uint64_t> Ops{0};
  std::atomic<bool> Dead{false};
  std::uint64_t SeenOps = 0;  // housekeeping only
  int IdleChecks = 0;         // housekeeping only
  std::mutex Guard;           // against reaping, thread exit and close at once
  MDB_txn* Txn = nullptr;
  bool Live = false;          // Txn holds a snapshot (not reset)
  std::uint64_t Round = 0;    // counts snapshots; a cursor of an older round is renewed
  std::uint64_t DbiEpoch = 0; // FDbiEpoch when the snapshot began
  struct CursorState {
    MDB_cursor* Cursor = nullptr;
    std::uint64_t Round = 0;
    StoreCursor::Position At;
  };
  std::vector<CursorState> Cursors;  // by dbi
  // The thread's own cursor in the open group, by dbi, for its writes (under FWriteMutex). It
  // stays where the thread last wrote, so LMDB mostly finds the thread's next key on the same
  // page without a search from the root, where one cursor shared by every thread would stand
  // wherever the last writer left it (callgrind, 16 jobs: -22% instructions per put). LMDB
  // frees it with the group: it counts only while Seq is the open group's number.
  struct OwnGroupCursor {
    MDB_cursor* Cursor = nullptr;
    std::uint64_t Seq = 0;
  };
  std::vector<OwnGroupCursor> GroupWrites;
  int Depth = 0;                     // nesting of Use, owner only
  bool Writing = false;              // inside Write, owner only
  bool HoldsWriter = false;          // holds FWriteMutex, owner only
};

namespace {
// The environment the thread used last, by its id (never reused, unlike an address), and its
// slot, which stays among the thread's entries for as long as that environment is open.
thread_local std::uint64_t tLastEnvironment = 0;
thread_local LmdbEnvironment::Slot* tLastSlot = nullptr;
}  // namespace

// Every thread's slots, one per environment it has used; retired when the thread ends.
struct LmdbEnvironment::ThreadSlots {
  std::vector<std::pair<std::uint64_t, std::shared_ptr<Slot>>> Entries;
  ~ThreadSlots() {
    tLastEnvironment = 0;
    tLastSlot = nullptr;
    for (auto& entry : Entries) Retire(*entry.second);
  }
};

LmdbEnvironment::LmdbEnvironment(const std::string& dir, const StoreOptions& options)
    : FDir(dir), FOptions(options), FId(gNextEnvironmentId.fetch_add(1)) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) throw MError("DATABASE", "cannot create " + dir + ": " + ec.message());

  int rc = mdb_env_create(&FEnv);
  if (rc) Fail("mdb_env_create", rc);
  try {
    // Never map less than the file already holds: with MDB_WRITEMAP the file is cut to the
    // map size, which would pull pages from under another process using the same store.
    std::size_t mapSize = RoundUp(std::max<std::size_t>(options.InitialMapSize, kMiB));
    struct stat st {};
    if (::stat((dir + "/data.mdb").c_str(), &st) == 0) {
      mapSize = std::max(mapSize, static_cast<std::size_t>(st.st_size));
    }
    if ((rc = mdb_env_set_mapsize(FEnv, mapSize))) Fail("mdb_env_set_mapsize", rc);
    // Every write transaction copies a table of maxdbs entries: room for 254 namespaces.
    if ((rc = mdb_env_set_maxdbs(FEnv, 256))) Fail("mdb_env_set_maxdbs", rc);
    if ((rc = mdb_env_set_maxreaders(FEnv, std::max(options.MaxReaders, 8u)))) Fail("mdb_env_set_maxreaders", rc);
    // MDB_WRITEMAP: without it every commit writes its pages with pwrite, which made a commit
    // of its own (KILL, MERGE, a store without grouping) about ten times dearer; with it a
    // steady grouped writer pays page faults and write-protects at each flush instead. A bulk
    // load alone on the store does without it (see StoreOptions::BulkLoad). A process that
    // opens the store with the map while the load runs still sees every write at once: on
    // Linux the file's pages and the map's are the same page cache.
    unsigned flags = MDB_NOSYNC | MDB_NOTLS | MDB_NORDAHEAD;
    if (!options.BulkLoad || !AloneOnStore(dir, FLockProbe)) flags |= MDB_WRITEMAP;
    rc = mdb_env_open(FEnv, dir.c_str(), flags, 0600);
    if (rc) Fail(("cannot open the store in " + dir).c_str(), rc);
    // Reader slots of a process that died (kill -9) would pin old pages for ever.
    int dead = 0;
    mdb_reader_check(FEnv, &dead);
    int fd = -1;
    if (mdb_env_get_fd(FEnv, &fd) == 0) {
      int err = ::posix_fallocate(fd, 0, static_cast<off_t>(mapSize));
      if (err == ENOSPC || err == EFBIG || err == EIO) {
        throw MError("DATABASE", "no space for the store in " + dir + ": " + std::strerror(err));
      }
    }
    FMaxKeySize = static_cast<std::size_t>(mdb_env_get_maxkeysize(FEnv));
    MDB_stat st0;
    if (mdb_env_stat(FEnv, &st0) == 0 && st0.ms_psize) FPageSize = st0.ms_psize;
  } catch (...) {
    mdb_env_close(FEnv);
    FEnv = nullptr;
    if (FLockProbe >= 0) ::close(FLockProbe);
    throw;
  }
  FKnownTxn.store(LastTxnId());
  FHousekeeper = std::thread([this] { Housekeeping(); });
  if (FOptions.GroupCommit) {
    FAgentThread = std::thread([this] { Agent(); });
    std::lock_guard<std::shared_mutex> lock(gGroupStoresMutex);
    gGroupStores.push_back(this);
  }
}

LmdbEnvironment::~LmdbEnvironment() {
  if (FOptions.GroupCommit) {
    {
      std::lock_guard<std::shared_mutex> lock(gGroupStoresMutex);
      gGroupStores.erase(std::remove(gGroupStores.begin(), gGroupStores.end(), this), gGroupStores.end());
    }
    try {
      // Also an empty group begun ahead of its writes: it holds LMDB's writer lock.
      std::lock_guard<WriterMutex> writer(FWriteMutex);
      CommitGroupLocked();
    } catch (const MError&) {
      // Nothing to report to at close; the group is gone either way.
    }
    {
      std::lock_guard<std::mutex> lock(FAgentMutex);
      FAgentStopping = true;
    }
    FAgentWake.notify_all();
    if (FAgentThread.joinable()) FAgentThread.join();
  }
  {
    std::lock_guard<std::mutex> lock(FHousekeepingMutex);
    FStopping = true;
  }
  FHousekeepingWake.notify_all();
  if (FHousekeeper.joinable()) FHousekeeper.join();
  {
    std::lock_guard<std::mutex> lock(FSlotsMutex);
    for (auto& slot : FSlots) Retire(*slot);
    FSlots.clear();
  }
  if (FDirty.load()) mdb_env_sync(FEnv, 1);
  mdb_env_close(FEnv);
  if (FLockProbe >= 0) ::close(FLockProbe);
}

void LmdbEnvironment::Sync() {
  CommitGroup();
  // A resize remaps the file; the resize lock keeps msync off a map being replaced.
  std::lock_guard<std::mutex> lock(FResizeMutex);
  FDirty.store(false);
  int rc = mdb_env_sync(FEnv, 1);
  if (rc) {
    FDirty.store(true);
    Fail("sync", rc);
  }
}

std::uint64_t LmdbEnvironment::LastTxnId() const {
  MDB_envinfo info;
  mdb_env_info(FEnv, &info);
  return static_cast<std::uint64_t>(info.me_last_txnid);
}

std::uint64_t LmdbEnvironment::ForeignEpoch() {
  // Every routine call asks; reading the meta page means entering the environment, which
  // would cost a call more than its own lookup. Commits of this process move the generations
  // themselves, so only another process's commit waits for the next look.
  const std::int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                               std::chrono::steady_clock::now().time_since_epoch()).count();
  const std::int64_t last = FForeignCheckedAt.load(std::memory_order_relaxed);
  if (last != 0 && now - last < 1000000) return FEpoch.load(std::memory_order_acquire);
  FForeignCheckedAt.store(now, std::memory_order_relaxed);
  return ReadForeignEpoch();
}

std::uint64_t LmdbEnvironment::ReadForeignEpoch() {
  Use use(*this);  // the meta pages live in the map, which a resize may move
  std::uint64_t last = LastTxnId();
  if (last > FKnownTxn.load(std::memory_order_acquire) && last != FCommitting.load(std::memory_order_acquire)) {
    std::uint64_t known = FKnownTxn.load(std::memory_order_acquire);
    // Still unknown after our own commit in flight has been booked: another process wrote.
    if (last > known) {
      FEpoch.fetch_add(1, std::memory_order_acq_rel);
      FKnownTxn.compare_exchange_strong(known, last, std::memory_order_acq_rel);
    }
  }
  return FEpoch.load(std::memory_order_acquire);
}

// --- Slots.

LmdbEnvironment::Slot& LmdbEnvironment::ThreadSlot() {
  if (tLastEnvironment == FId) return *tLastSlot;
  static thread_local ThreadSlots slots;
  auto& entries = slots.Entries;
  for (auto& entry : entries) {
    if (entry.first == FId) {
      tLastEnvironment = FId;
      tLastSlot = entry.second.get();
      return *entry.second;
    }
  }
  // Forget slots of environments that have been closed since.
  entries.erase(std::remove_if(entries.begin(), entries.end(),
                               [](const auto& e) { return e.second->Dead.load(); }),
                entries.end());
  auto slot = std::make_shared<Slot>();
  {
    std::lock_guard<std::mutex> lock(FSlotsMutex);
    FSlots.push_back(slot);
  }
  entries.emplace_back(FId, slot);
  tLastEnvironment = FId;
  tLastSlot = slot.get();
  return *slot;
}

void LmdbEnvironment::Retire(Slot& slot) {
  std::lock_guard<std::mutex> guard(slot.Guard);
  if (slot.Dead.load()) return;
  for (auto& c : slot.Cursors) {
    if (c.Cursor) mdb_cursor_close(c.Cursor);
  }
  slot.Cursors.clear();
  if (slot.Txn) mdb_txn_abort(slot.Txn);
  slot.Txn = nullptr;
  slot.Live = false;
  slot.Dead.store(true);
}

bool LmdbEnvironment::Nested(const Slot& slot) { return slot.Depth > 1; }

LmdbEnvironment::Use::Use(LmdbEnvironment& env) : Env(env), S(env.ThreadSlot()) {
  if (S.Depth == 0) Env.Enter(S);
  ++S.Depth;
}

LmdbEnvironment::Use::~Use() {
  if (--S.Depth == 0) Env.Leave(S);
}

LmdbEnvironment::WriteScope::WriteScope(Slot& slot) : S(slot) {
  if (S.Writing) throw MError("DATABASE", "a store write from inside another write");
  S.Writing = true;
}

LmdbEnvironment::WriteScope::~WriteScope() { S.Writing = false; }

LmdbEnvironment::HoldWriter::HoldWriter(LmdbEnvironment& env, Slot& slot) : Env(env), S(slot) {
  if (S.HoldsWriter) return;
  Env.FWriteMutex.lock();
  S.HoldsWriter = Locked = true;
}

LmdbEnvironment::HoldWriter::~HoldWriter() {
  if (!Locked) return;
  S.HoldsWriter = false;
  Env.FWriteMutex.unlock();
}

void LmdbEnvironment::Enter(Slot& slot) {
  for (;;) {
    int state = slot.State.load(std::memory_order_acquire);
    if (state == kReaping) {
      std::this_thread::yield();
      continue;
    }
    if (!slot.State.compare_exchange_weak(state, kInUse, std::memory_order_seq_cst)) continue;
    // Pairs with Resize, which raises FResizing and then waits for slots in use.
    if (!FResizing.load(std::memory_order_seq_cst)) return;
    slot.State.store(state, std::memory_order_release);
    std::unique_lock<std::mutex> lock(FResizeMutex);
    FResizeDone.wait(lock, [this] { return !FResizing.load(); });
  }
}

void LmdbEnvironment::Leave(Slot& slot) {
  slot.Ops.store(slot.Ops.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
  slot.State.store(slot.Live ? kOpen : kReset, std::memory_order_release);
}

int LmdbEnvironment::EnsureSnapshot(Slot& slot) {
  int rc = 0;
  std::uint64_t dbiEpoch = FDbiEpoch.load(std::memory_order_acquire);
  if (!slot.Txn) {
    rc = mdb_txn_begin(FEnv, nullptr, MDB_RDONLY, &slot.Txn);
    if (rc) {
      slot.Txn = nullptr;
      if (rc == MDB_MAP_RESIZED || rc == MDB_READERS_FULL) return rc;
      Fail("read transaction", rc);
    }
  } else if (!slot.Live) {
    rc = mdb_txn_renew(slot.Txn);
  } else if (mdb_txn_id(slot.Txn) != LastTxnId() || slot.DbiEpoch != FDbiEpoch.load(std::memory_order_acquire)) {
    mdb_txn_reset(slot.Txn);
    slot.Live = false;
    rc = mdb_txn_renew(slot.Txn);
  } else {
    return 0;  // still the newest snapshot: cursors keep their places
  }
  if (rc) {
    // A transaction whose renewal failed is of no further use.
    for (auto& c : slot.Cursors) {
      if (c.Cursor) mdb_cursor_close(c.Cursor);
    }
    slot.Cursors.clear();
    mdb_txn_abort(slot.Txn);
    slot.Txn = nullptr;
    slot.Live = false;
    if (rc == MDB_MAP_RESIZED || rc == MDB_READERS_FULL) return rc;
    Fail("read transaction", rc);
  }
  slot.Live = true;
  slot.DbiEpoch = dbiEpoch;
  ++slot.Round;
  return 0;
}

void LmdbEnvironment::ReleaseStaleSnapshot(Slot& slot) {
  // Inside another operation (a read from Update's callback) the outer one may still read
  // through the snapshot.
  if (Nested(slot)) return;
  if (!slot.Live || static_cast<std::uint64_t>(mdb_txn_id(slot.Txn)) >= FKnownTxn.load(std::memory_order_relaxed)) return;
  mdb_txn_reset(slot.Txn);  // the next read renews it, and its cursors with it
  slot.Live = false;
}

MDB_txn* LmdbEnvironment::ReadView::Txn() const { return FGroup ? FEnv.FGroup : FSlot.Txn; }

StoreCursor LmdbEnvironment::ReadView::Cursor(MDB_dbi dbi) {
  if (FGroup) return FEnv.GroupCursor(dbi);
  auto& cursors = FSlot.Cursors;
  if (cursors.size() <= dbi) cursors.resize(dbi + 1);
  auto& c = cursors[dbi];
  if (!c.Cursor) {
    int rc = mdb_cursor_open(FSlot.Txn, dbi, &c.Cursor);
    if (rc) {
      c.Cursor = nullptr;
      Fail("cursor", rc);
    }
    c.Round = FSlot.Round;
    c.At = {};
  } else if (c.Round != FSlot.Round) {
    int rc = mdb_cursor_renew(FSlot.Txn, c.Cursor);
    if (rc) Fail("cursor", rc);
    c.Round = FSlot.Round;
    c.At = {};
  }
  return StoreCursor(c.Cursor, c.At);
}

// --- Writing.

int LmdbEnvironment::BeginWrite(MDB_txn*& txn) {
  int rc = mdb_txn_begin(FEnv, nullptr, 0, &txn);
  if (rc == 0 || rc == MDB_MAP_RESIZED) return rc;
  Fail("write transaction", rc);
}

int LmdbEnvironment::Commit(MDB_txn* txn, bool changed) {
  int rc = CommitQuietly(txn, changed);
  if (rc && rc != MDB_MAP_FULL) Fail("commit", rc);
  return rc;
}

int LmdbEnvironment::CommitQuietly(MDB_txn* txn, bool changed) {
  std::uint64_t id = static_cast<std::uint64_t>(mdb_txn_id(txn));
  if (changed) FCommitting.store(id, std::memory_order_release);
  int rc = mdb_txn_commit(txn);
  if (rc) {
    FCommitting.store(0, std::memory_order_release);
    return rc;
  }
  if (changed) {
    // A gap before this commit is another process's writing.
    if (FKnownTxn.load(std::memory_order_acquire) + 1 != id) FEpoch.fetch_add(1, std::memory_order_acq_rel);
    FKnownTxn.store(id, std::memory_order_release);
    FCommitting.store(0, std::memory_order_release);
    FDirty.store(true, std::memory_order_relaxed);
  }
  return 0;
}

void LmdbEnvironment::WriteView::Failed(const char* what, int rc) {
  FBroken = true;
  if (rc == MDB_MAP_FULL) throw MapFull{};
  Fail(what, rc);
}

bool LmdbEnvironment::WriteView::Get(MDB_dbi dbi, std::string_view key, std::string_view& value) {
  MDB_val k{key.size(), const_cast<char*>(key.data())};
  MDB_val v;
  int rc = mdb_get(FTxn, dbi, &k, &v);
  if (rc == MDB_NOTFOUND) return false;
  if (rc) Fail("read", rc);
  value = std::string_view(static_cast<const char*>(v.mv_data), v.mv_size);
  return true;
}

void LmdbEnvironment::WriteView::Put(MDB_dbi dbi, std::string_view key, std::string_view value) {
  MDB_val k{key.size(), const_cast<char*>(key.data())};
  MDB_val v{value.size(), const_cast<char*>(value.data())};
  auto& hints = FEnv.FAppendHints;
  if (hints.size() <= dbi) hints.resize(dbi + 1);
  LmdbEnvironment::AppendHint& hint = hints[dbi];
  int rc;
  if (hint.Known && key > std::string_view(hint.Last)) {
    // In the group, through its cursor on dbi: after an append it still stands on the last
    // key, so the next append finds the end without a search from the root.
    MDB_cursor* at = FTxn == FEnv.FGroup ? FEnv.GroupCursorOf(dbi) : nullptr;
    rc = at ? mdb_cursor_put(at, &k, &v, MDB_APPEND) : mdb_put(FTxn, dbi, &k, &v, MDB_APPEND);
    if (rc == 0) {
      hint.Last.assign(key);
      FChanged = true;
      ++FEnv.FGroupChanges;
      return;
    }
    if (rc != MDB_KEYEXIST) Failed("write", rc);
    hint.Known = false;  // another process wrote beyond it
  }
  MDB_cursor* own = FTxn == FEnv.FGroup ? FEnv.OwnGroupCursor(FSlot, dbi) : nullptr;
  rc = own ? mdb_cursor_put(own, &k, &v, 0) : mdb_put(FTxn, dbi, &k, &v, 0);
  if (rc) Failed("write", rc);
  FChanged = true;
  ++FEnv.FGroupChanges;
  if (!hint.Known) {
    // Learn the greatest key once; from then on every put knows whether it appends.
    MDB_cursor* cursor = nullptr;
    if (mdb_cursor_open(FTxn, dbi, &cursor) == 0) {
      MDB_val lk, lv;
      if (mdb_cursor_get(cursor, &lk, &lv, MDB_LAST) == 0) {
        hint.Last.assign(static_cast<const char*>(lk.mv_data), lk.mv_size);
        hint.Known = true;
      }
      mdb_cursor_close(cursor);
    }
  }
}

bool LmdbEnvironment::WriteView::DeletePrefix(MDB_dbi dbi, std::string_view prefix, std::size_t known) {
  // In the group, through its cursor on dbi (LMDB keeps the other cursors of the
  // transaction right across the deletes); otherwise one of its own.
  MDB_cursor* cursor = FTxn == FEnv.FGroup ? FEnv.GroupCursorOf(dbi) : nullptr;
  MDB_cursor* own = nullptr;
  int rc = 0;
  if (!cursor) {
    rc = mdb_cursor_open(FTxn, dbi, &own);
    if (rc) Fail("cursor", rc);
    cursor = own;
  }
  struct Closer {
    MDB_cursor* C;
    ~Closer() {
      if (C) mdb_cursor_close(C);
    }
  } closer{own};
  MDB_val k{prefix.size(), const_cast<char*>(prefix.data())};
  MDB_val v;
  bool any = false;
  rc = mdb_cursor_get(cursor, &k, &v, MDB_SET_RANGE);
  while (rc == 0) {
    std::string_view key(static_cast<const char*>(k.mv_data), k.mv_size);
    if (key.size() < prefix.size() || key.compare(0, prefix.size(), prefix) != 0) break;
    rc = mdb_cursor_del(cursor, 0);
    if (rc) Failed("delete", rc);
    any = true;
    FChanged = true;
    ++FEnv.FGroupChanges;
    if (--known == 0) return true;
    // After a delete the cursor already stands on the following key; MDB_NEXT returns it.
    rc = mdb_cursor_get(cursor, &k, &v, MDB_NEXT);
  }
  if (rc != 0 && rc != MDB_NOTFOUND) Failed("delete", rc);
  return any;
}

std::size_t LmdbEnvironment::WriteView::CountPrefix(MDB_dbi dbi, std::string_view prefix, std::size_t limit) {
  MDB_cursor* cursor = FTxn == FEnv.FGroup ? FEnv.GroupCursorOf(dbi) : nullptr;
  if (!cursor) Fail("cursor", EINVAL);
  MDB_val k{prefix.size(), const_cast<char*>(prefix.data())};
  MDB_val v;
  std::size_t count = 0;
  int rc = mdb_cursor_get(cursor, &k, &v, MDB_SET_RANGE);
  while (rc == 0 && count < limit) {
    std::string_view key(static_cast<const char*>(k.mv_data), k.mv_size);
    if (key.size() < prefix.size() || key.compare(0, prefix.size(), prefix) != 0) break;
    ++count;
    rc = mdb_cursor_get(cursor, &k, &v, MDB_NEXT);
  }
  if (rc != 0 && rc != MDB_NOTFOUND) Fail("read", rc);
  return count;
}

void LmdbEnvironment::WriteView::ReplacePrefix(MDB_dbi dbi, std::string_view prefix, std::span<const Node> nodes) {
  // First find what differs, reading only; then write just that. A routine saved again with
  // few changes then costs a walk over its keys instead of rewriting all of them.
  std::vector<std::string> gone;
  std::vector<const Node*> changed;
  {
    MDB_cursor* cursor = nullptr;
    int rc = mdb_cursor_open(FTxn, dbi, &cursor);
    if (rc) Fail("cursor", rc);
    struct Closer {
      MDB_cursor* C;
      ~Closer() { mdb_cursor_close(C); }
    } closer{cursor};
    MDB_val k{prefix.size(), const_cast<char*>(prefix.data())};
    MDB_val v;
    std::size_t next = 0;
    for (rc = mdb_cursor_get(cursor, &k, &v, MDB_SET_RANGE); rc == 0; rc = mdb_cursor_get(cursor, &k, &v, MDB_NEXT)) {
      std::string_view key(static_cast<const char*>(k.mv_data), k.mv_size);
      if (key.size() < prefix.size() || key.compare(0, prefix.size(), prefix) != 0) break;
      while (next < nodes.size() && nodes[next].Key < key) changed.push_back(&nodes[next++]);
      if (next < nodes.size() && nodes[next].Key == key) {
        std::string_view value(static_cast<const char*>(v.mv_data), v.mv_size);
        if (nodes[next].Value != value) changed.push_back(&nodes[next]);
        ++next;
      } else {
        gone.emplace_back(key);
      }
    }
    if (rc != 0 && rc != MDB_NOTFOUND) Fail("read", rc);
    while (next < nodes.size()) changed.push_back(&nodes[next++]);
  }
  for (const std::string& key : gone) {
    MDB_val k{key.size(), const_cast<char*>(key.data())};
    int rc = mdb_del(FTxn, dbi, &k, nullptr);
    if (rc) Failed("delete", rc);
    FChanged = true;
    ++FEnv.FGroupChanges;
  }
  for (const Node* node : changed) Put(dbi, node->Key, node->Value);
}

LmdbEnvironment::ReadView LmdbEnvironment::WriteView::Snapshot() {
  // The writer lock is held, so the newest committed state is the one this transaction
  // started from.
  int rc = FEnv.EnsureSnapshot(FSlot);
  if (rc) Fail("read transaction", rc);
  return ReadView(FEnv, FSlot);
}

// --- The group.

std::size_t LmdbEnvironment::FreePages() {
  MDB_envinfo info;
  mdb_env_info(FEnv, &info);
  std::size_t total = info.me_mapsize / FPageSize;
  std::size_t used = static_cast<std::size_t>(info.me_last_pgno) + 1;
  return total > used ? total - used : 0;
}

LmdbEnvironment::GroupRoom LmdbEnvironment::RoomForGroup(std::size_t need, std::size_t& room) {
  // A new group wants room for a good many writes, else the map grows first: groups of a
  // few writes would cost a commit each again.
  // A small store grows no faster for it: at most half its map is asked for.
  MDB_envinfo info;
  mdb_env_info(FEnv, &info);
  const std::size_t want = std::max(need, std::min(kMinGroupWrites * need, info.me_mapsize / FPageSize / 2));
  room = FreePages();
  if (want + CommitReserve(want) <= room) return GroupRoom::Joined;
  // A map below the least growth step is not grown for a group (that would take at least
  // 16 MiB): its writes commit one by one until it fills and grows on its own.
  return info.me_mapsize < 16 * kMiB ? GroupRoom::None : GroupRoom::Grow;
}

LmdbEnvironment::GroupRoom LmdbEnvironment::JoinGroup(MDB_dbi dbi, std::size_t valueSize) {
  // Values beyond half a page go to overflow pages of their own.
  const std::size_t overflow = valueSize > FPageSize / 2 ? (valueSize + FPageSize - 1) / FPageSize + 1 : 0;
  // A full group is committed and the next begun in one hand-off; should even the new group
  // not take this write, it is ended and the write goes the long way below.
  for (int round = 0; FGroup && round < 2; ++round) {
    // The depth is looked up now and then; kDepthCheck writes of a tree two levels deeper
    // than counted are in the commit reserve. The room is that of the group's begin: while
    // it is open, no other process commits and the map does not change.
    if (FGroupWrites % kDepthCheck == 0) {
      MDB_stat st;
      if (mdb_stat(FGroup, dbi, &st) == 0) FDepth = std::max<std::size_t>(FDepth, st.ms_depth);
    }
    const std::size_t need = PagesPerPut(FDepth) + overflow;
    const std::size_t pages = FGroupPages + need;
    if (FGroupWrites < kMaxGroupWrites && pages + CommitReserve(pages) <= FGroupRoom) {
      ++FGroupWrites;
      FGroupPages = pages;
      return GroupRoom::Joined;
    }
    CommitGroupLocked(round == 0 && BeginAhead());
  }
  const std::size_t need = PagesPerPut(FDepth) + overflow;
  std::size_t room = 0;
  const GroupRoom verdict = RoomForGroup(need, room);
  if (verdict != GroupRoom::Joined) return verdict;
  // MDB_MAP_RESIZED (another process grew the map): a plain write adopts the new size.
  if (RunOnAgent(AgentTask::Begin) != 0) return GroupRoom::None;
  FGroupWrites = 1;
  FGroupPages = need;
  return GroupRoom::Joined;
}

bool LmdbEnvironment::ChargeGroup(std::size_t writes) {
  const std::size_t pages = FGroupPages + writes * PagesPerPut(FDepth);
  if (FGroupWrites + writes > kMaxGroupWrites || pages + CommitReserve(pages) > FGroupRoom) return false;
  FGroupWrites += writes;
  FGroupPages = pages;
  return true;
}

void LmdbEnvironment::DeletePrefix(MDB_dbi dbi, std::string_view prefix) {
  const bool grouped = InGroup(dbi, 0, [&](WriteView& view) {
    // Counted in the group, under the writer mutex: nothing changes the subtree before the
    // deletes. Each delete is booked as a put: it copies the path to its leaf and may merge
    // a page with its neighbour on every level.
    const std::size_t keys = view.CountPrefix(dbi, prefix, kMaxGroupedDeletes + 1);
    if (keys == 0) return true;
    if (keys > kMaxGroupedDeletes || !ChargeGroup(keys - 1)) return false;
    view.DeletePrefix(dbi, prefix, keys);
    return true;
  });
  if (!grouped) Write([&](WriteView& w) { w.DeletePrefix(dbi, prefix); });
}

bool LmdbEnvironment::BeginAhead() {
  // Another process waiting for LMDB's writer lock gets it only in a gap between two groups:
  // at least once a group window, the next group waits for its first write.
  const auto now = std::chrono::steady_clock::now();
  if (FWritersWaiting.load(std::memory_order_relaxed) > 0 && now - FLastGap < FOptions.GroupWindow) return true;
  FLastGap = now;
  return false;
}

void LmdbEnvironment::StartGroup() {
  FGroupChangesAtBegin = FGroupChanges;
  FGroupWrites = 0;
  FGroupPages = 0;
  FGroupRoom = FreePages();
  FGroupBegan = std::chrono::steady_clock::now();
  FGroupSeq.fetch_add(1, std::memory_order_acq_rel);
  FGroupBegun.store(true, std::memory_order_release);
}

void LmdbEnvironment::NoteGroupWrites() {
  if (!FGroup || FGroupOpen.load(std::memory_order_relaxed) || FGroupChanges == FGroupChangesAtBegin) return;
  gOpenGroups.fetch_add(1, std::memory_order_acq_rel);
  FGroupOpen.store(true, std::memory_order_release);
}

void LmdbEnvironment::GroupEnded(bool hadWrites, std::uint64_t seq) {
  FGroupCursors.clear();  // LMDB freed them with the transaction
  if (hadWrites) {
    FGroupOpen.store(false, std::memory_order_release);
    gOpenGroups.fetch_sub(1, std::memory_order_acq_rel);
  }
  FDurableSeq.store(seq, std::memory_order_release);
  if (!FGroup) FGroupBegun.store(false, std::memory_order_release);
}

void LmdbEnvironment::CommitGroupLocked(bool beginNext) {
  if (!FGroup) return;
  const bool hadWrites = FGroupOpen.load(std::memory_order_relaxed);
  const std::uint64_t seq = FGroupSeq.load(std::memory_order_relaxed);
  const int rc = RunOnAgent(beginNext ? AgentTask::CommitAndBegin : AgentTask::Commit);
  GroupEnded(hadWrites, seq);
  if (rc) Fail("commit of the latest writes", rc);
}

void LmdbEnvironment::DropGroup() {
  if (!FGroup) return;
  const bool hadWrites = FGroupOpen.load(std::memory_order_relaxed);
  const std::uint64_t seq = FGroupSeq.load(std::memory_order_relaxed);
  RunOnAgent(AgentTask::Abort);
  GroupEnded(hadWrites, seq);
}

void LmdbEnvironment::GroupFull() {
  DropGroup();
  throw MError("DATABASE", "the store filled up under a group of writes; its latest writes are lost");
}

void LmdbEnvironment::CommitGroup() {
  if (!FGroupOpen.load(std::memory_order_acquire)) return;
  // Every write made before this call is in this group or an earlier one.
  const std::uint64_t need = FGroupSeq.load(std::memory_order_acquire);
  std::unique_lock<std::mutex> lock(FCommitMutex);
  // A commit under way may take them along; the replies that wait meanwhile share the next.
  FCommitDone.wait(lock, [&] { return !FCommitBusy || FDurableSeq.load(std::memory_order_acquire) >= need; });
  if (FDurableSeq.load(std::memory_order_acquire) >= need) return;
  FCommitBusy = true;
  lock.unlock();
  struct Done {
    LmdbEnvironment& E;
    ~Done() {
      {
        std::lock_guard<std::mutex> l(E.FCommitMutex);
        E.FCommitBusy = false;
      }
      E.FCommitDone.notify_all();
    }
  } done{*this};
  std::lock_guard<WriterMutex> writer(FWriteMutex);
  // Else the caller's writes were committed meanwhile, and a group begun ahead since holds
  // nothing yet. That group is not committed, so it must not count as such: the writes that
  // join it later need a commit of their own before they are acknowledged.
  if (FGroupOpen.load(std::memory_order_relaxed)) CommitGroupLocked(BeginAhead());
}

MDB_cursor* LmdbEnvironment::GroupCursorOf(MDB_dbi dbi) {
  if (FGroupCursors.size() <= dbi) FGroupCursors.resize(dbi + 1);
  auto& c = FGroupCursors[dbi];
  if (!c.Cursor && mdb_cursor_open(FGroup, dbi, &c.Cursor) != 0) c.Cursor = nullptr;
  c.At = {};  // a write moves it: a read seeks afresh
  return c.Cursor;
}

MDB_cursor* LmdbEnvironment::OwnGroupCursor(Slot& slot, MDB_dbi dbi) {
  auto& cursors = slot.GroupWrites;
  if (cursors.size() <= dbi) cursors.resize(dbi + 1);
  auto& c = cursors[dbi];
  const std::uint64_t seq = FGroupSeq.load(std::memory_order_relaxed);
  if (c.Seq != seq || !c.Cursor) {
    c.Cursor = nullptr;  // a cursor of an earlier group went with it
    if (mdb_cursor_open(FGroup, dbi, &c.Cursor) != 0) return c.Cursor = nullptr;
    c.Seq = seq;
  }
  return c.Cursor;
}

StoreCursor LmdbEnvironment::GroupCursor(MDB_dbi dbi) {
  if (FGroupCursors.size() <= dbi) FGroupCursors.resize(dbi + 1);
  auto& c = FGroupCursors[dbi];
  if (!c.Cursor) {
    int rc = mdb_cursor_open(FGroup, dbi, &c.Cursor);
    if (rc) {
      c.Cursor = nullptr;
      Fail("cursor", rc);
    }
    c.At = {};
    c.Changes = FGroupChanges;
  } else if (c.Changes != FGroupChanges) {
    // A write may have moved or rewritten the page the position points into.
    c.At = {};
    c.Changes = FGroupChanges;
  }
  return StoreCursor(c.Cursor, c.At);
}

int LmdbEnvironment::RunOnAgent(AgentTask task) {
  if (tOnAgent) return DoAgentTask(task);
  std::unique_lock<std::mutex> lock(FAgentMutex);
  FAgentTask = task;
  FAgentWake.notify_one();
  FAgentDone.wait(lock, [this] { return FAgentTask == AgentTask::None; });
  return FAgentResult;
}

int LmdbEnvironment::DoAgentTask(AgentTask task) {
  switch (task) {
    case AgentTask::Begin: {
      int rc = mdb_txn_begin(FEnv, nullptr, 0, &FGroup);
      if (rc) FGroup = nullptr;
      else StartGroup();
      return rc;
    }
    case AgentTask::Commit:
    case AgentTask::CommitAndBegin: {
      MDB_txn* txn = FGroup;
      FGroup = nullptr;
      int rc = CommitQuietly(txn, FGroupChanges != FGroupChangesAtBegin);
      // The writers waiting find the next group open, without another hand-off; it needs
      // room for a good many writes (else the first write grows the map, as always).
      std::size_t room = 0;
      if (rc == 0 && task == AgentTask::CommitAndBegin && RoomForGroup(PagesPerPut(FDepth), room) == GroupRoom::Joined) {
        if (mdb_txn_begin(FEnv, nullptr, 0, &FGroup) == 0) StartGroup();
        else FGroup = nullptr;
      }
      return rc;
    }
    case AgentTask::Abort:
      mdb_txn_abort(FGroup);
      FGroup = nullptr;
      return 0;
    case AgentTask::None:
      break;
  }
  return 0;
}

void LmdbEnvironment::Agent() {
  tOnAgent = true;
  std::unique_lock<std::mutex> lock(FAgentMutex);
  for (;;) {
    FAgentWake.wait_for(lock, FOptions.GroupWindow,
                        [this] { return FAgentTask != AgentTask::None || FAgentStopping; });
    if (FAgentTask != AgentTask::None) {
      FAgentResult = DoAgentTask(FAgentTask);
      FAgentTask = AgentTask::None;
      FAgentDone.notify_all();
    }
    if (FAgentStopping) break;
    if (!FGroupBegun.load(std::memory_order_acquire)) continue;
    // An old group is committed here; a writer that holds the lock may be waiting for a task
    // of this thread, so it is only tried.
    lock.unlock();
    {
      std::unique_lock<WriterMutex> writer(FWriteMutex, std::try_to_lock);
      if (writer.owns_lock() && FGroup && std::chrono::steady_clock::now() - FGroupBegan >= FOptions.GroupWindow) {
        try {
          CommitGroupLocked();
        } catch (const MError&) {
          // The next writer opens a new group; the failure left nothing to report to.
        }
      }
    }
    lock.lock();
  }
}

// --- Growing the map.

void LmdbEnvironment::Recover(int rc, std::uint64_t growths) {
  if (ThreadSlot().Depth > 0) Fail("nested store operation", rc);
  if (rc == MDB_READERS_FULL) {
    // Retry only when slots of dead processes could be cleared.
    int dead = 0;
    mdb_reader_check(FEnv, &dead);
    if (dead == 0) Fail("read transaction", rc);
    return;
  }
  Resize(rc == MDB_MAP_FULL, growths);
}

void LmdbEnvironment::Resize(bool grow, std::uint64_t growthsSeen) {
  std::unique_lock<std::mutex> resizeLock(FResizeMutex);
  FResizing.store(true, std::memory_order_seq_cst);
  struct Done {
    LmdbEnvironment& E;
    std::unique_lock<std::mutex>& L;
    ~Done() {
      E.FResizing.store(false);
      L.unlock();
      E.FResizeDone.notify_all();
    }
  } done{*this, resizeLock};

  // LMDB may remap only while no transaction of this process is active: wait for every
  // operation to finish and reset every snapshot.
  std::lock_guard<std::mutex> slotsLock(FSlotsMutex);
  for (auto& slot : FSlots) {
    std::lock_guard<std::mutex> guard(slot->Guard);
    if (slot->Dead.load()) continue;
    while (slot->State.load(std::memory_order_seq_cst) == kInUse) std::this_thread::yield();
    int state = kOpen;
    if (slot->State.compare_exchange_strong(state, kReaping)) {
      mdb_txn_reset(slot->Txn);
      slot->Live = false;
      slot->State.store(kReset, std::memory_order_release);
    }
  }

  // Nor while a write transaction is open: the group is committed first.
  std::lock_guard<WriterMutex> writer(FWriteMutex);
  CommitGroupLocked();

  MDB_envinfo info;
  mdb_env_info(FEnv, &info);
  std::size_t current = info.me_mapsize;
  int fd = -1;
  mdb_env_get_fd(FEnv, &fd);
  struct stat st {};
  std::size_t fileSize = (fd >= 0 && ::fstat(fd, &st) == 0) ? static_cast<std::size_t>(st.st_size) : 0;
  std::size_t target = std::max(current, fileSize);
  // Two writers can fill the map at once; the second finds it grown already.
  if (grow && FGrowths.load() == growthsSeen) {
    std::size_t step = std::min(std::max(current, 16 * kMiB), kGiB);
    target = RoundUp(std::max(target, current + step));
    int err = fd >= 0 ? ::posix_fallocate(fd, 0, static_cast<off_t>(target)) : 0;
    if (err == ENOSPC || err == EFBIG || err == EIO) {
      throw MError("DATABASE", std::string("the store is full: ") + std::strerror(err));
    }
  }
  if (target == current) return;
  int rc = mdb_env_set_mapsize(FEnv, target);
  if (rc) Fail("resize", rc);
  FGrowths.fetch_add(1);
}

// --- Housekeeping: idle snapshots and periodic sync.

void LmdbEnvironment::Housekeeping() {
  auto lastSync = std::chrono::steady_clock::now();
  std::unique_lock<std::mutex> lock(FHousekeepingMutex);
  while (!FStopping) {
    FHousekeepingWake.wait_for(lock, FOptions.IdleCheckInterval);
    if (FStopping) break;
    lock.unlock();
    {
      std::lock_guard<std::mutex> slotsLock(FSlotsMutex);
      FSlots.erase(std::remove_if(FSlots.begin(), FSlots.end(), [](const auto& s) { return s->Dead.load(); }),
                   FSlots.end());
      for (auto& slot : FSlots) {
        std::unique_lock<std::mutex> guard(slot->Guard, std::try_to_lock);
        if (!guard.owns_lock() || slot->Dead.load()) continue;
        std::uint64_t ops = slot->Ops.load(std::memory_order_relaxed);
        bool idle = ops == slot->SeenOps;
        slot->SeenOps = ops;
        slot->IdleChecks = idle ? slot->IdleChecks + 1 : 0;
        if (!idle) continue;
        int state = kOpen;
        if (slot->State.compare_exchange_strong(state, kReaping)) {
          mdb_txn_reset(slot->Txn);
          slot->Live = false;
          slot->State.store(kReset, std::memory_order_release);
          continue;
        }
        // A thread idle for long gives its reader slot back (a reset transaction keeps it),
        // so that many sleeping jobs do not use up the reader table.
        state = kReset;
        if (slot->IdleChecks >= kIdleChecksBeforeRelease && slot->Txn &&
            slot->State.compare_exchange_strong(state, kReaping)) {
          for (auto& c : slot->Cursors) {
            if (c.Cursor) mdb_cursor_close(c.Cursor);
          }
          slot->Cursors.clear();
          mdb_txn_abort(slot->Txn);
          slot->Txn = nullptr;
          slot->State.store(kReset, std::memory_order_release);
        }
      }
      if (FOptions.AfterIdleCheck) {
        std::size_t open = 0;
        for (auto& slot : FSlots) open += !slot->Dead.load() && slot->State.load() != kReset;
        FOptions.AfterIdleCheck(open);
      }
    }
    auto now = std::chrono::steady_clock::now();
    if (now - lastSync >= FOptions.SyncInterval && FDirty.load()) {
      try {
        Sync();
      } catch (const MError&) {
        // Tried again at the next interval; an explicit Sync reports the failure.
      }
      lastSync = now;
    }
    lock.lock();
  }
}

}  // namespace zelvar::storage
