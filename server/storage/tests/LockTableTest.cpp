/*
 * Tests for LockTable, where a name is a namespace plus a key built with AppendSubscript and each
 * owner is a number. Single-threaded cases probe with a zero timeout to check which names
 * conflict, how repeated acquisitions count and release, and that a multi-name Acquire takes all
 * names or none. Threaded cases show that a waiter blocks until release, that a timeout is kept,
 * and that the callback passed to Acquire can end an unlimited wait. A final stress run checks
 * mutual exclusion among four threads.
 */
#include "server/storage/LockTable.h"

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>

#include "server/storage/KeyCodec.h"
#include "testing/WaitFor.h"

namespace zelvar::storage {
namespace {

using namespace std::chrono_literals;

// Appends the name and then each subscript in order, so Global("USER", "A", {"1", "2"}) holds A,
// 1, 2 in its key.
LockName Global(const std::string& space, const std::string& name, std::vector<std::string> subs = {}) {
  LockName n{space, {}};
  AppendSubscript(n.Key, name);
  for (const auto& s : subs) AppendSubscript(n.Key, s);
  return n;
}

// An empty namespace makes the name local; the cases below show that it never conflicts with a
// global of the same name, including percent names.
LockName Local(const std::string& name, std::vector<std::string> subs = {}) { return Global("", name, subs); }

// One-name Acquire with a zero timeout: true only if the name can be granted at once.
bool TryLock(LockTable& t, LockTable::Owner owner, const LockName& name) {
  LockName names[] = {name};
  return t.Acquire(owner, names, 0ms);
}

TEST(LockTable, NamesConflictWithTheirAncestorsAndDescendantsOnly) {
  struct Case {
    const char* what;
    LockName held;
    LockName wanted;
    bool conflict;
  };
  // Owner 1 holds `held` and owner 2 asks for `wanted`. The "longer number" and "longer string"
  // cases check that "1" is not taken for an ancestor of "10", nor "x" for one of "xy". Percent
  // globals conflict across namespaces, %SYS included.
  const Case cases[] = {
      {"same name", Global("USER", "A"), Global("USER", "A"), true},
      {"descendant of held", Global("USER", "A", {"1"}), Global("USER", "A", {"1", "2"}), true},
      {"ancestor of held", Global("USER", "A", {"1"}), Global("USER", "A"), true},
      {"deep ancestor", Global("USER", "A", {"1", "2", "3"}), Global("USER", "A", {"1"}), true},
      {"sibling", Global("USER", "A", {"1"}), Global("USER", "A", {"2"}), false},
      {"sibling with a longer number", Global("USER", "A", {"1"}), Global("USER", "A", {"10"}), false},
      {"sibling with a longer string", Global("USER", "A", {"x"}), Global("USER", "A", {"xy"}), false},
      {"global with a longer name", Global("USER", "A"), Global("USER", "AB"), false},
      {"local and global", Local("A"), Global("USER", "A"), false},
      {"local and its node", Local("A"), Local("A", {"1"}), true},
      {"other namespace", Global("USER", "A"), Global("SAMPLES", "A"), false},
      {"percent global across namespaces", Global("USER", "%A", {"1"}), Global("SAMPLES", "%A"), true},
      {"percent global from %SYS", Global("%SYS", "%A"), Global("USER", "%A", {"5"}), true},
      {"percent local names stay local", Local("%A"), Global("USER", "%A"), false},
  };
  for (const auto& c : cases) {
    LockTable t;
    ASSERT_TRUE(TryLock(t, 1, c.held)) << c.what;
    EXPECT_EQ(!TryLock(t, 2, c.wanted), c.conflict) << c.what;
    // Drops whatever owner 2 got in the non-conflicting cases, so the next check sees only owner
    // 1's lock.
    t.ReleaseAll(2);
    // An owner never conflicts with itself.
    EXPECT_TRUE(TryLock(t, 1, c.wanted)) << c.what;
  }
}

// An owner's repeated Acquire of one name raises a count on one entry rather than adding entries.
TEST(LockTable, CountsAreIncrementalAndReleasedOneByOne) {
  LockTable t;
  LockName a = Global("USER", "A");
  ASSERT_TRUE(TryLock(t, 1, a));
  ASSERT_TRUE(TryLock(t, 1, a));
  ASSERT_EQ(t.Snapshot().size(), 1u);
  EXPECT_EQ(t.Snapshot()[0].Count, 2);
  EXPECT_EQ(t.Snapshot()[0].HeldBy, 1u);
  // Count goes from 2 to 1; the name stays held.
  t.Release(1, a);
  EXPECT_FALSE(TryLock(t, 2, a));
  t.Release(2, a);  // not held by 2: nothing happens
  EXPECT_FALSE(TryLock(t, 2, a));
  // At count 0 the entry is removed from the table.
  t.Release(1, a);
  EXPECT_TRUE(t.Snapshot().size() == 0);
  EXPECT_TRUE(TryLock(t, 2, a));
  // Releasing a name that nobody holds must not fail.
  t.Release(1, Global("USER", "Never"));
}

TEST(LockTable, AcquiresAllNamesOrNone) {
  LockTable t;
  // Owner 2 holds B(1), a descendant of B, so B is not available.
  ASSERT_TRUE(TryLock(t, 2, Global("USER", "B", {"1"})));
  std::vector<LockName> both = {Global("USER", "A"), Global("USER", "B")};
  EXPECT_FALSE(t.Acquire(1, both, 0ms));
  // The failed Acquire must not have kept A, which owner 3 then takes.
  auto held = t.Snapshot();
  ASSERT_EQ(held.size(), 1u);
  EXPECT_EQ(held[0].HeldBy, 2u);
  EXPECT_TRUE(TryLock(t, 3, Global("USER", "A")));
  t.ReleaseAll(3);
  t.ReleaseAll(2);
  EXPECT_TRUE(t.Acquire(1, both, 0ms));
  EXPECT_EQ(t.Snapshot().size(), 2u);
  // The same name twice counts twice.
  std::vector<LockName> twice = {Global("USER", "C"), Global("USER", "C")};
  // Two entries for C raise its count to 2, so one Release still leaves C held.
  EXPECT_TRUE(t.Acquire(1, twice, 0ms));
  t.Release(1, Global("USER", "C"));
  EXPECT_FALSE(TryLock(t, 2, Global("USER", "C")));
}

TEST(LockTable, ReleaseAllFreesEveryNameOfThatOwnerOnly) {
  LockTable t;
  ASSERT_TRUE(TryLock(t, 1, Global("USER", "A")));
  ASSERT_TRUE(TryLock(t, 1, Global("USER", "A")));
  ASSERT_TRUE(TryLock(t, 1, Local("x")));
  ASSERT_TRUE(TryLock(t, 1, Global("SAMPLES", "Z", {"1"})));
  ASSERT_TRUE(TryLock(t, 2, Global("USER", "B")));
  // Clears owner 1's count-2 entry in one call, along with its local name and its name in another
  // namespace.
  t.ReleaseAll(1);
  auto held = t.Snapshot();
  ASSERT_EQ(held.size(), 1u);
  EXPECT_EQ(held[0].HeldBy, 2u);
  EXPECT_TRUE(TryLock(t, 3, Global("USER", "A")));
  EXPECT_TRUE(TryLock(t, 3, Local("x")));
  // An owner that holds nothing is a no-op.
  t.ReleaseAll(99);
}

TEST(LockTable, TimesOutWhenTheNameStaysTaken) {
  LockTable t;
  ASSERT_TRUE(TryLock(t, 1, Global("USER", "A")));
  std::vector<LockName> wanted = {Global("USER", "A", {"1"})};
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(t.Acquire(2, wanted, 150ms));
  auto waited = std::chrono::steady_clock::now() - start;
  // The upper bound only catches a wait that never ends.
  EXPECT_GE(waited, 150ms);
  EXPECT_LT(waited, 10s);
}

TEST(LockTable, AWaiterGetsTheNameWhenItIsReleased) {
  LockTable t;
  ASSERT_TRUE(TryLock(t, 1, Global("USER", "A")));
  std::atomic<int> result{-1};
  std::atomic<int> rounds{0};
  std::thread waiter([&] {
    std::vector<LockName> wanted = {Global("USER", "A", {"7"})};
    // Called after each round of waiting: proof that the waiter found the name taken.
    result = t.Acquire(2, wanted, -1ms, [&] { return ++rounds, false; }) ? 1 : 0;
  });
  // Until rounds > 0 the waiter may not have reached the wait yet; afterwards the release below
  // must wake it.
  ASSERT_TRUE(orvane::testing::WaitFor([&] { return rounds.load() > 0; }));
  EXPECT_EQ(result.load(), -1);
  t.ReleaseAll(1);
  waiter.join();
  EXPECT_EQ(result.load(), 1);
  // Owner 2 now holds A(7), which blocks its ancestor A for owner 1.
  EXPECT_FALSE(TryLock(t, 1, Global("USER", "A")));
}

TEST(LockTable, AnInterruptEndsAWaitWithoutLimit) {
  // No limit, and limits too large to add to the clock.
  for (auto timeout : {-1ms, std::chrono::milliseconds::max(), std::chrono::milliseconds(std::int64_t{1} << 62)}) {
    LockTable t;
    ASSERT_TRUE(TryLock(t, 1, Global("USER", "A")));
    std::atomic<bool> stop{false};
    std::atomic<int> rounds{0};
    // The interrupt comes while the other thread is known to be waiting.
    std::thread later([&] {
      orvane::testing::WaitFor([&] { return rounds.load() > 0; });
      stop = true;
    });
    std::vector<LockName> wanted = {Global("USER", "A")};
    auto start = std::chrono::steady_clock::now();
    // The callback starts returning true once `stop` is set, which makes Acquire give up and
    // return false.
    EXPECT_FALSE(t.Acquire(2, wanted, timeout, [&] { return ++rounds, stop.load(); }));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
    later.join();
    // The interrupted wait leaves only owner 1's lock.
    EXPECT_EQ(t.Snapshot().size(), 1u);
  }
}

TEST(LockTable, ThreadsNeverHoldConflictingNamesAtOnce) {
  // Each job locks a random parent or child of ^R and checks that nobody else is inside
  // a conflicting name while it holds it.
  LockTable t;
  constexpr int kJobs = 4;
  // One counter per child subscript 0..3 of R; a value above 1, or any value while the parent is
  // held, means two owners were inside conflicting names.
  std::atomic<int> inside[4] = {};  // per child 0..3
  std::atomic<int> parentInside{0};
  std::atomic<bool> failed{false};
  std::vector<std::thread> jobs;
  for (int j = 0; j < kJobs; ++j) {
    jobs.emplace_back([&, j] {
      std::mt19937 rng(static_cast<unsigned>(j));
      for (int i = 0; i < 300; ++i) {
        int pick = static_cast<int>(rng() % 5);  // 4 = the parent
        std::vector<LockName> names;
        names.push_back(pick == 4 ? Global("USER", "R") : Global("USER", "R", {std::to_string(pick)}));
        // Each job's local name is its own, so it adds a second name to Acquire without adding
        // contention.
        if (rng() % 2) names.push_back(Local("L" + std::to_string(j)));  // never contended
        ASSERT_TRUE(t.Acquire(static_cast<LockTable::Owner>(j + 1), names, -1ms));
        if (pick == 4) {
          // R conflicts with every child, so no parent holder and no child holder may be inside.
          if (parentInside.fetch_add(1) != 0) failed = true;
          for (auto& c : inside)
            if (c.load() != 0) failed = true;
          parentInside.fetch_sub(1);
        } else {
          // A child conflicts with itself and with R, but not with its siblings.
          if (inside[pick].fetch_add(1) != 0 || parentInside.load() != 0) failed = true;
          inside[pick].fetch_sub(1);
        }
        t.ReleaseAll(static_cast<LockTable::Owner>(j + 1));
      }
    });
  }
  for (auto& job : jobs) job.join();
  EXPECT_FALSE(failed);
  // Each job released everything it took, so no entry may be left.
  EXPECT_TRUE(t.Snapshot().empty());
}

}  // namespace
}  // namespace zelvar::storage
