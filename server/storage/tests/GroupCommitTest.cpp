// Writes grouped into one shared transaction: seen by every thread at once, committed by
// CommitPending, by the group window, and before any other kind of write.
#include <gtest/gtest.h>
#include <lmdb.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "server/storage/tests/TempDir.h"
#include "server/storage/Database.h"
#include "server/storage/KeyCodec.h"

namespace zelvar::storage {
namespace {

using Subs = std::vector<std::string>;
using namespace std::chrono_literals;

StoreOptions Grouped(std::chrono::milliseconds window) {
  StoreOptions options;
  options.GroupCommit = true;
  options.GroupWindow = window;
  options.SyncInterval = window;  // a sync commits the group too
  return options;
}

// What another process finds at ^global(subs) of USER: it reads the committed state only,
// straight from LMDB and read-only (opening a Database would wait for the writer lock, which
// an open group holds). nullopt when the node is missing, "!" when the child failed.
std::optional<std::string> SeenByAnotherProcess(const std::string& dir, const std::string& global, const Subs& subs) {
  std::string key;
  AppendStringSubscript(key, global);
  for (const auto& sub : subs) AppendSubscript(key, sub);
  int fds[2];
  if (::pipe(fds) != 0) return "!";
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    std::string out = "!";
    MDB_env* env = nullptr;
    MDB_txn* txn = nullptr;
    MDB_dbi dbi;
    if (mdb_env_create(&env) == 0 && mdb_env_set_maxdbs(env, 256) == 0 &&
        mdb_env_open(env, dir.c_str(), MDB_RDONLY | MDB_NOTLS, 0600) == 0 &&
        mdb_txn_begin(env, nullptr, MDB_RDONLY, &txn) == 0 && mdb_dbi_open(txn, "ns.USER", 0, &dbi) == 0) {
      MDB_val k{key.size(), key.data()}, v;
      int rc = mdb_get(txn, dbi, &k, &v);
      if (rc == 0) out = "=" + std::string(static_cast<const char*>(v.mv_data), v.mv_size);
      else if (rc == MDB_NOTFOUND) out = "-";
    }
    (void)!::write(fds[1], out.data(), out.size());
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string got;
  char buf[256];
  ssize_t n;
  while ((n = ::read(fds[0], buf, sizeof buf)) > 0) got.append(buf, static_cast<std::size_t>(n));
  ::close(fds[0]);
  ::waitpid(pid, nullptr, 0);
  if (got.empty() || got[0] == '!') return "!";
  if (got[0] == '-') return std::nullopt;
  return got.substr(1);
}

TEST(GroupCommit, EveryThreadSeesAGroupedWriteAtOnce) {
  testing::TempDir dir;
  // A window far longer than the test: only the writes themselves can make it visible.
  auto db = Database::Open(dir.Sub("store"), Grouped(std::chrono::minutes(10)));
  Namespace* ns = db->GetNamespace("USER");
  std::atomic<int> published{0};
  std::atomic<bool> stop{false}, failed{false};
  std::thread reader([&] {
    while (!stop) {
      const int n = published.load();
      if (n == 0) continue;
      const std::string at = std::to_string(n);
      if (ns->Get("W", Subs{at}) != at || ns->Data("W", Subs{at}) != 1 ||
          ns->Order("W", Subs{""}, -1).empty()) {
        failed = true;
      }
    }
  });
  for (int i = 1; i <= 3000; ++i) {
    ns->Set("W", Subs{std::to_string(i)}, std::to_string(i));
    published = i;
  }
  stop = true;
  reader.join();
  EXPECT_FALSE(failed);
  Subs next;
  ASSERT_TRUE(ns->Query("W", Subs{"2999"}, 1, next));
  EXPECT_EQ(next, Subs{"3000"});
  EXPECT_EQ(ns->Order("W", Subs{"1"}, 1), "2");
}

TEST(GroupCommit, AppendsStayInOrderWhenReadsMoveTheGroupCursorBetweenThem) {
  testing::TempDir dir;
  auto db = Database::Open(dir.Sub("store"), Grouped(std::chrono::minutes(10)));
  Namespace* ns = db->GetNamespace("USER");
  // Appends at the end of ^A (and of ^B, beyond it) go through the group's cursor on the
  // namespace, which the reads between them move elsewhere; some writes land in the middle.
  for (int i = 1; i <= 3000; ++i) {
    const std::string at = std::to_string(i);
    ns->Set("A", Subs{at}, at);
    if (i % 7 == 0) {
      EXPECT_EQ(ns->Get("A", Subs{std::to_string(i / 2)}), std::to_string(i / 2));
      EXPECT_EQ(ns->Order("A", Subs{""}, 1), "1");
      ns->Set("B", Subs{at}, "b" + at);
    }
    if (i % 11 == 0) ns->Set("A", Subs{std::to_string(i / 3), "mid"}, "m");
    if (i % 13 == 0) EXPECT_EQ(ns->Data("A", Subs{at}), 1);
  }
  CommitPending();
  int count = 0;
  std::string sub;
  for (;;) {
    std::string next = ns->Order("A", Subs{sub}, 1);
    if (next.empty()) break;
    ++count;
    if (next != std::to_string(count)) {
      ADD_FAILURE() << "after " << sub << " came " << next;
      break;
    }
    EXPECT_EQ(ns->Get("A", Subs{next}), next);
    sub = next;
  }
  EXPECT_EQ(count, 3000);
  EXPECT_EQ(ns->Get("A", Subs{"11", "mid"}), "m");
  EXPECT_EQ(ns->Order("B", Subs{""}, -1), "2996");
  EXPECT_EQ(SeenByAnotherProcess(dir.Sub("store"), "A", Subs{"3000"}), "3000");
  EXPECT_EQ(SeenByAnotherProcess(dir.Sub("store"), "B", Subs{"2996"}), "b2996");
}

TEST(GroupCommit, UpdateMayReadTheStoreInsideAGroup) {
  testing::TempDir dir;
  auto db = Database::Open(dir.Sub("store"), Grouped(std::chrono::minutes(10)));
  Namespace* ns = db->GetNamespace("USER");
  ns->Set("U", Subs{"base"}, "40");
  std::string result = ns->Update("U", Subs{"sum"}, [&](const std::optional<std::string>& old) {
    auto base = ns->Get("U", Subs{"base"});  // through the open group, on the writing thread
    return std::to_string(std::stoi(base.value_or("0")) + (old ? std::stoi(*old) : 2));
  });
  EXPECT_EQ(result, "42");
  EXPECT_EQ(ns->Get("U", Subs{"sum"}), "42");
  // A callback that fails leaves the group and everything before it in place.
  EXPECT_THROW(ns->Update("U", Subs{"sum"}, [](const std::optional<std::string>&) -> std::string {
    throw std::runtime_error("no");
  }),
               std::runtime_error);
  EXPECT_EQ(ns->Get("U", Subs{"sum"}), "42");
  CommitPending();
  EXPECT_EQ(SeenByAnotherProcess(dir.Sub("store"), "U", Subs{"sum"}), "42");
}

TEST(GroupCommit, CommitPendingAndOtherWritesCommitTheGroup) {
  testing::TempDir dir;
  const std::string store = dir.Sub("store");
  auto db = Database::Open(store, Grouped(std::chrono::minutes(10)));
  Namespace* ns = db->GetNamespace("USER");
  ns->Set("P", Subs{"1"}, "one");
  // Not committed yet: another process does not see it (the window is long).
  EXPECT_EQ(SeenByAnotherProcess(store, "P", Subs{"1"}), std::nullopt);
  CommitPending();
  EXPECT_EQ(SeenByAnotherProcess(store, "P", Subs{"1"}), "one");

  // A kill of a small subtree joins the group: seen at once inside, outside once committed.
  ns->Set("P", Subs{"2"}, "two");
  ns->Kill("P", Subs{"1"});
  EXPECT_EQ(ns->Data("P", Subs{"1"}), 0);
  EXPECT_EQ(SeenByAnotherProcess(store, "P", Subs{"1"}), "one");
  EXPECT_EQ(SeenByAnotherProcess(store, "P", Subs{"2"}), std::nullopt);
  CommitPending();
  EXPECT_EQ(SeenByAnotherProcess(store, "P", Subs{"2"}), "two");
  EXPECT_EQ(SeenByAnotherProcess(store, "P", Subs{"1"}), std::nullopt);

  // A kill of a big subtree, a merge, a batch: each commits the group before it, in order.
  for (int i = 0; i < 500; ++i) ns->Set("K", Subs{"big", std::to_string(i)}, "k");
  ns->Kill("K", Subs{"big"});
  EXPECT_EQ(SeenByAnotherProcess(store, "K", Subs{"big", "499"}), std::nullopt);
  EXPECT_EQ(ns->Data("K", Subs{"big"}), 0);
  ns->Set("P", Subs{"3"}, "three");
  ns->Merge("Q", {}, "P", {});
  EXPECT_EQ(SeenByAnotherProcess(store, "Q", Subs{"3"}), "three");
  ns->Set("P", Subs{"4"}, "four");
  WriteBatch batch;
  batch.Set("R", Subs{"1"}, "r");
  ns->Apply(batch);
  EXPECT_EQ(SeenByAnotherProcess(store, "P", Subs{"4"}), "four");
  // Sync and close commit too.
  ns->Set("P", Subs{"5"}, "five");
  db->Sync();
  EXPECT_EQ(SeenByAnotherProcess(store, "P", Subs{"5"}), "five");
  ns->Set("P", Subs{"6"}, "six");
  db.reset();
  EXPECT_EQ(SeenByAnotherProcess(store, "P", Subs{"6"}), "six");
}

TEST(GroupCommit, EveryThreadSeesAGroupedKillAtOnce) {
  testing::TempDir dir;
  auto db = Database::Open(dir.Sub("store"), Grouped(std::chrono::minutes(10)));
  Namespace* ns = db->GetNamespace("USER");
  // Nodes with a few children each; the writer kills them one by one, in order, and the
  // reader must never find a node below the last one killed, nor a half-killed one.
  for (int i = 1; i <= 2000; ++i) {
    for (const char* child : {"a", "b", "c"}) ns->Set("KW", Subs{std::to_string(i), child}, child);
    ns->Set("KW", Subs{std::to_string(i)}, std::to_string(i));
  }
  std::atomic<int> killed{0};
  std::atomic<bool> stop{false}, failed{false};
  std::thread reader([&] {
    while (!stop) {
      const int n = killed.load();
      const std::string first = ns->Order("KW", Subs{""}, 1);
      if (n == 0 || first.empty()) continue;
      const int f = std::stoi(first);
      const int d = ns->Data("KW", Subs{first});
      // A kill takes the whole subtree at once: 11 until it is killed, then 0.
      if (f <= n || d == 1 || d == 10 || ns->Data("KW", Subs{std::to_string(n)}) != 0) failed = true;
    }
  });
  for (int i = 1; i <= 2000; ++i) {
    ns->Kill("KW", Subs{std::to_string(i)});
    killed = i;
  }
  stop = true;
  reader.join();
  EXPECT_FALSE(failed);
  EXPECT_EQ(ns->Order("KW", Subs{""}, 1), "");
  EXPECT_EQ(ns->Data("KW", {}), 0);
  CommitPending();
  EXPECT_EQ(SeenByAnotherProcess(dir.Sub("store"), "KW", Subs{"2000"}), std::nullopt);
  EXPECT_EQ(SeenByAnotherProcess(dir.Sub("store"), "KW", Subs{"1", "a"}), std::nullopt);
}

TEST(GroupCommit, AGroupLeftAloneIsCommittedWithinTheWindow) {
  testing::TempDir dir;
  const std::string store = dir.Sub("store");
  auto db = Database::Open(store, Grouped(20ms));
  db->GetNamespace("USER")->Set("L", Subs{"1"}, "left");
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  std::optional<std::string> seen;
  while (std::chrono::steady_clock::now() < deadline) {
    seen = SeenByAnotherProcess(store, "L", Subs{"1"});
    if (seen == "left") break;
  }
  EXPECT_EQ(seen, "left");
}

TEST(GroupCommit, GroupsFillingASmallMapGrowItWithoutLosingWrites) {
  testing::TempDir dir;
  StoreOptions options = Grouped(std::chrono::minutes(10));
  options.InitialMapSize = 1 << 20;
  auto db = Database::Open(dir.Sub("store"), options);
  Namespace* ns = db->GetNamespace("USER");
  const std::string value(3000, 'g');
  std::vector<std::thread> writers;
  for (int t = 0; t < 3; ++t) {
    writers.emplace_back([&, t] {
      for (int i = 1; i <= 1500; ++i) ns->Set("G", Subs{std::to_string(t), std::to_string(i)}, value);
    });
  }
  for (auto& w : writers) w.join();
  db.reset();
  db = Database::Open(dir.Sub("store"), options);
  ns = db->GetNamespace("USER");
  for (int t = 0; t < 3; ++t) {
    EXPECT_EQ(ns->Order("G", Subs{std::to_string(t), ""}, -1), "1500");
    EXPECT_EQ(ns->Get("G", Subs{std::to_string(t), "777"}), value);
  }
}

}  // namespace
}  // namespace zelvar::storage
