// A writer process is killed with SIGKILL at random points; every write it acknowledged must
// be in the store afterwards, and the store must open cleanly and read back consistently.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include "server/storage/tests/KillDuring.h"
#include "server/storage/tests/TempDir.h"
#include "server/engine/MError.h"
#include "server/storage/Database.h"

namespace zelvar::storage {
namespace {

using Subs = std::vector<std::string>;

constexpr int kWriterThreads = 4;

// The value of ^C(round,thread,i): its length varies so that some need overflow pages.
std::string ValueOf(int round, int thread, int i) {
  std::string v = std::to_string(round) + "/" + std::to_string(thread) + "/" + std::to_string(i) + ":";
  std::size_t length = static_cast<std::size_t>((i * 7919 + thread * 131) % 5000);
  while (v.size() < length) v.push_back(static_cast<char>('a' + (v.size() + static_cast<std::size_t>(i)) % 26));
  return v;
}

Subs Ref(int round, int thread, int i) { return {std::to_string(round), std::to_string(thread), std::to_string(i)}; }

StoreOptions SmallOptions() {
  StoreOptions options;
  options.InitialMapSize = 1 << 20;  // grows several times while being killed
  return options;
}

// Child: writes until killed. Each acknowledgement is one line written with one write(),
// after the call returned: "S t i" for a Set, "K t i" for a Kill of ^C(round,t,i).
[[noreturn]] void RunWriter(const std::string& dir, int round, int ackFd) {
  try {
    auto db = Database::Open(dir, SmallOptions());
    Namespace* ns = db->GetNamespace("USER");
    std::vector<std::thread> threads;
    for (int t = 0; t < kWriterThreads; ++t) {
      threads.emplace_back([=] {
        for (int i = 0;; ++i) {
          Subs ref = Ref(round, t, i);
          ns->Set("C", ref, ValueOf(round, t, i));
          std::string ack = "S " + std::to_string(t) + " " + std::to_string(i) + "\n";
          if (::write(ackFd, ack.data(), ack.size()) < 0) ::_exit(3);
          if (i % 7 == 3) {
            // A counter per thread: the store must hold the last acknowledged count, or
            // one more when the kill came between the commit and the acknowledgement.
            std::string count = ns->Update("N", Subs{std::to_string(round), std::to_string(t)},
                                           [](const std::optional<std::string>& old) {
                                             return std::to_string(old ? std::stol(*old) + 1 : 1);
                                           });
            ack = "U " + std::to_string(t) + " " + count + "\n";
            if (::write(ackFd, ack.data(), ack.size()) < 0) ::_exit(3);
          }
          if (i % 10 == 9) {
            Subs old = Ref(round, t, i - 5);
            ns->Kill("C", old);
            ack = "K " + std::to_string(t) + " " + std::to_string(i - 5) + "\n";
            if (::write(ackFd, ack.data(), ack.size()) < 0) ::_exit(3);
          }
        }
      });
    }
    for (auto& th : threads) th.join();
  } catch (...) {
    ::_exit(2);
  }
  ::_exit(0);
}

struct Acks {
  std::set<std::pair<int, int>> Set;
  std::set<std::pair<int, int>> Killed;
  std::map<int, int> Count;  // thread -> last acknowledged counter value
};

void Parse(const std::string& text, Acks& acks) {
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    char kind;
    int t, i;
    if (std::sscanf(line.c_str(), "%c %d %d", &kind, &t, &i) != 3) continue;
    if (kind == 'U') {
      acks.Count[t] = std::max(acks.Count[t], i);
    } else {
      (kind == 'S' ? acks.Set : acks.Killed).insert({t, i});
    }
  }
}

TEST(CrashSafety, AcknowledgedWritesSurviveKill9AtRandomPoints) {
  testing::TempDir dir;
  const std::string store = dir.Sub("store");
  std::mt19937 rng(20240601);
  std::map<int, Acks> rounds;
  for (int round = 0; round < 6; ++round) {
    const auto run = testing::RunAndKill([&](int ackFd) { RunWriter(store, round, ackFd); },
                                         std::chrono::milliseconds(10 + rng() % 150));
    ASSERT_TRUE(run.Killed) << "the writer stopped by itself with status " << run.Status;
    const std::string& text = run.Acks;
    Parse(text, rounds[round]);
    ASSERT_FALSE(rounds[round].Set.empty()) << "round " << round << " wrote nothing";

    // Reopen after the crash and check every round so far.
    auto db = Database::Open(store, SmallOptions());
    Namespace* ns = db->GetNamespace("USER");
    ASSERT_NE(ns, nullptr);
    for (const auto& [r, acks] : rounds) {
      for (const auto& [t, i] : acks.Set) {
        if (acks.Killed.count({t, i})) continue;
        auto value = ns->Get("C", Ref(r, t, i));
        // Its kill follows the acknowledged Set of i+5; the writer may have died between
        // committing that kill and acknowledging it.
        const bool killMayHaveRun = (i + 5) % 10 == 9 && acks.Set.count({t, i + 5});
        if (!value && killMayHaveRun) continue;
        ASSERT_TRUE(value.has_value()) << "lost ^C(" << r << "," << t << "," << i << ")";
        ASSERT_EQ(*value, ValueOf(r, t, i));
      }
      for (const auto& [t, i] : acks.Killed) {
        ASSERT_EQ(ns->Data("C", Ref(r, t, i)), 0) << "kill of ^C(" << r << "," << t << "," << i << ") undone";
      }
      for (const auto& [t, count] : acks.Count) {
        auto stored = ns->Get("N", Subs{std::to_string(r), std::to_string(t)});
        ASSERT_TRUE(stored.has_value());
        long value = std::stol(*stored);
        ASSERT_TRUE(value == count || value == count + 1) << "counter " << value << " after " << count;
      }
    }
    // Every node that is there, acknowledged or not, holds the value written to it.
    Subs at, next;
    std::size_t nodes = 0;
    while (ns->Query("C", at, 1, next)) {
      ASSERT_EQ(next.size(), 3u);
      int r = std::stoi(next[0]), t = std::stoi(next[1]), i = std::stoi(next[2]);
      ASSERT_EQ(ns->Get("C", next), ValueOf(r, t, i));
      at = next;
      ++nodes;
    }
    std::size_t acked = 0;
    for (const auto& [r, acks] : rounds) {
      for (const auto& [t, i] : acks.Set) {
        const bool killMayHaveRun = (i + 5) % 10 == 9 && acks.Set.count({t, i + 5});
        if (!acks.Killed.count({t, i}) && !killMayHaveRun) ++acked;
      }
    }
    EXPECT_GE(nodes, acked);
    // The store takes writes again after the crash.
    ns->Set("After", Subs{std::to_string(round)}, "ok");
  }
}

// Child: replaces ^R("X") again and again, each time in one batch: a kill, lines that all
// hold the version, and the header "version,lines". Acknowledges "V version" after each.
[[noreturn]] void RunReplacer(const std::string& dir, int ackFd) {
  try {
    auto db = Database::Open(dir, SmallOptions());
    Namespace* ns = db->GetNamespace("USER");
    for (int version = 1;; ++version) {
      WriteBatch batch;
      batch.Kill("R", Subs{"X"});
      int lines = 200 + (version * 37) % 300;
      for (int i = 1; i <= lines; ++i)
        batch.Set("R", Subs{"X", std::to_string(i)}, std::to_string(version) + ":" + ValueOf(version, 0, i));
      batch.Set("R", Subs{"X"}, std::to_string(version) + "," + std::to_string(lines));
      ns->Apply(batch);
      std::string ack = "V " + std::to_string(version) + "\n";
      if (::write(ackFd, ack.data(), ack.size()) < 0) ::_exit(3);
    }
  } catch (...) {
    ::_exit(2);
  }
}

TEST(CrashSafety, AReplaceInOneBatchIsNeverLeftHalfDone) {
  testing::TempDir dir;
  const std::string store = dir.Sub("store");
  std::mt19937 rng(20261215);
  int acked = 0;
  for (int round = 0; round < 6; ++round) {
    // Kill it a random while after its first acknowledgement.
    const auto run = testing::RunAndKill([&](int ackFd) { RunReplacer(store, ackFd); },
                                         std::chrono::milliseconds(5 + rng() % 100));
    ASSERT_TRUE(run.Killed) << "the writer stopped by itself with status " << run.Status;
    const int last = testing::LastVersion(run.Acks);
    ASSERT_GT(last, 0) << "round " << round << " replaced nothing";
    acked = last;

    auto db = Database::Open(store, SmallOptions());
    Namespace* ns = db->GetNamespace("USER");
    auto header = ns->Get("R", Subs{"X"});
    ASSERT_TRUE(header.has_value()) << "the subtree is gone after round " << round;
    int version = 0, lines = 0;
    ASSERT_EQ(std::sscanf(header->c_str(), "%d,%d", &version, &lines), 2) << *header;
    // Each round starts again from version 1: only this round's acknowledgement counts.
    EXPECT_TRUE(version == acked || version == acked + 1) << version << " after " << acked;
    Subs at{"X", ""}, next;
    int seen = 0;
    for (;;) {
      std::string sub = ns->Order("R", at, 1);
      if (sub.empty()) break;
      at.back() = sub;
      ++seen;
      ASSERT_EQ(ns->Get("R", at), std::to_string(version) + ":" + ValueOf(version, 0, std::stoi(sub)))
          << "line " << sub << " of version " << version;
    }
    EXPECT_EQ(seen, lines);
  }
}

// Child with grouped writes: writer threads set ^GC(round,t,1), ^GC(round,t,2), ... and a
// reader thread finds how far each writer got. What leaves the process (each acknowledgement
// "S t i") follows a CommitPending, as the server's replies do; the reader acknowledges what
// it saw of the others' writes.
[[noreturn]] void RunGroupedWriter(const std::string& dir, int round, int ackFd) {
  try {
    StoreOptions options;  // the default size: groups from the first write, and growth under them
    options.GroupCommit = true;
    auto db = Database::Open(dir, options);
    Namespace* ns = db->GetNamespace("USER");
    auto ack = [&](int t, int i) {
      CommitPending();
      std::string line = "S " + std::to_string(t) + " " + std::to_string(i) + "\n";
      if (::write(ackFd, line.data(), line.size()) < 0) ::_exit(3);
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < kWriterThreads - 1; ++t) {
      threads.emplace_back([=] {
        for (int i = 1;; ++i) {
          ns->Set("GC", Ref(round, t, i), ValueOf(round, t, i));
          if (i % 16 == 0) ack(t, i);
        }
      });
    }
    threads.emplace_back([=] {
      for (;;) {
        for (int t = 0; t < kWriterThreads - 1; ++t) {
          std::string last = ns->Order("GC", Subs{std::to_string(round), std::to_string(t), ""}, -1);
          if (!last.empty()) ack(t, std::stoi(last));
        }
      }
    });
    for (auto& th : threads) th.join();
  } catch (...) {
    ::_exit(2);
  }
  ::_exit(0);
}

TEST(CrashSafety, GroupedWritesSeenOutsideSurviveKill9) {
  testing::TempDir dir;
  const std::string store = dir.Sub("store");
  std::mt19937 rng(20261216);
  std::map<int, std::map<int, int>> reached;  // round -> writer -> greatest acknowledged i
  for (int round = 0; round < 6; ++round) {
    const auto run = testing::RunAndKill([&](int ackFd) { RunGroupedWriter(store, round, ackFd); },
                                         std::chrono::milliseconds(10 + rng() % 150));
    ASSERT_TRUE(run.Killed) << "the writer stopped by itself with status " << run.Status;
    Acks acks;
    Parse(run.Acks, acks);
    for (const auto& [t, i] : acks.Set) reached[round][t] = std::max(reached[round][t], i);
    ASSERT_FALSE(reached[round].empty()) << "round " << round << " acknowledged nothing";

    StoreOptions options;
    options.GroupCommit = true;
    auto db = Database::Open(store, options);
    Namespace* ns = db->GetNamespace("USER");
    ASSERT_NE(ns, nullptr);
    for (const auto& [r, writers] : reached) {
      for (const auto& [t, last] : writers) {
        // A writer's writes are committed in order: all of 1..last are there.
        for (int i = 1; i <= last; ++i) {
          auto value = ns->Get("GC", Ref(r, t, i));
          ASSERT_TRUE(value.has_value()) << "lost ^GC(" << r << "," << t << "," << i << ") of " << last;
          ASSERT_EQ(*value, ValueOf(r, t, i));
        }
      }
    }
  }
}

// Child: a bulk load (as zelvar load opens the store) that stores batch after batch of
// routines, each written with ReplaceSubtrees: ^ROUTINE("B<batch>R<k>") gets the header
// "batch,lines" and lines that hold "batch:k:line". Acknowledges "V batch" after each. Once
// the store is open it creates the file opened, so that a reader can wait to open it after.
[[noreturn]] void RunBulkLoader(const std::string& dir, const std::string& opened, int ackFd) {
  try {
    StoreOptions options = SmallOptions();
    options.BulkLoad = true;
    auto db = Database::Open(dir, options);
    Namespace* ns = db->GetNamespace("USER");
    std::ofstream{opened};
    for (int batch = 1;; ++batch) {
      std::vector<SubtreeWrite> writes;
      for (int k = 0; k < 8; ++k) {
        writes.emplace_back("ROUTINE", Subs{"B" + std::to_string(batch) + "R" + std::to_string(k)});
        const int lines = 20 + (batch * 7 + k * 13) % 200;
        writes.back().SetRoot(std::to_string(batch) + "," + std::to_string(lines));
        for (int i = 1; i <= lines; ++i) {
          writes.back().SetChild(std::to_string(i), std::to_string(batch) + ":" + std::to_string(k) + ":" +
                                                        ValueOf(batch, k, i).substr(0, 300));
        }
      }
      ns->ReplaceSubtrees(writes);
      std::string ack = "V " + std::to_string(batch) + "\n";
      if (::write(ackFd, ack.data(), ack.size()) < 0) ::_exit(3);
    }
  } catch (...) {
    ::_exit(2);
  }
}

// "" when every routine of the bulk loader in ns is whole, else what is wrong; counts the
// routines seen.
std::string CheckBulkRoutines(Namespace& ns, int& routines) {
  routines = 0;
  Subs at{""};
  for (;;) {
    const std::string name = ns.Order("ROUTINE", at, 1);
    if (name.empty()) return "";
    at[0] = name;
    ++routines;
    int batch = 0, k = 0, lines = 0;
    const auto header = ns.Get("ROUTINE", at);
    if (!header || std::sscanf(header->c_str(), "%d,%d", &batch, &lines) != 2 ||
        std::sscanf(name.c_str(), "B%*dR%d", &k) != 1)
      return name + ": no header";
    int seen = 0;
    std::string error;
    ns.ReadChildren("ROUTINE", at, "", [&](std::string_view sub, std::string_view value) {
      ++seen;
      const int i = std::atoi(std::string(sub).c_str());
      const std::string expected =
          std::to_string(batch) + ":" + std::to_string(k) + ":" + ValueOf(batch, k, i).substr(0, 300);
      if (error.empty() && value != expected) error = name + ": line " + std::string(sub) + " of another version";
    });
    if (!error.empty()) return error;
    if (seen != lines) return name + ": " + std::to_string(seen) + " lines of " + std::to_string(lines);
  }
}

TEST(CrashSafety, ABulkLoadKilledLeavesEveryRoutineWholeAndKeepsWhatItAcknowledged) {
  // In the first rounds the loader is alone on the store (it writes without the writable
  // map); in the later ones this process opens the store once the loader has, and reads
  // while it writes: either way every routine is seen whole, during the load and after.
  testing::TempDir dir;
  const std::string store = dir.Sub("store");
  const std::string opened = dir.Sub("opened");
  std::mt19937 rng(20261218);
  std::set<std::string> acked;  // each round writes the same routines again from batch 1
  for (int round = 0; round < 4; ++round) {
    std::filesystem::remove(opened);
    std::atomic<bool> stop{false};
    std::string readerError;
    std::thread reader;
    if (round >= 2) {
      reader = std::thread([&] {
        try {
          while (!std::filesystem::exists(opened)) {
            if (stop.load()) return;
            std::this_thread::yield();
          }
          auto db = Database::Open(store);
          int routines = 0;
          while (!stop.load() && readerError.empty()) readerError = CheckBulkRoutines(*db->GetNamespace("USER"), routines);
        } catch (const std::exception& e) {
          readerError = e.what();
        }
      });
    }
    const auto run = testing::RunAndKill([&](int ackFd) { RunBulkLoader(store, opened, ackFd); },
                                         std::chrono::milliseconds(20 + rng() % 150));
    stop = true;
    if (reader.joinable()) reader.join();
    ASSERT_TRUE(run.Killed) << "the loader stopped by itself with status " << run.Status;
    EXPECT_EQ(readerError, "") << "round " << round;
    const int last = testing::LastVersion(run.Acks);
    ASSERT_GT(last, 0) << "round " << round << " stored nothing";
    for (int batch = 1; batch <= last; ++batch)
      for (int k = 0; k < 8; ++k) acked.insert("B" + std::to_string(batch) + "R" + std::to_string(k));

    auto db = Database::Open(store, SmallOptions());
    Namespace* ns = db->GetNamespace("USER");
    int routines = 0;
    EXPECT_EQ(CheckBulkRoutines(*ns, routines), "") << "round " << round;
    for (const std::string& name : acked)
      ASSERT_EQ(ns->Data("ROUTINE", Subs{name}), 11) << "lost acknowledged routine " << name;
    EXPECT_GE(routines, static_cast<int>(acked.size()));
  }
}

// Child with grouped kills: writer thread t sets ^GK(round,t,i) with three children, then
// kills ^GK(round,t,i-1), so that only the newest one or two nodes are left. After each kill
// of a multiple of 8 it acknowledges "K t i-1" following a CommitPending; a reader thread
// acknowledges the kills it saw the others make (every node below the first one left).
[[noreturn]] void RunGroupedKiller(const std::string& dir, int round, int ackFd) {
  try {
    StoreOptions options;
    options.GroupCommit = true;
    auto db = Database::Open(dir, options);
    Namespace* ns = db->GetNamespace("USER");
    auto ack = [&](int t, int i) {
      CommitPending();
      std::string line = "K " + std::to_string(t) + " " + std::to_string(i) + "\n";
      if (::write(ackFd, line.data(), line.size()) < 0) ::_exit(3);
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < kWriterThreads - 1; ++t) {
      threads.emplace_back([=] {
        for (int i = 1;; ++i) {
          Subs node = Ref(round, t, i);
          for (const char* child : {"a", "b", "c"}) {
            Subs sub = node;
            sub.emplace_back(child);
            ns->Set("GK", sub, ValueOf(round, t, i));
          }
          ns->Set("GK", node, std::to_string(i));
          if (i > 1) {
            ns->Kill("GK", Ref(round, t, i - 1));
            if ((i - 1) % 8 == 0) ack(t, i - 1);
          }
        }
      });
    }
    threads.emplace_back([=] {
      for (;;) {
        for (int t = 0; t < kWriterThreads - 1; ++t) {
          std::string first = ns->Order("GK", Subs{std::to_string(round), std::to_string(t), ""}, 1);
          if (!first.empty() && std::stoi(first) > 1) ack(t, std::stoi(first) - 1);
        }
      }
    });
    for (auto& th : threads) th.join();
  } catch (...) {
    ::_exit(2);
  }
  ::_exit(0);
}

TEST(CrashSafety, GroupedKillsSeenOutsideSurviveKill9) {
  testing::TempDir dir;
  const std::string store = dir.Sub("store");
  std::mt19937 rng(20261217);
  std::map<int, std::map<int, int>> killedUpTo;  // round -> writer -> greatest acknowledged kill
  for (int round = 0; round < 6; ++round) {
    const auto run = testing::RunAndKill([&](int ackFd) { RunGroupedKiller(store, round, ackFd); },
                                         std::chrono::milliseconds(10 + rng() % 150));
    ASSERT_TRUE(run.Killed) << "the writer stopped by itself with status " << run.Status;
    Acks acks;
    Parse(run.Acks, acks);
    for (const auto& [t, i] : acks.Killed) killedUpTo[round][t] = std::max(killedUpTo[round][t], i);
    ASSERT_FALSE(killedUpTo[round].empty()) << "round " << round << " acknowledged nothing";

    StoreOptions options;
    options.GroupCommit = true;
    auto db = Database::Open(store, options);
    Namespace* ns = db->GetNamespace("USER");
    ASSERT_NE(ns, nullptr);
    for (const auto& [r, writers] : killedUpTo) {
      for (const auto& [t, last] : writers) {
        // Kills are committed in order: nothing at or below the last acknowledged one is
        // left, and what is left is whole but for the newest node, whose children may
        // have been cut short by the kill.
        const Subs from{std::to_string(r), std::to_string(t), ""};
        const std::string first = ns->Order("GK", from, 1);
        ASSERT_FALSE(first.empty()) << "^GK(" << r << "," << t << ") killed entirely, acknowledged up to " << last;
        ASSERT_GT(std::stoi(first), last) << "kill of ^GK(" << r << "," << t << "," << first << ") undone";
        const std::string newest = ns->Order("GK", Subs{std::to_string(r), std::to_string(t), ""}, -1);
        for (int i = std::stoi(first); i < std::stoi(newest); ++i) {
          ASSERT_EQ(ns->Data("GK", Ref(r, t, i)), 11) << "^GK(" << r << "," << t << "," << i << ") half there";
          ASSERT_EQ(ns->Get("GK", Ref(r, t, i)), std::to_string(i));
        }
      }
    }
  }
}

TEST(CrashSafety, WritesOfAnotherProcessAreSeenAndMoveGenerations) {
  testing::TempDir dir;
  const std::string store = dir.Sub("store");
  auto db = Database::Open(store);
  Namespace* ns = db->GetNamespace("USER");
  ns->Set("ROUTINE", Subs{"A", "1"}, "old");
  ASSERT_EQ(ns->Get("ROUTINE", Subs{"A", "1"}), "old");  // this thread now holds a snapshot
  std::uint64_t before = ns->Generation("ROUTINE");
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    int code = 0;
    try {
      auto other = Database::Open(store);
      other->GetNamespace("USER")->Set("ROUTINE", Subs{"A", "1"}, "new");
      other->CreateNamespace("FROMCHILD");
      other->GetNamespace("FROMCHILD")->Set("X", {}, "1");
    } catch (...) {
      code = 2;
    }
    ::_exit(code);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(ns->Get("ROUTINE", Subs{"A", "1"}), "new");
  EXPECT_NE(ns->Generation("ROUTINE"), before);
  EXPECT_TRUE(db->HasNamespace("FROMCHILD"));
  EXPECT_EQ(db->GetNamespace("FROMCHILD")->Get("X", {}), "1");
  // Own writes after that keep moving it.
  std::uint64_t now = ns->Generation("ROUTINE");
  ns->Set("ROUTINE", Subs{"A", "2"}, "x");
  EXPECT_NE(ns->Generation("ROUTINE"), now);
}

}  // namespace
}  // namespace zelvar::storage
