#include "server/storage/LmdbEnvironment.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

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

}  // namespace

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
  int Depth = 0;                     // nesting of Use, owner only
  bool Writing = false;              // inside Write, owner only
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
    rc = mdb_env_open(FEnv, dir.c_str(), MDB_WRITEMAP | MDB_NOSYNC | MDB_NOTLS | MDB_NORDAHEAD, 0600);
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
  } catch (...) {
    mdb_env_close(FEnv);
    FEnv = nullptr;
    throw;
  }
  FKnownTxn.store(LastTxnId());
  FHousekeeper = std::thread([this] { Housekeeping(); });
}

LmdbEnvironment::~LmdbEnvironment() {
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
}

void LmdbEnvironment::Sync() {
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

MDB_txn* LmdbEnvironment::ReadView::Txn() const { return FSlot.Txn; }

StoreCursor LmdbEnvironment::ReadView::Cursor(MDB_dbi dbi) {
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
  std::uint64_t id = static_cast<std::uint64_t>(mdb_txn_id(txn));
  if (changed) FCommitting.store(id, std::memory_order_release);
  int rc = mdb_txn_commit(txn);
  if (rc) {
    FCommitting.store(0, std::memory_order_release);
    if (rc == MDB_MAP_FULL) return rc;
    Fail("commit", rc);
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
    rc = mdb_put(FTxn, dbi, &k, &v, MDB_APPEND);
    if (rc == 0) {
      hint.Last.assign(key);
      FChanged = true;
      return;
    }
    if (rc == MDB_MAP_FULL) throw MapFull{};
    if (rc != MDB_KEYEXIST) Fail("write", rc);
    hint.Known = false;  // another process wrote beyond it
  }
  rc = mdb_put(FTxn, dbi, &k, &v, 0);
  if (rc == MDB_MAP_FULL) throw MapFull{};
  if (rc) Fail("write", rc);
  FChanged = true;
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

bool LmdbEnvironment::WriteView::DeletePrefix(MDB_dbi dbi, std::string_view prefix) {
  MDB_cursor* cursor = nullptr;
  int rc = mdb_cursor_open(FTxn, dbi, &cursor);
  if (rc) Fail("cursor", rc);
  struct Closer {
    MDB_cursor* C;
    ~Closer() { mdb_cursor_close(C); }
  } closer{cursor};
  MDB_val k{prefix.size(), const_cast<char*>(prefix.data())};
  MDB_val v;
  bool any = false;
  rc = mdb_cursor_get(cursor, &k, &v, MDB_SET_RANGE);
  while (rc == 0) {
    std::string_view key(static_cast<const char*>(k.mv_data), k.mv_size);
    if (key.size() < prefix.size() || key.compare(0, prefix.size(), prefix) != 0) break;
    rc = mdb_cursor_del(cursor, 0);
    if (rc == MDB_MAP_FULL) throw MapFull{};
    if (rc) Fail("delete", rc);
    any = true;
    FChanged = true;
    // After a delete the cursor already stands on the following key; MDB_NEXT returns it.
    rc = mdb_cursor_get(cursor, &k, &v, MDB_NEXT);
  }
  if (rc != 0 && rc != MDB_NOTFOUND) Fail("delete", rc);
  return any;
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
    if (rc == MDB_MAP_FULL) throw MapFull{};
    if (rc) Fail("delete", rc);
    FChanged = true;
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
