/*
 * Exercises a store that keeps M globals in per-namespace trees and checks each observable
 * behaviour: values, $DATA, $ORDER and $QUERY walks, kills, atomic updates, merges, batches, write
 * generations and listings of global names. The DatabaseTest fixture opens a store in a temporary
 * directory before each test and can close and reopen it to prove that writes persisted. Its walk
 * helpers repeat one navigation call from the previous answer until it reports the end, and many
 * tests compare such walks with a second way of reaching the same nodes. Derived fixtures change
 * only the options passed to Database::Open, to reach map growth, idle snapshot release and
 * reader-slot limits. Several tests run threads, and one runs a forked process, against the same
 * store directory.
 */
#include "server/storage/Database.h"

#include <gtest/gtest.h>
#include <lmdb.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <random>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "server/engine/MError.h"
#include "server/engine/tests/ErrorCode.h"
#include "server/storage/KeyCodec.h"
#include "server/storage/tests/TempDir.h"

namespace zelvar::storage {
namespace {

using zelvar::testing::ErrorCode;

using Subs = std::vector<std::string>;

// The interface with vectors, so that tests can write subscripts as braced lists.
struct Space {
  // Holds a pointer from Database::GetNamespace without owning it. The fixture clears its own such
  // pointer before replacing FDb, so a Space made before Reopen should not be used after it.
  Namespace* N;
  // Each forwarder passes the braced vector to the Namespace call of the same name unchanged. Get
  // yields nullopt for a node without a value.
  std::optional<std::string> Get(std::string_view g, const Subs& s) { return N->Get(g, s); }
  void Set(std::string_view g, const Subs& s, std::string_view v) { N->Set(g, s, v); }
  void Kill(std::string_view g, const Subs& s) { N->Kill(g, s); }
  int Data(std::string_view g, const Subs& s) { return N->Data(g, s); }
  std::string Order(std::string_view g, const Subs& s, int dir) { return N->Order(g, s, dir); }
  // Writes the found node's full subscript list into next and returns false when there is none;
  // WalkQuery and several tests rely on that contract.
  bool Query(std::string_view g, const Subs& s, int dir, Subs& next) { return N->Query(g, s, dir, next); }
  std::string Update(std::string_view g, const Subs& s,
                     const std::function<std::string(const std::optional<std::string>&)>& fn) {
    return N->Update(g, s, fn);
  }
  void Merge(std::string_view dg, const Subs& ds, std::string_view sg, const Subs& ss) { N->Merge(dg, ds, sg, ss); }
  std::string NextGlobal(std::string_view name, int dir) { return N->NextGlobal(name, dir); }
  std::uint64_t Generation(std::string_view g) { return N->Generation(g); }
};

class DatabaseTest : public ::testing::Test {
 protected:
  // Every test starts with an open store and FUser pointing at USER, because gtest makes a new
  // fixture and a new FDir for each test.
  void SetUp() override { Reopen(); }

  // Closes the store and opens it again in the same directory, so a test can check what survived.
  // FUser is cleared before FDb is reset so that no pointer into the old Database outlives it. The
  // ASSERT only returns from Reopen, not from the calling test.
  void Reopen() {
    FUser = nullptr;
    FDb.reset();
    // Options() is virtual, so a derived fixture's settings apply to this open and to every
    // Reopen.
    FDb = Database::Open(FDir.Sub("store"), Options());
    FUser = FDb->GetNamespace("USER");
    ASSERT_NE(FUser, nullptr);
  }

  // Derived fixtures override this and start from Base(), so the group-commit switch stays on for
  // them as well.
  virtual StoreOptions Options() { return Base(); }
  // The same cases run once more with writes grouped (zelvar_storage_group_tests).
  static StoreOptions Base() {
    StoreOptions options;
#ifdef ZELVAR_GROUP_COMMIT_TESTS
    options.GroupCommit = true;
#endif
    return options;
  }

  // These helpers take Subs by value so that tests can pass braced lists of strings directly.
  void Set(const std::string& g, Subs subs, const std::string& v) { FUser->Set(g, subs, v); }
  std::optional<std::string> Get(const std::string& g, Subs subs) { return FUser->Get(g, subs); }
  std::string Order(const std::string& g, Subs subs, int dir = 1) { return FUser->Order(g, subs, dir); }

  // Every subscript at one level in the order $ORDER visits them.
  Subs WalkOrder(Namespace* ns, const std::string& g, Subs parent, int dir) {
    Subs seen;
    Subs subs = parent;
    subs.push_back("");
    for (;;) {
      std::string next = ns->Order(g, subs, dir);
      if (next.empty()) break;
      seen.push_back(next);
      subs.back() = next;
      if (seen.size() > 100000) break;
    }
    return seen;
  }

  // Going forward the walk starts from the root, the empty subscript list. Going backward it
  // starts from {""}, the position after the last top-level subscript. Each node found becomes the
  // next start, so the result is every node with data, in walk order.
  std::vector<Subs> WalkQuery(Namespace* ns, const std::string& g, int dir) {
    std::vector<Subs> seen;
    Subs at;
    if (dir == -1) at.push_back("");
    Subs next;
    while (ns->Query(g, at, dir, next)) {
      seen.push_back(next);
      at = next;
      if (seen.size() > 100000) break;
    }
    return seen;
  }

  Space U() { return Space{FUser}; }
  // Looks the namespace up by name on every call, so the Space reflects whatever the current FDb
  // holds.
  Space Ns(const char* name) { return Space{FDb->GetNamespace(name)}; }

  // Members are destroyed in reverse order of declaration, so FUser and FDb go before FDir. The
  // Database is therefore closed before the temporary directory object is destroyed.
  testing::TempDir FDir;
  std::unique_ptr<Database> FDb;
  Namespace* FUser = nullptr;
};

// A new store lists %SYS first and the other namespaces after it in byte order. Lookups ignore
// letter case, and the canonical name is kept in upper case.
TEST_F(DatabaseTest, NewStoreHasSysAndUserAndCreatesNamespaces) {
  EXPECT_EQ(FDb->Namespaces(), (Subs{"%SYS", "USER"}));
  EXPECT_TRUE(FDb->HasNamespace("USER"));
  EXPECT_TRUE(FDb->HasNamespace("user"));
  EXPECT_FALSE(FDb->HasNamespace("SAMPLES"));
  EXPECT_EQ(FDb->GetNamespace("SAMPLES"), nullptr);
  EXPECT_EQ(FDb->GetNamespace(""), nullptr);
  FDb->CreateNamespace("samples");
  FDb->CreateNamespace("SAMPLES");  // already there: nothing happens
  FDb->CreateNamespace("%ALL");
  EXPECT_EQ(FDb->Namespaces(), (Subs{"%SYS", "%ALL", "SAMPLES", "USER"}));
  ASSERT_NE(FDb->GetNamespace("Samples"), nullptr);
  EXPECT_EQ(FDb->GetNamespace("Samples")->Name(), "SAMPLES");
  EXPECT_EQ(FDb->GetNamespace("user"), FUser);
  // Empty names, names that start with a digit, and names with a space, period, caret or control
  // byte are all refused with NAMESPACE.
  for (const char* bad : {"", "1ABC", "A B", "A.B", "^A", "A\x01"}) {
    EXPECT_EQ(ErrorCode([&] { FDb->CreateNamespace(bad); }), "NAMESPACE") << bad;
  }
  // The write followed by Reopen shows that both the created namespaces and their data persist.
  Ns("SAMPLES").Set("X", {}, "1");
  Reopen();
  EXPECT_EQ(FDb->Namespaces(), (Subs{"%SYS", "%ALL", "SAMPLES", "USER"}));
  EXPECT_EQ(Ns("SAMPLES").Get("X", {}), "1");
}

// Values must round-trip every byte value from 0 to 255, and also an empty value and a value of
// exactly kMaxString bytes.
TEST_F(DatabaseTest, SetGetKillAndValues) {
  std::string allBytes;
  for (int c = 0; c < 256; ++c) allBytes.push_back(static_cast<char>(c));
  struct Case {
    std::string global;
    Subs subs;
    std::string value;
  };
  // The subscripts include a NUL byte, a negative decimal and the string "01", which must not be
  // treated as the number 1.
  const Case cases[] = {
      {"A", {}, "root"},
      {"A", {"1"}, "one"},
      {"A", {"1", "2"}, "one-two"},
      {"A", {"-1.5"}, "negative"},
      {"A", {"x y"}, allBytes},
      {"A", {std::string(1, '\0')}, "nul subscript"},
      {"A", {"01"}, "string 01"},
      {"B", {"1"}, ""},
      {"%Z", {"a"}, "percent"},
      {"Sample.PersonD", {"7"}, "dotted"},
      {"A", {"big"}, std::string(kMaxString, 'v')},
  };
  for (const auto& c : cases) Set(c.global, c.subs, c.value);
  for (const auto& c : cases) EXPECT_EQ(Get(c.global, c.subs), c.value) << c.global;
  // A node that was never set, including one with an empty subscript, reads as nullopt. Setting an
  // empty subscript throws SUBSCRIPT instead.
  EXPECT_EQ(Get("A", {"2"}), std::nullopt);
  EXPECT_EQ(Get("A", {"1", "3"}), std::nullopt);
  EXPECT_EQ(Get("A", {""}), std::nullopt);
  EXPECT_EQ(Get("C", {}), std::nullopt);
  // "1" and "01" are different subscripts; 1 and 1.0 cannot both exist (1.0 is not canonic).
  EXPECT_EQ(Get("A", {"1"}), "one");
  Set("A", {"1"}, "again");
  EXPECT_EQ(Get("A", {"1"}), "again");
  // After reopening, the binary value and the maximum-length value come back intact.
  Reopen();
  EXPECT_EQ(Get("A", {"x y"}), allBytes);
  EXPECT_EQ(Get("A", {"big"})->size(), kMaxString);
}

TEST_F(DatabaseTest, RefusesBadReferencesAndValuesWithMErrors) {
  std::string longSub(600, 'x');
  std::string justFits(500, 'y');  // name + subscript stay within the 511-byte key limit
  struct Case {
    const char* what;
    std::function<void()> fn;
    const char* code;
  };
  Subs emptySub{""};
  Subs inner{"", "1"};
  // A single subscript of 600 bytes overflows the key limit no matter which call carries it.
  Subs tooLong{longSub};
  // Each case is run alone and must fail with its own M error code. Empty subscripts are refused
  // only where something would be written: Set, Update and the Merge target.
  const Case cases[] = {
      {"value too long", [&] { Set("A", {"1"}, std::string(kMaxString + 1, 'v')); }, "MAXSTRING"},
      {"empty subscript set", [&] { Set("A", emptySub, "v"); }, "SUBSCRIPT"},
      {"empty inner subscript set", [&] { Set("A", inner, "v"); }, "SUBSCRIPT"},
      {"key too long set", [&] { Set("A", tooLong, "v"); }, "SUBSCRIPT"},
      {"key too long get", [&] { Get("A", tooLong); }, "SUBSCRIPT"},
      {"key too long data", [&] { U().Data("A", tooLong); }, "SUBSCRIPT"},
      {"key too long order", [&] { Order("A", tooLong); }, "SUBSCRIPT"},
      {"key too long kill", [&] { U().Kill("A", tooLong); }, "SUBSCRIPT"},
      {"key too long query", [&] { Subs n; U().Query("A", tooLong, 1, n); }, "SUBSCRIPT"},
      {"many subscripts", [&] { Set("A", Subs(200, "123"), "v"); }, "SUBSCRIPT"},
      {"empty update target", [&] { U().Update("A", emptySub, [](const auto&) { return std::string("1"); }); }, "SUBSCRIPT"},
      {"empty merge target", [&] { U().Merge("A", emptySub, "B", {}); }, "SUBSCRIPT"},
      {"no global name", [&] { Set("", {"1"}, "v"); }, "SYNTAX"},
      {"bad global name", [&] { Set("1A", {}, "v"); }, "SYNTAX"},
      {"global name with space", [&] { Get("A B", {}); }, "SYNTAX"},
      {"global name with caret", [&] { Get("^A", {}); }, "SYNTAX"},
      {"global name ending in a period", [&] { Get("A.", {}); }, "SYNTAX"},
      {"order without subscripts", [&] { U().Order("A", {}, 1); }, "FUNCTION"},
      {"order direction 2", [&] { Order("A", {""}, 2); }, "FUNCTION"},
      {"query direction 0", [&] { Subs n; U().Query("A", {}, 0, n); }, "FUNCTION"},
      {"next global direction 0", [&] { U().NextGlobal("", 0); }, "FUNCTION"},
  };
  // c.what is printed with a failing case so that the failing reference can be identified.
  for (const auto& c : cases) EXPECT_EQ(ErrorCode(c.fn), c.code) << c.what;
  // Nothing of the refused writes is there, and a key just under the limit works.
  EXPECT_EQ(U().Data("A", {}), 0);
  Set("A", {justFits}, "fits");
  EXPECT_EQ(Get("A", {justFits}), "fits");
}

// $DATA gives 1 for a value only, 10 for descendants only, 11 for both and 0 for nothing.
TEST_F(DatabaseTest, DataTellsNodesAndDescendantsApart) {
  Set("D", {"1"}, "x");                 // data only
  Set("D", {"2", "1"}, "x");            // descendants only
  Set("D", {"3"}, "x");                 // both
  Set("D", {"3", "a", "b"}, "x");
  Set("D", {"10"}, "x");                // a sibling whose key starts like "1"'s does not count
  Set("E", {"A"}, "x");
  // ^E("AB",1) beside ^E("A") checks that a subscript which begins like its neighbour is not
  // counted as the neighbour's descendant.
  Set("E", {"AB", "1"}, "x");
  struct Case {
    const char* global;
    Subs subs;
    int data;
  };
  const Case cases[] = {
      {"D", {}, 10},         {"D", {"1"}, 1},        {"D", {"2"}, 10},  {"D", {"2", "1"}, 1},
      {"D", {"3"}, 11},      {"D", {"3", "a"}, 10},  {"D", {"4"}, 0},   {"D", {"1", "1"}, 0},
      {"D", {"0"}, 0},       {"D", {"10"}, 1},       {"E", {"A"}, 1},   {"E", {"AB"}, 10},
      {"D", {""}, 0},        {"Q", {}, 0},           {"E", {}, 10},
  };
  // The case list covers missing nodes below an existing one, {"1","1"}, the empty subscript, and
  // a global that does not exist.
  for (const auto& c : cases) EXPECT_EQ(U().Data(c.global, c.subs), c.data) << c.global << "(" << c.subs.size() << ")";
  // Giving the root a value changes ^D's $DATA from 10 to 11 without touching its descendants.
  Set("D", {}, "root");
  EXPECT_EQ(U().Data("D", {}), 11);
}

// The expected collation places canonic numbers first, in numeric order, and then everything else
// as strings in byte order. "-0", "01", "1.0" and "-" sort among the strings, and so does the
// thirty-digit numeral.
TEST_F(DatabaseTest, OrderWalksEachLevelInCollationOrderBothWays) {
  const Subs level = {"-100", "-1.5", "-1", "-.25", "0", ".001", ".5", "1", "1.5", "2", "10", "100",
                      std::string(1, '\0'), " ", "-", "-0", "01", "1.0",
                      "123456789012345678901234567890", "A", "AB", "B", "a", "\xFF"};
  // A fixed seed keeps the shuffle the same on every run while making the insertion order differ
  // from the collation order.
  std::mt19937 rng(5);
  Subs shuffled = level;
  std::shuffle(shuffled.begin(), shuffled.end(), rng);
  for (const auto& s : shuffled) Set("O", {s}, "v" + s);
  // Children must be skipped, parents without data must be visited.
  Set("O", {"1", "x"}, "child");
  Set("O", {"2", "x", "y"}, "grandchild");
  Set("O", {"-1", "5"}, "child");
  Set("O", {"nodata", "1"}, "child");
  Set("O", {}, "root");
  Set("Oa", {"0"}, "next global");
  Subs expected = level;
  expected.insert(expected.end() - 1, "nodata");  // between "a" and "\xFF"
  // "nodata" has only a child, yet the walk must list it. The children of "1", "2" and "-1" must
  // not appear at the top level.
  EXPECT_EQ(WalkOrder(FUser, "O", {}, 1), expected);
  Subs backwards(expected.rbegin(), expected.rend());
  EXPECT_EQ(WalkOrder(FUser, "O", {}, -1), backwards);
  // Only "x" appears under ^O(2). The grandchild "y" appears only when the walk goes one level
  // deeper, under {"2","x"}.
  EXPECT_EQ(WalkOrder(FUser, "O", {"2"}, 1), Subs{"x"});
  EXPECT_EQ(WalkOrder(FUser, "O", {"2", "x"}, -1), Subs{"y"});
  EXPECT_EQ(WalkOrder(FUser, "O", {"3"}, 1), Subs{});
  EXPECT_EQ(WalkOrder(FUser, "Nothing", {}, 1), Subs{});
  // From a subscript that is not there.
  EXPECT_EQ(Order("O", {"1.7"}), "2");
  EXPECT_EQ(Order("O", {"1.7"}, -1), "1.5");
  EXPECT_EQ(Order("O", {"AA"}), "AB");
  EXPECT_EQ(Order("O", {"\xFF"}), "");
  EXPECT_EQ(Order("O", {"-100"}, -1), "");
  EXPECT_EQ(Order("O", {"-1000"}), "-100");
  // At a level holding a single child, starting from "" finds that child in both directions.
  EXPECT_EQ(Order("O", {"1", ""}), "x");
  EXPECT_EQ(Order("O", {"1", ""}, -1), "x");
  EXPECT_EQ(Order("O", {"1", "x"}), "");
  // The global "Oa" begins with "O", and its own node is found without any of ^O's nodes leaking
  // into its walk.
  EXPECT_EQ(Order("Oa", {""}, -1), "0");
}

// Walks that take turns (two globals, two levels, two namespaces, both directions) and
// writes between their steps: each step answers from its own start, whatever ran before.
TEST_F(DatabaseTest, OrderStepsTakingTurnsWithWritesBetweenThem) {
  FDb->CreateNamespace("OTHER");
  Space u{FUser}, o{FDb->GetNamespace("OTHER")};
  for (const char* s : {"1", "2", "3", "10", "x"}) {
    u.Set("T", {s}, "u");
    u.Set("T", {"2", s}, "u2");
    u.Set("U", {s, "c"}, "u");
    o.Set("T", {s}, "o");
  }
  // OTHER's ^T now lacks 2, so step three in OTHER has to jump from 1 to 3.
  o.Kill("T", {"2"});
  // Because %T is a % global, this write through OTHER is what u also sees in the %T steps below.
  o.Set("%T", {"5"}, "sys");
  struct Step {
    Space* S;
    const char* Global;
    Subs From;
    int Dir;
    const char* Want;
    std::function<void()> Then;  // a write after the step
  };
  // The steps run in order. The Kill of ^T(3) after step six changes the answer for the same start
  // in step seven from 3 to 2. The Set of 2.5 after step eight makes step nine return 2.5 where
  // step eight returned 10.
  const std::vector<Step> steps = {
      {&u, "T", {"1"}, 1, "2", nullptr},
      {&o, "T", {"2"}, 1, "3", nullptr},       // same subscript, other namespace
      {&o, "T", {"1"}, 1, "3", nullptr},       // where the other namespace has no 2
      {&u, "T", {"2", "2"}, 1, "3", nullptr},  // same subscript a level down
      {&u, "U", {"3"}, 1, "10", nullptr},      // same subscript, other global
      {&u, "T", {"10"}, -1, "3", [&] { u.Kill("T", {"3"}); }},
      {&u, "T", {"10"}, -1, "2", nullptr},
      {&u, "T", {"2"}, 1, "10", [&] { u.Set("T", {"2.5"}, "new"); }},
      {&u, "T", {"2"}, 1, "2.5", nullptr},
      {&u, "T", {"x"}, 1, "", nullptr},
      {&u, "%T", {"x"}, -1, "5", nullptr},
      {&o, "%T", {"5"}, 1, "", nullptr},
      {&u, "T", {"5"}, -1, "2.5", nullptr},
  };
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const Step& st = steps[i];
    EXPECT_EQ(st.S->Order(st.Global, st.From, st.Dir), st.Want) << "step " << i;
    // The write runs only after this step's check, so the effect shows up in the next step.
    if (st.Then) st.Then();
  }
}

// Trace of the walk: at 2 it adds 3 and kills 2, so the next Order from "2" returns 3. At 3 it
// kills 3 and moves on to 4, and so on. 100 adds no 101, because n < 100 fails.
TEST_F(DatabaseTest, OrderWalksInterleavedWithWritesSeeEachWrite) {
  for (int i = 1; i <= 50; ++i) Set("W", {std::to_string(i * 2)}, "v");
  // A walk that inserts odd siblings ahead of itself and deletes those behind it.
  std::string at;
  Subs seen;
  for (;;) {
    // at starts empty, so the first call returns the first subscript. After that each call starts
    // from a subscript that has just been killed.
    at = Order("W", {at});
    if (at.empty()) break;
    seen.push_back(at);
    int n = std::stoi(at);
    if (n % 2 == 0 && n < 100) Set("W", {std::to_string(n + 1)}, "odd");
    U().Kill("W", {at});
  }
  // 99 visits: the 50 even numbers from 2 to 100 and the 49 odd numbers from 3 to 99. Everything
  // was killed along the way, so $DATA of ^W is 0.
  EXPECT_EQ(seen.size(), 99u);
  EXPECT_EQ(U().Data("W", {}), 0);
}

// Sets in key order at the end of the key space append; sets below the end, kills of the
// last keys and keys another process wrote beyond the end must not confuse that.
TEST_F(DatabaseTest, SetsAtTheEndAppendAndEverythingElseStillLandsInPlace) {
  // The map orders keys as strings, so the expected walk order is rebuilt numerically below.
  std::map<std::string, std::string> model;  // subscript text -> value, for ^Z(n) only
  auto set = [&](int n, const std::string& v) {
    Set("Z", {std::to_string(n)}, v);
    model[std::to_string(n)] = v;
  };
  for (int i = 1; i <= 3000; ++i) set(i * 10, "a" + std::to_string(i));  // enough for splits
  // Keys such as 15, 85 and 155 (i*10+5 for i = 1, 8, 15, ...) land between keys that already
  // exist, not at the end.
  for (int i = 1; i <= 3000; i += 7) set(i * 10 + 5, "m");                // below the end
  set(29995, "m2");
  for (int i = 2990; i <= 3000; ++i) {  // the last keys go; the next set is below the old end
    U().Kill("Z", {std::to_string(i * 10)});
    model.erase(std::to_string(i * 10));
  }
  set(29897, "after kill");
  set(40000, "beyond");
  set(30000, "between");
  // Another process appends beyond what this one last saw.
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  // The child leaves through _exit, which skips atexit handlers and static destructors, so the
  // copies of gtest state and FDb it inherited are never torn down there.
  if (pid == 0) {
    int code = 0;
    try {
      auto other = Database::Open(FDir.Sub("store"), Options());
      Namespace* user = other->GetNamespace("USER");
      for (int i = 0; i < 20; ++i) user->Set("Z", Subs{std::to_string(90000 + i)}, "other");
    } catch (...) {
      code = 1;
    }
    ::_exit(code);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // The child's keys go into the model only after the child is known to have succeeded.
  for (int i = 0; i < 20; ++i) model[std::to_string(90000 + i)] = "other";
  set(50000, "under the other's keys");
  set(95000, "beyond the other's keys");
  set(95001, "and on");
  // The store holds exactly the model, in collation order.
  Subs walk = WalkOrder(FUser, "Z", {}, 1);
  Subs expected;
  std::vector<std::pair<long, std::string>> sorted;
  // Every subscript here is a canonic integer, so sorting by numeric value gives the collation
  // order.
  for (const auto& [k, v] : model) sorted.emplace_back(std::stol(k), k);
  std::sort(sorted.begin(), sorted.end());
  for (const auto& [n, k] : sorted) expected.push_back(k);
  ASSERT_EQ(walk, expected);
  // The values are checked as well as the order, so an append that put the right key in the wrong
  // place would fail here.
  for (const auto& [k, v] : model) ASSERT_EQ(Get("Z", {k}), v) << k;
}

// ^Q(2) has no value, so only ^Q(2,"x") may be returned for it. The root's value is never a $QUERY
// result.
TEST_F(DatabaseTest, QueryVisitsEveryNodeWithDataInDepthFirstOrder) {
  const std::vector<Subs> nodes = {
      {"-1"}, {"0"}, {"1"}, {"1", "1"}, {"1", "1", "1"}, {"1", "2"}, {"1", "A"}, {"2", "x"},
      {"10"}, {"A"}, {"A", "-5"}, {"AB"}, {std::string("\x00", 1)}, {"\xFF", "\xFF", "\xFF"},
  };
  std::mt19937 rng(9);
  std::vector<Subs> shuffled = nodes;
  std::shuffle(shuffled.begin(), shuffled.end(), rng);
  for (const auto& n : shuffled) Set("Q", n, "v");
  Set("Q", {}, "root is never a result");
  Set("R", {"1"}, "another global");
  std::vector<Subs> sorted = nodes;
  // The expected order is byte order of the encoded keys built with AppendSubscript, which these
  // tests take to be depth-first collation order.
  std::sort(sorted.begin(), sorted.end(), [](const Subs& a, const Subs& b) {
    std::string ka, kb;
    for (const auto& s : a) AppendSubscript(ka, s);
    for (const auto& s : b) AppendSubscript(kb, s);
    return ka < kb;
  });
  EXPECT_EQ(WalkQuery(FUser, "Q", 1), sorted);
  std::vector<Subs> backwards(sorted.rbegin(), sorted.rend());
  EXPECT_EQ(WalkQuery(FUser, "Q", -1), backwards);
  Subs next;
  ASSERT_TRUE(U().Query("Q", {"1", "1"}, 1, next));  // from a node: its first descendant
  EXPECT_EQ(next, (Subs{"1", "1", "1"}));
  // ^Q(1,5) does not exist. Forward the walk finds the next sibling, "A", and backward it finds
  // ^Q(1,2), because 5 collates after 2.
  ASSERT_TRUE(U().Query("Q", {"1", "5"}, 1, next));  // from where there is nothing
  EXPECT_EQ(next, (Subs{"1", "A"}));
  ASSERT_TRUE(U().Query("Q", {"1", "5"}, -1, next));
  EXPECT_EQ(next, (Subs{"1", "2"}));
  ASSERT_TRUE(U().Query("Q", {"2"}, -1, next));  // an ancestor with data comes before
  EXPECT_EQ(next, (Subs{"1", "A"}));
  ASSERT_TRUE(U().Query("Q", {"1", ""}, -1, next));  // from the end of ^Q(1,*)
  EXPECT_EQ(next, (Subs{"1", "A"}));
  // Going backward from the first node with data, or from the root, finds nothing. Going forward
  // from the last node also finds nothing.
  EXPECT_FALSE(U().Query("Q", {"-1"}, -1, next));
  EXPECT_FALSE(U().Query("Q", {}, -1, next));
  EXPECT_FALSE(U().Query("Q", {"\xFF", "\xFF", "\xFF"}, 1, next));
  EXPECT_FALSE(U().Query("Nothing", {}, 1, next));
}

TEST_F(DatabaseTest, KillRemovesExactlyTheSubtree) {
  const std::vector<std::pair<std::string, Subs>> all = {
      {"K", {}}, {"K", {"1"}}, {"K", {"1", "1"}}, {"K", {"1", "2", "3"}}, {"K", {"10"}},
      {"K", {"1.5"}}, {"K", {"A"}}, {"K", {"AB"}}, {"K", {"A", "x"}}, {"KA", {"1"}}, {"Ka", {}},
  };
  // Every case starts from the full set of nodes, so what a case removes is measured against the
  // same starting state.
  auto reset = [&] {
    for (const auto& [g, s] : all) Set(g, s, "v");
  };
  struct Case {
    std::string global;
    Subs kill;
    std::vector<std::pair<std::string, Subs>> gone;
  };
  // Killing ^K(1) keeps ^K(10) and ^K(1.5), and killing ^K("AB") keeps ^K("A"). Killing the root
  // keeps the other globals ^KA and ^Ka.
  const Case cases[] = {
      {"K", {"1"}, {{"K", {"1"}}, {"K", {"1", "1"}}, {"K", {"1", "2", "3"}}}},
      {"K", {"A"}, {{"K", {"A"}}, {"K", {"A", "x"}}}},
      {"K", {"1", "2"}, {{"K", {"1", "2", "3"}}}},
      {"K", {"nothing"}, {}},
      {"K", {"AB"}, {{"K", {"AB"}}}},
      {"K", {}, {{"K", {}}, {"K", {"1"}}, {"K", {"1", "1"}}, {"K", {"1", "2", "3"}}, {"K", {"10"}},
                 {"K", {"1.5"}}, {"K", {"A"}}, {"K", {"AB"}}, {"K", {"A", "x"}}}},
  };
  for (const auto& c : cases) {
    reset();
    U().Kill(c.global, c.kill);
    for (const auto& [g, s] : all) {
      // Each surviving node must still read back, and each node in the case's gone list must read
      // as missing.
      bool gone = std::find(c.gone.begin(), c.gone.end(), std::make_pair(g, s)) != c.gone.end();
      EXPECT_EQ(Get(g, s).has_value(), !gone) << "kill " << c.global << "(" << (c.kill.empty() ? "" : c.kill[0])
                                               << ") checking " << g << "(" << (s.empty() ? "" : s[0]) << ")";
    }
  }
}

TEST_F(DatabaseTest, PercentGlobalsLiveInSysAndAreSharedByEveryNamespace) {
  FDb->CreateNamespace("SAMPLES");
  Space samples = Ns("SAMPLES");
  Space sys = Ns("%SYS");
  U().Set("%Z", {"1"}, "from user");
  U().Set("Local", {}, "user only");
  EXPECT_EQ(samples.Get("%Z", {"1"}), "from user");
  EXPECT_EQ(sys.Get("%Z", {"1"}), "from user");
  EXPECT_EQ(samples.Get("Local", {}), std::nullopt);
  // The kill through SAMPLES removes the one shared ^%Z, so USER sees it gone.
  samples.Kill("%Z", {});
  EXPECT_EQ(U().Data("%Z", {}), 0);
  sys.Set("%A", {}, "1");
  sys.Set("SysOnly", {}, "1");
  samples.Set("%M", {}, "1");
  samples.Set("B", {}, "1");
  samples.Set("Z", {}, "1");
  // Starts from "" and lists names by feeding each answer back into NextGlobal until it returns
  // empty.
  auto list = [](Space ns, int dir) {
    Subs names;
    std::string at;
    while (!(at = ns.NextGlobal(at, dir)).empty()) names.push_back(at);
    return names;
  };
  // SAMPLES lists the shared % globals together with its own B and Z. Other namespaces' Local and
  // SysOnly stay out.
  EXPECT_EQ(list(samples, 1), (Subs{"%A", "%M", "B", "Z"}));
  EXPECT_EQ(list(samples, -1), (Subs{"Z", "B", "%M", "%A"}));
  EXPECT_EQ(list(U(), 1), (Subs{"%A", "%M", "Local"}));
  // %SYS lists its own non-% global SysOnly alongside the % globals.
  EXPECT_EQ(list(sys, 1), (Subs{"%A", "%M", "SysOnly"}));
  EXPECT_EQ(samples.NextGlobal("%B", 1), "%M");
  EXPECT_EQ(samples.NextGlobal("%", 1), "%A");
  EXPECT_EQ(samples.NextGlobal("%A", 1), "%M");
  EXPECT_EQ(samples.NextGlobal("A", 1), "B");
  EXPECT_EQ(samples.NextGlobal("B", -1), "%M");
  EXPECT_EQ(samples.NextGlobal("%A", -1), "");
  EXPECT_EQ(samples.NextGlobal("Z", 1), "");
  // A starting position that is not a valid name is still accepted. Every name here sorts below
  // "a", so nothing follows it.
  EXPECT_EQ(samples.NextGlobal("a b", 1), "");
  // Positions compare as bytes, even digits: "%" < "1" < "B".
  EXPECT_EQ(samples.NextGlobal("1", 1), "B");
  EXPECT_EQ(samples.NextGlobal("1", -1), "%M");
}

// ^A has nodes at two depths, and its name is a prefix of AB and ABC, yet each global is listed
// once.
TEST_F(DatabaseTest, NextGlobalSkipsWholeGlobalsAndSeesNamePrefixes) {
  for (const char* g : {"A", "AB", "ABC", "B", "b"}) Set(g, {"1"}, "x");
  Set("A", {"zzz", "deep"}, "x");
  Subs names;
  std::string at;
  while (!(at = U().NextGlobal(at, 1)).empty()) names.push_back(at);
  EXPECT_EQ(names, (Subs{"A", "AB", "ABC", "B", "b"}));
  EXPECT_EQ(U().NextGlobal("AB", -1), "A");
  EXPECT_EQ(U().NextGlobal("AA", 1), "AB");
  U().Kill("AB", {});
  // Once AB is killed as a whole, the listing goes straight from A to ABC.
  EXPECT_EQ(U().NextGlobal("A", 1), "ABC");
}

TEST_F(DatabaseTest, UpdateReadsAndWritesInOneStep) {
  // A missing node counts as 0, so the first update stores "1".
  auto increment = [](const std::optional<std::string>& old) {
    return std::to_string((old ? std::stoll(*old) : 0) + 1);
  };
  EXPECT_EQ(U().Update("C", {"n"}, increment), "1");
  EXPECT_EQ(U().Update("C", {"n"}, increment), "2");
  EXPECT_EQ(Get("C", {"n"}), "2");
  // seen starts out non-empty, so a check that it becomes nullopt proves the callback was given a
  // missing value.
  std::optional<std::string> seen = "unset";
  U().Update("C", {"m"}, [&](const std::optional<std::string>& old) {
    seen = old;
    return std::string("x");
  });
  EXPECT_EQ(seen, std::nullopt);
  // A failing update leaves the node as it was.
  EXPECT_EQ(ErrorCode([&] {
              // An MError thrown by the callback propagates with its code. A returned value that
              // is too long is refused with MAXSTRING. In both cases ^C(n) stays "2".
              U().Update("C", {"n"}, [](const std::optional<std::string>&) -> std::string { throw MError("DIVIDE"); });
            }),
            "DIVIDE");
  EXPECT_EQ(ErrorCode([&] {
              U().Update("C", {"n"}, [](const std::optional<std::string>&) { return std::string(kMaxString + 1, 'x'); });
            }),
            "MAXSTRING");
  EXPECT_EQ(Get("C", {"n"}), "2");
  // An update that writes to the store itself is refused instead of deadlocking; reading
  // sees the state before the update.
  EXPECT_EQ(ErrorCode([&] {
              U().Update("C", {"n"}, [&](const std::optional<std::string>&) {
                EXPECT_EQ(Get("C", {"n"}), "2");
                // This nested Set is what makes the update fail with DATABASE, and afterwards
                // neither ^C(n) nor ^C("other") has changed.
                Set("C", {"other"}, "x");
                return std::string("3");
              });
            }),
            "DATABASE");
  EXPECT_EQ(Get("C", {"n"}), "2");
  EXPECT_EQ(Get("C", {"other"}), std::nullopt);
  // Reading other nodes from the callback leaves the update on its own node.
  Set("C", {"step"}, "10");
  EXPECT_EQ(U().Update("C", {"n"}, [&](const std::optional<std::string>& old) {
    // 2 + 10 = 12, with ^C("step") read from inside the callback.
    return std::to_string(std::stoll(*old) + std::stoll(*Get("C", {"step"})));
  }), "12");
  EXPECT_EQ(Get("C", {"n"}), "12");
  EXPECT_EQ(Get("C", {"step"}), "10");
  Set("C", {"n"}, "2");
  // Many threads incrementing one node lose no update.
  std::vector<std::thread> threads;
  // 4 threads × 250 increments = 1000. Any increment lost to a race would leave a smaller number.
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 250; ++i) U().Update("C", {"shared"}, increment);
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(Get("C", {"shared"}), "1000");
}

TEST_F(DatabaseTest, MergeCopiesTheSubtreeIntoTheTarget) {
  Set("S", {"1"}, "one");
  Set("S", {"1", "a"}, "one-a");
  Set("S", {"1", "a", "b"}, "one-a-b");
  Set("S", {"2"}, "two");
  Set("T", {"x"}, "kept");
  Set("T", {"x", "a"}, "overwritten");
  // Copies the subtree of ^S(1) into ^T(x): values already in the target are overwritten, and
  // ^S(2), which is outside the source subtree, is not copied.
  U().Merge("T", {"x"}, "S", {"1"});
  EXPECT_EQ(Get("T", {"x"}), "one");
  EXPECT_EQ(Get("T", {"x", "a"}), "one-a");
  EXPECT_EQ(Get("T", {"x", "a", "b"}), "one-a-b");
  EXPECT_EQ(Get("T", {"x", "2"}), std::nullopt);
  // Whole globals, and % globals across namespaces.
  U().Merge("%Copy", {}, "S", {});
  FDb->CreateNamespace("OTHER");
  Space other = Ns("OTHER");
  other.Merge("Mine", {"from"}, "%Copy", {});
  EXPECT_EQ(other.Get("Mine", {"from", "2"}), "two");
  EXPECT_EQ(other.Get("Mine", {"from", "1", "a", "b"}), "one-a-b");
  // A source that does not exist copies nothing.
  U().Merge("T", {"y"}, "Missing", {});
  EXPECT_EQ(U().Data("T", {"y"}), 0);
  // Overlaps are refused by the caller; here they still end, copying the state before.
  U().Merge("S", {"1", "a"}, "S", {"1"});
  EXPECT_EQ(Get("S", {"1", "a"}), "one");
  EXPECT_EQ(Get("S", {"1", "a", "a"}), "one-a");
  EXPECT_EQ(Get("S", {"1", "a", "a", "b"}), "one-a-b");
  EXPECT_EQ(Get("S", {"1", "a", "a", "a"}), std::nullopt);
  // A copied key over the limit fails the whole MERGE.
  Set("Long", {std::string(450, 'k')}, "v");
  Set("Long", {"short"}, "v");
  EXPECT_EQ(ErrorCode([&] { U().Merge("Dst", {std::string(100, 'd')}, "Long", {}); }), "SUBSCRIPT");
  EXPECT_EQ(U().Data("Dst", {}), 0);
}

TEST_F(DatabaseTest, GenerationMovesWithEveryWriteToThatGlobal) {
  FDb->CreateNamespace("OTHER");
  Space other = Ns("OTHER");
  auto g = [&](const char* global) { return U().Generation(global); };
  // Every check compares against an earlier reading, because only changes in the generation
  // matter, not its value.
  std::uint64_t routine = g("ROUTINE");
  Set("Unrelated", {}, "x");
  EXPECT_EQ(g("ROUTINE"), routine);
  struct Step {
    const char* what;
    std::function<void()> write;
  };
  const Step steps[] = {
      {"set", [&] { Set("ROUTINE", {"R", "0"}, "stamp"); }},
      {"kill", [&] { U().Kill("ROUTINE", {"R"}); }},
      {"update", [&] { U().Update("ROUTINE", {"n"}, [](const auto&) { return std::string("1"); }); }},
      {"merge", [&] { U().Merge("ROUTINE", {"copy"}, "Unrelated", {}); }},
  };
  // Set, Kill, Update and Merge into ROUTINE each have to move its generation.
  for (const auto& step : steps) {
    std::uint64_t before = g("ROUTINE");
    step.write();
    EXPECT_NE(g("ROUTINE"), before) << step.what;
  }
  // Reads change nothing; another namespace's ROUTINE is another global.
  std::uint64_t now = g("ROUTINE");
  Get("ROUTINE", {"n"});
  U().Data("ROUTINE", {});
  EXPECT_EQ(g("ROUTINE"), now);
  // OTHER's ROUTINE is a separate global, so a write in USER must leave its generation alone.
  std::uint64_t otherRoutine = other.Generation("ROUTINE");
  Set("ROUTINE", {"n"}, "2");
  EXPECT_EQ(other.Generation("ROUTINE"), otherRoutine);
  // A % global is one global everywhere.
  std::uint64_t percent = other.Generation("%R");
  Set("%R", {"1"}, "x");
  EXPECT_NE(other.Generation("%R"), percent);
}

TEST_F(DatabaseTest, RoutinesStoredAsGlobalsReadBackInLineOrder) {
  // The routine directory layout: ^ROUTINE(name)="count,size", (name,0) the date stamp,
  // (name,n) the lines; names listed with $ORDER.
  const Subs lines = {"TEST ; a routine", " write \"hello\",!", " quit"};
  for (const char* name : {"TEST", "%ZU", "ABC", "A1"}) {
    // Routines whose names start with % go into %SYS's ROUTINE global. A ROUTINE without % is
    // local to its namespace.
    Space ns = name[0] == '%' ? Ns("%SYS") : U();
    std::size_t size = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      ns.Set("ROUTINE", {name, std::to_string(i + 1)}, lines[i]);
      size += lines[i].size();
    }
    ns.Set("ROUTINE", {name, "0"}, "66000,12345");
    ns.Set("ROUTINE", {name}, std::to_string(lines.size()) + "," + std::to_string(size));
  }
  // USER's ROUTINE has no "%ZU", which lives only in %SYS. "A1" comes before "ABC" because '1' <
  // 'B'.
  EXPECT_EQ(WalkOrder(FUser, "ROUTINE", {}, 1), (Subs{"A1", "ABC", "TEST"}));
  EXPECT_EQ(WalkOrder(FUser, "ROUTINE", {"TEST"}, 1), (Subs{"0", "1", "2", "3"}));
  // 3 lines with 16 + 16 + 5 = 37 bytes, giving the header "3,37".
  EXPECT_EQ(Get("ROUTINE", {"TEST"}), "3,37");
  EXPECT_EQ(WalkOrder(FDb->GetNamespace("%SYS"), "ROUTINE", {}, 1), Subs{"%ZU"});
}

TEST_F(DatabaseTest, ReadChildrenSeesWhatAnOrderWalkWithGetsSees) {
  // Children with data in collating order; grandchildren, a child without data of its own,
  // the parent's value, neighbours sharing a prefix and other globals stay out.
  Set("R", {"A"}, "top");
  Set("R", {"A", "0"}, "stamp");
  Set("R", {"A", "-1"}, "negative");
  for (int i = 1; i <= 12; ++i) Set("R", {"A", std::to_string(i)}, "line " + std::to_string(i));
  Set("R", {"A", "2", "x"}, "grandchild");
  Set("R", {"A", "2.5", "y"}, "no data of its own");
  Set("R", {"A", "z"}, "a string after the numbers");
  Set("R", {"A", std::string("\xff\x01", 2)}, "high bytes");
  Set("R", {"AB", "1"}, "neighbour");
  Set("RA", {"A", "1"}, "other global");
  Set("%R", {"A", "1"}, "percent global");
  struct Case {
    std::string Global;
    Subs Parent;
    std::string After;
  };
  // The starts cover the beginning, the numbers, the last string, a start that does not exist
  // ("1.5"), a parent with no children and a global that does not exist.
  const Case cases[] = {{"R", {"A"}, ""},  {"R", {"A"}, "0"},       {"R", {"A"}, "2"},   {"R", {"A"}, "12"},
                        {"R", {"A"}, "z"}, {"R", {}, ""},           {"R", {"B"}, ""},    {"%R", {"A"}, ""},
                        {"R", {"A"}, "1.5"}, {"R", {"A", "2"}, ""}, {"NONE", {}, ""}};
  for (const Case& c : cases) {
    std::vector<std::pair<std::string, std::string>> expected;
    Subs at = c.Parent;
    at.push_back(c.After);
    // The expected list comes from an Order walk with a Get at each step. Children without a
    // value, such as 2.5, are left out, just as ReadChildren must leave them out.
    for (;;) {
      std::string next = FUser->Order(c.Global, at, 1);
      if (next.empty()) break;
      at.back() = next;
      if (auto v = FUser->Get(c.Global, at)) expected.emplace_back(next, *v);
    }
    std::vector<std::pair<std::string, std::string>> got;
    FUser->ReadChildren(c.Global, c.Parent, c.After,
                        [&](std::string_view sub, std::string_view value) { got.emplace_back(sub, value); });
    EXPECT_EQ(got, expected) << c.Global << " after \"" << c.After << "\"";
  }
  std::vector<std::string> values;
  // After "10" come 11 and 12, then the strings "z" and "\xff\x01" in byte order.
  FUser->ReadChildren("R", Subs{"A"}, "10", [&](std::string_view, std::string_view v) { values.emplace_back(v); });
  EXPECT_EQ(values, (Subs{"line 11", "line 12", "a string after the numbers", "high bytes"}));
  EXPECT_EQ(ErrorCode([&] { FUser->ReadChildren("1R", Subs{}, "", [](std::string_view, std::string_view) {}); }),
            "SYNTAX");
}

TEST_F(DatabaseTest, ApplyRunsSetsAndKillsInOrderAsOneWrite) {
  Space sys = Ns("%SYS");
  Set("R", {"A", "1"}, "old line");
  Set("R", {"A", "9"}, "old tail");
  Set("R", {"B", "1"}, "other routine");
  std::uint64_t generation = U().Generation("R");
  std::uint64_t percent = U().Generation("%Z");
  WriteBatch batch;
  // The kill comes before the sets, so ^R(A,9) disappears while the new ^R(A,1), ^R(A,2) and ^R(A)
  // are recreated.
  batch.Kill("R", Subs{"A"});
  batch.Set("R", Subs{"A", "1"}, "new line");
  batch.Set("R", Subs{"A", "2"}, "second");
  batch.Set("R", Subs{"A"}, "2");
  batch.Set("T", Subs{"gone"}, "x");
  batch.Kill("T", Subs{});  // later entries see earlier ones
  batch.Set("%Z", Subs{"1"}, "everywhere");
  // Space has no Apply, so the call goes to the Namespace directly.
  U().N->Apply(batch);
  EXPECT_EQ(WalkOrder(FUser, "R", {"A"}, 1), (Subs{"1", "2"}));
  EXPECT_EQ(Get("R", {"A"}), "2");
  EXPECT_EQ(Get("R", {"A", "1"}), "new line");
  EXPECT_EQ(Get("R", {"B", "1"}), "other routine");
  EXPECT_EQ(U().Data("T", {}), 0);
  EXPECT_EQ(sys.Get("%Z", {"1"}), "everywhere");
  EXPECT_NE(U().Generation("R"), generation);
  EXPECT_NE(U().Generation("%Z"), percent);
  // An empty batch writes nothing.
  generation = U().Generation("R");
  // An empty batch must leave ^R's generation unchanged.
  U().N->Apply(WriteBatch{});
  EXPECT_EQ(U().Generation("R"), generation);
  // Reopening shows that the batch was committed to disk.
  Reopen();
  EXPECT_EQ(Get("R", {"A", "2"}), "second");
}

TEST_F(DatabaseTest, ApplyWithABadEntryAppliesNothing) {
  Set("R", {"A", "1"}, "kept");
  const std::string longSubscript(600, 's');
  struct Case {
    const char* what;
    std::function<void(WriteBatch&)> bad;
    const char* code;
  };
  const Case cases[] = {
      {"empty subscript in a set", [](WriteBatch& b) { b.Set("R", Subs{"A", ""}, "x"); }, "SUBSCRIPT"},
      {"value too long", [](WriteBatch& b) { b.Set("R", Subs{"A", "3"}, std::string(kMaxString + 1, 'v')); },
       "MAXSTRING"},
      {"invalid global name", [](WriteBatch& b) { b.Set("1R", Subs{"A"}, "x"); }, "SYNTAX"},
      {"invalid name in a kill", [](WriteBatch& b) { b.Kill("R^", Subs{}); }, "SYNTAX"},
      {"key too long", [&](WriteBatch& b) { b.Set("R", Subs{longSubscript}, "x"); }, "SUBSCRIPT"},
  };
  // Each batch puts valid entries before and after the bad one. The whole batch must fail with the
  // bad entry's code and leave the store and the generation of ^R exactly as they were.
  for (const auto& c : cases) {
    std::uint64_t generation = U().Generation("R");
    WriteBatch batch;
    batch.Kill("R", Subs{"A"});
    batch.Set("R", Subs{"A", "2"}, "new");
    batch.Set("%Z", Subs{"1"}, "new");
    c.bad(batch);
    batch.Set("R", Subs{"A", "4"}, "after");
    EXPECT_EQ(ErrorCode([&] { FUser->Apply(batch); }), c.code) << c.what;
    EXPECT_EQ(WalkOrder(FUser, "R", {"A"}, 1), Subs{"1"}) << c.what;
    EXPECT_EQ(Get("R", {"A", "1"}), "kept") << c.what;
    // The % entry in the failed batch must not have reached %SYS either.
    EXPECT_EQ(Ns("%SYS").Data("%Z", {}), 0) << c.what;
    EXPECT_EQ(U().Generation("R"), generation) << c.what;
  }
}

TEST_F(DatabaseTest, ApplyAgreesWithTheSameSetsAndKillsOneByOne) {
  // Random batches over a small key space, many of them a kill followed by sets inside it
  // (stored as the difference): ^A gets the batch, ^B the same entries one call each.
  std::mt19937 rng(77);
  // Draws a number from 0 to n-1 using the seeded generator, so every round can be replayed.
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  // The depth is 0 to 2, so some entries hit the root. One subscript in four is the string "x",
  // and the rest are digits from 0 to 4.
  auto randomSubs = [&] {
    Subs subs;
    int depth = pick(3);
    for (int d = 0; d < depth; ++d) subs.push_back(pick(4) == 0 ? "x" : std::to_string(pick(5)));
    return subs;
  };
  // Collects the root value and then every node that $QUERY finds, so two globals with equal walks
  // hold equal data.
  auto walk = [&](const char* g) {
    std::vector<std::pair<Subs, std::string>> nodes;
    if (auto top = Get(g, {})) nodes.push_back({{}, *top});
    Subs at, next;
    while (FUser->Query(g, at, 1, next)) {
      nodes.push_back({next, *Get(g, next)});
      at = next;
    }
    return nodes;
  };
  for (int round = 0; round < 300; ++round) {
    WriteBatch a, b;
    std::vector<std::function<void()>> oneByOne;
    int count = 1 + pick(12);
    for (int n = 0; n < count; ++n) {
      Subs subs = randomSubs();
      if (pick(4) == 0) {
        a.Kill("A", subs);
        // The lambda captures subs and this by value, so the deferred call still has its own copy
        // of subs after the loop moves on.
        oneByOne.push_back([=, this] { FUser->Kill("B", subs); });
        // Often the sets that follow stay inside what was killed.
        int inside = pick(6);
        // n is advanced here too, so the sets inside a kill count toward the round's entry total.
        for (int k = 0; k < inside; ++k, ++n) {
          Subs child = subs;
          int extra = pick(3);
          for (int d = 0; d < extra; ++d) child.push_back(std::to_string(pick(4)));
          std::string value = "v" + std::to_string(pick(3));
          a.Set("A", child, value);
          oneByOne.push_back([=, this] { FUser->Set("B", child, value); });
        }
      } else {
        std::string value = "v" + std::to_string(pick(3));
        a.Set("A", subs, value);
        oneByOne.push_back([=, this] { FUser->Set("B", subs, value); });
      }
    }
    FUser->Apply(a);
    for (auto& f : oneByOne) f();
    // ^A, which got the batch, and ^B, which got one call per entry, must end in the same state.
    ASSERT_EQ(walk("A"), walk("B")) << "round " << round;
  }
}

TEST_F(DatabaseTest, ReadersSeeABatchWhollyOrNotAtAll) {
  // A routine-like subtree replaced over and over: every line holds the version of the
  // header, so a reader that sees a mix has seen half a batch.
  auto replace = [&](int version) {
    WriteBatch batch;
    batch.Kill("R", Subs{"X"});
    // Between 50 and 56 lines, depending on the version, so a copy that mixes two versions can
    // show a line count that disagrees with its header.
    int lines = 50 + version % 7;
    for (int i = 1; i <= lines; ++i) batch.Set("R", Subs{"X", std::to_string(i)}, std::to_string(version));
    batch.Set("R", Subs{"X"}, std::to_string(version) + "," + std::to_string(lines));
    FUser->Apply(batch);
  };
  replace(0);
  std::atomic<bool> stop{false};
  std::atomic<int> mixed{0};
  std::thread reader([&] {
    Space u = U();
    while (!stop) {
      // One $QUERY walk is not one snapshot, so compare through Merge, which copies the
      // subtree in one transaction.
      u.Merge("Copy", {}, "R", {"X"});
      auto header = u.Get("Copy", {});
      // A round where the copy produced no header is skipped.
      if (!header) continue;
      std::string version = header->substr(0, header->find(','));
      int lines = std::stoi(header->substr(header->find(',') + 1));
      int seen = 0;
      Subs at, next;
      while (u.Query("Copy", at, 1, next)) {
        if (u.Get("Copy", next) != version) ++mixed;
        at = next;
        ++seen;
      }
      // Counts as mixed when the header's line count disagrees with the lines that were copied.
      if (seen != lines) ++mixed;
      // Clearing Copy means no lines from an earlier, longer version can linger into the next
      // comparison.
      u.Kill("Copy", {});
    }
  });
  for (int v = 1; v <= 300; ++v) replace(v);
  stop = true;
  reader.join();
  EXPECT_EQ(mixed.load(), 0);
}

TEST_F(DatabaseTest, ThreadsReadAndWriteAtOnce) {
  constexpr int kThreads = 4;
  constexpr int kPerThread = 400;
  std::atomic<bool> failed{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // Each thread writes its own global and reads its neighbour's global while that one is being
      // written.
      std::string g = "T" + std::to_string(t);
      for (int i = 1; i <= kPerThread; ++i) {
        U().Set(g, {std::to_string(i)}, std::to_string(i * 3));
        // A write that returned is visible to the writer and to every later reader.
        if (U().Get(g, {std::to_string(i)}) != std::to_string(i * 3)) failed = true;
        // Order from the previous subscript must find the one just written, so the newest write is
        // visible to navigation as well as to Get.
        if (i > 1 && U().Order(g, {std::to_string(i - 1)}, 1) != std::to_string(i)) failed = true;
        std::string other = "T" + std::to_string((t + 1) % kThreads);
        U().Data(other, {});
        U().Order(other, {""}, -1);
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_FALSE(failed);
  for (int t = 0; t < kThreads; ++t) {
    std::string g = "T" + std::to_string(t);
    // Every thread's 400 nodes are there at the end.
    EXPECT_EQ(WalkOrder(FUser, g, {}, 1).size(), static_cast<std::size_t>(kPerThread));
  }
}

TEST_F(DatabaseTest, AWriteIsVisibleToAnotherThreadRightAfterItReturns) {
  std::atomic<int> published{0};
  std::atomic<bool> stop{false}, failed{false};
  std::thread reader([&] {
    while (!stop) {
      // published is loaded before the Get, so any value published by that point must already be
      // readable.
      int n = published.load();
      // Every value published before this read must be there.
      if (n > 0 && U().Get("V", {std::to_string(n)}) != "x") failed = true;
    }
  });
  for (int i = 1; i <= 2000; ++i) {
    Set("V", {std::to_string(i)}, "x");
    published.store(i);
  }
  stop = true;
  reader.join();
  EXPECT_FALSE(failed);
}

class SmallStoreTest : public DatabaseTest {
 protected:
  StoreOptions Options() override {
    StoreOptions options = Base();
    // A 1 MiB starting map, so the writes below fill it and force the store to grow.
    options.InitialMapSize = 1 << 20;
    return options;
  }
};

TEST_F(SmallStoreTest, GrowsWhenFullWhileOtherThreadsRead) {
  std::atomic<bool> stop{false}, failed{false};
  Set("G", {"0"}, "first");
  std::vector<std::thread> readers;
  for (int t = 0; t < 2; ++t) {
    readers.emplace_back([&] {
      while (!stop) {
        // The readers keep checking a node written before growth began, so a read that breaks
        // while the map grows counts as a failure.
        if (U().Get("G", {"0"}) != "first") failed = true;
        U().Order("G", {""}, -1);
      }
    });
  }
  std::string value(3000, 'v');
  for (int i = 1; i <= 4000; ++i) Set("G", {std::to_string(i)}, value);  // about 12 MB
  stop = true;
  for (auto& th : readers) th.join();
  EXPECT_FALSE(failed);
  // 4000 new nodes plus ^G(0) make 4001.
  EXPECT_EQ(WalkOrder(FUser, "G", {}, 1).size(), 4001u);
  // A MERGE that does not fit at first is run again after growing.
  U().Merge("H", {}, "G", {});
  EXPECT_EQ(U().Order("H", {""}, -1), "4000");
  Reopen();
  EXPECT_EQ(Get("G", {"4000"}), value);
  U().Kill("G", {});
  U().Kill("H", {});
  // With both globals killed, USER has no global left to list.
  EXPECT_EQ(U().NextGlobal("", 1), "");
}

TEST_F(SmallStoreTest, ABatchLargerThanTheMapIsAppliedAfterGrowing) {
  WriteBatch batch;
  std::string value(3000, 'b');
  for (int i = 1; i <= 2000; ++i) batch.Set("B", Subs{std::to_string(i)}, value);  // about 6 MB
  FUser->Apply(batch);
  EXPECT_EQ(U().Order("B", {""}, -1), "2000");
  EXPECT_EQ(Get("B", {"1"}), value);
}

class IdleSnapshotTest : public DatabaseTest {
 protected:
  // What the housekeeping thread reports; shared, because the store's thread may report once
  // more while the fixture is being taken down.
  struct Checks {
    std::mutex M;
    std::condition_variable Done;
    std::uint64_t Rounds = 0;
    std::size_t Open = 0;
  };

  StoreOptions Options() override {
    StoreOptions options = Base();
    options.InitialMapSize = 1 << 20;
    options.IdleCheckInterval = std::chrono::milliseconds(20);
    // The lambda holds its own shared_ptr, so Checks stays alive if the store's thread reports
    // after the fixture is gone. Open is the count the store passes in.
    options.AfterIdleCheck = [checks = FChecks](std::size_t open) {
      {
        std::lock_guard<std::mutex> lock(checks->M);
        ++checks->Rounds;
        checks->Open = open;
      }
      // Waiters are notified after the lock is released, so they can take it at once.
      checks->Done.notify_all();
    };
    return options;
  }

  // Waits until a check that began after this call finds no snapshot open.
  bool WaitUntilNoSnapshotOpen() {
    std::unique_lock<std::mutex> lock(FChecks->M);
    // The round under way may have looked before the caller's last read: two rounds on.
    const std::uint64_t from = FChecks->Rounds + 2;
    // Returns false if no qualifying round comes within ten seconds.
    return FChecks->Done.wait_for(lock, std::chrono::seconds(10),
                                  [&] { return FChecks->Rounds >= from && FChecks->Open == 0; });
  }

  std::shared_ptr<Checks> FChecks = std::make_shared<Checks>();
};

TEST_F(IdleSnapshotTest, AnIdleReaderDoesNotKeepOldPagesFromReuse) {
  std::string value(1500, 'v');
  for (int i = 0; i < 50; ++i) Set("I", {std::to_string(i)}, value);
  // A job that read once and then waits (for its client, say) for a long time.
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  bool read = false;
  // This thread reads once, says so, and then blocks without reading until the main thread sets
  // done.
  std::thread idle([&] {
    EXPECT_EQ(Get("I", {"0"}), value);
    std::unique_lock<std::mutex> lock(m);
    read = true;
    cv.notify_all();
    cv.wait(lock, [&] { return done; });
    EXPECT_EQ(Get("I", {"0"}), "rewritten");  // and it sees the newest data when it wakes
  });
  {
    std::unique_lock<std::mutex> lock(m);
    // The check below is only meaningful once the idle thread has taken its snapshot.
    EXPECT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return read; }));
  }
  // The reader has its snapshot now. The store's housekeeping lets it go after two checks
  // without a read (20 ms apart here).
  EXPECT_TRUE(WaitUntilNoSnapshotOpen()) << "the idle reader's snapshot was never released";
  // data.mdb is the data file of the LMDB environment in the store directory.
  const std::string file = FDir.Sub("store") + "/data.mdb";
  auto size = [&] {
    struct stat st {};
    EXPECT_EQ(::stat(file.c_str(), &st), 0);
    return st.st_size;
  };
  // Rewriting the same nodes over and over reuses the freed pages only when no snapshot
  // holds them: a pinned snapshot would grow the 1 MiB store past 20 MiB here.
  for (int round = 0; round < 60; ++round) {
    // 60 rounds × 50 nodes × 1500 bytes. The last round writes "rewritten" into ^I(0) for the idle
    // thread to find.
    for (int i = 0; i < 50; ++i) Set("I", {std::to_string(i)}, round == 59 && i == 0 ? "rewritten" : value);
  }
  // Staying under 8 MiB shows that freed pages were reused while the idle reader stayed alive.
  EXPECT_LT(size(), 8 << 20);
  {
    std::lock_guard<std::mutex> lock(m);
    done = true;
  }
  cv.notify_all();
  idle.join();
}

class FewReadersTest : public DatabaseTest {
 protected:
  StoreOptions Options() override {
    StoreOptions options = Base();
    // Eight reader slots against twelve live jobs. Idle checks every 5 ms give the slots back
    // quickly.
    options.MaxReaders = 8;
    options.IdleCheckInterval = std::chrono::milliseconds(5);
    return options;
  }
};

TEST_F(FewReadersTest, SleepingJobsGiveBackTheirReaderSlots) {
  Set("R", {}, "x");
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  int finished = 0;
  std::atomic<int> failures{0};
  std::vector<std::thread> jobs;
  // A job reads (retrying while the reader table is full, for a while) and then sleeps.
  auto start = [&](int count) {
    for (int i = 0; i < count; ++i) {
      jobs.emplace_back([&] {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        for (;;) {
          try {
            if (Get("R", {}) != "x") ++failures;
            break;
          } catch (const MError&) {
            if (std::chrono::steady_clock::now() > deadline) {
              ++failures;
              break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
          }
        }
        // After its read each job counts itself and then waits, holding whatever it took, until
        // done is set.
        std::unique_lock<std::mutex> lock(m);
        ++finished;
        cv.notify_all();
        cv.wait(lock, [&] { return done; });
      });
    }
  };
  // More jobs than reader slots, all alive: the idle ones must let theirs go.
  start(6);
  {
    // The first six have read and sleep, holding what they took, before six more come.
    std::unique_lock<std::mutex> lock(m);
    EXPECT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return finished == 6; }));
  }
  start(6);
  {
    // Everybody stays alive until every job has had its read.
    std::unique_lock<std::mutex> lock(m);
    // This waits without a timeout. Each job has its own five-second deadline, so each one counts
    // itself within about that time.
    cv.wait(lock, [&] { return finished == 12; });
    done = true;
  }
  cv.notify_all();
  for (auto& job : jobs) job.join();
  EXPECT_EQ(failures.load(), 0);
}

TEST(DatabaseOpen, RefusesAStoreOfAnotherProgramOrFormat) {
  testing::TempDir dir;
  // An LMDB environment with other content.
  {
    // Builds a plain LMDB environment with one key in its main database, with none of this store's
    // own content.
    MDB_env* env;
    ASSERT_EQ(mdb_env_create(&env), 0);
    ASSERT_EQ(mdb_env_open(env, dir.Path().c_str(), 0, 0600), 0);
    MDB_txn* txn;
    MDB_dbi dbi;
    ASSERT_EQ(mdb_txn_begin(env, nullptr, 0, &txn), 0);
    ASSERT_EQ(mdb_dbi_open(txn, nullptr, 0, &dbi), 0);
    MDB_val k{3, const_cast<char*>("key")}, v{5, const_cast<char*>("value")};
    ASSERT_EQ(mdb_put(txn, dbi, &k, &v, 0), 0);
    ASSERT_EQ(mdb_txn_commit(txn), 0);
    mdb_env_close(env);
  }
  // Opening with default options must refuse the foreign environment with DATABASE.
  EXPECT_EQ(ErrorCode([&] { Database::Open(dir.Path()); }), "DATABASE");
  // A path that cannot be a directory.
  EXPECT_EQ(ErrorCode([&] { Database::Open(dir.Path() + "/data.mdb/sub"); }), "DATABASE");
}

}  // namespace
}  // namespace zelvar::storage
