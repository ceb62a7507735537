// Namespace::ReplaceSubtrees: subtrees encoded ahead and stored whole, as zelvar load stores
// routines; over a store opened as usual and one opened for a bulk load.
#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "server/engine/MError.h"
#include "server/storage/Database.h"
#include "server/storage/tests/TempDir.h"

namespace zelvar::storage {
namespace {

using Subs = std::vector<std::string>;
using Nodes = std::vector<std::pair<Subs, std::string>>;

std::string ErrorCode(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const MError& e) {
    return e.Code;
  }
  return "";
}

class SubtreeWriteTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override { Reopen(1 << 20); }
  void Reopen(std::size_t mapSize) {
    FUser = nullptr;
    FDb.reset();
    StoreOptions options;
    options.InitialMapSize = mapSize;
    options.BulkLoad = GetParam();
    FDb = Database::Open(FDir.Sub("store"), options);
    FUser = FDb->GetNamespace("USER");
    ASSERT_NE(FUser, nullptr);
  }
  // Every node of ^g in $QUERY order, the top node first.
  Nodes Walk(Namespace* ns, const std::string& g) {
    Nodes nodes;
    if (auto top = ns->Get(g, Subs{})) nodes.push_back({{}, *top});
    Subs at, next;
    while (ns->Query(g, at, 1, next)) {
      nodes.push_back({next, *ns->Get(g, next)});
      at = next;
    }
    return nodes;
  }

  testing::TempDir FDir;
  std::unique_ptr<Database> FDb;
  Namespace* FUser = nullptr;
};

TEST_P(SubtreeWriteTest, ReplacesEachSubtreeWholeInOneWrite) {
  FUser->Set("R", Subs{"A"}, "old header");
  FUser->Set("R", Subs{"A", "1"}, "old line");
  FUser->Set("R", Subs{"A", "9"}, "old tail");
  FUser->Set("R", Subs{"A", "1", "x"}, "old grandchild");
  FUser->Set("R", Subs{"AB", "1"}, "neighbour");
  FUser->Set("R", Subs{"B", "1"}, "other routine");
  const std::uint64_t generation = FUser->Generation("R");
  const std::uint64_t percent = FUser->Generation("%Z");
  std::vector<SubtreeWrite> writes;
  writes.emplace_back("R", Subs{"A"});
  writes.back().SetRoot("2,14");
  writes.back().SetChild("1", "new line");
  writes.back().SetChild("2", "second");
  writes.emplace_back("R", Subs{"C"});  // a new subtree without a top node
  writes.back().SetChild("x", "string subscript");
  writes.emplace_back("%Z", Subs{"Q"});  // % globals live in %SYS
  writes.back().SetChild("1", "everywhere");
  writes.emplace_back("R", Subs{"D"});  // nothing at all: the subtree is removed
  FUser->Set("R", Subs{"D", "1"}, "removed");
  FUser->ReplaceSubtrees(writes);
  const Nodes expected = {{{"A"}, "2,14"},          {{"A", "1"}, "new line"},        {{"A", "2"}, "second"},
                          {{"AB", "1"}, "neighbour"}, {{"B", "1"}, "other routine"}, {{"C", "x"}, "string subscript"}};
  EXPECT_EQ(Walk(FUser, "R"), expected);
  EXPECT_EQ(FDb->GetNamespace("%SYS")->Get("%Z", Subs{"Q", "1"}), "everywhere");
  EXPECT_NE(FUser->Generation("R"), generation);
  EXPECT_NE(FUser->Generation("%Z"), percent);
  // No writes, no write.
  const std::uint64_t now = FUser->Generation("R");
  FUser->ReplaceSubtrees({});
  EXPECT_EQ(FUser->Generation("R"), now);
  Reopen(1 << 20);
  EXPECT_EQ(Walk(FUser, "R"), expected);
}

TEST_P(SubtreeWriteTest, AgreesWithAKillAndSetsInABatch) {
  // Random subtrees, their children in any order with repeats (the later one counts), over
  // random earlier contents: ^A gets ReplaceSubtrees, ^B a kill and the same sets in a batch.
  std::mt19937 rng(1215);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  auto sub = [&] { return pick(5) == 0 ? std::string("s") + std::to_string(pick(3)) : std::to_string(pick(12) - 2); };
  for (int round = 0; round < 200; ++round) {
    for (int n = pick(8); n > 0; --n) {
      Subs at{std::to_string(pick(3)), sub()};
      if (pick(2)) at.push_back(sub());
      FUser->Set("A", at, "before");
      FUser->Set("B", at, "before");
    }
    std::vector<SubtreeWrite> writes;
    WriteBatch batch;
    for (int w = 1 + pick(3); w > 0; --w) {
      const Subs top{std::to_string(pick(3))};
      writes.emplace_back("A", top);
      batch.Kill("B", top);
      if (pick(2)) {
        const std::string value = "top" + std::to_string(round);
        writes.back().SetRoot(value);
        batch.Set("B", top, value);
      }
      for (int c = pick(6); c > 0; --c) {
        const std::string s = sub();
        const std::string value = "v" + std::to_string(pick(100));
        writes.back().SetChild(s, value);
        batch.Set("B", Subs{top[0], s}, value);
      }
    }
    FUser->ReplaceSubtrees(writes);
    FUser->Apply(batch);
    ASSERT_EQ(Walk(FUser, "A"), Walk(FUser, "B")) << "round " << round;
  }
}

TEST_P(SubtreeWriteTest, ABadNodeStoresNoneOfTheWrites) {
  FUser->Set("R", Subs{"A", "1"}, "kept");
  const std::string longSubscript(600, 's');
  struct Case {
    const char* what;
    std::function<SubtreeWrite()> bad;
    const char* code;
  };
  const Case cases[] = {
      {"empty child subscript", [] { SubtreeWrite w("R", Subs{"Z"}); w.SetChild("", "x"); return w; }, "SUBSCRIPT"},
      {"empty subscript above", [] { SubtreeWrite w("R", Subs{""}); w.SetChild("1", "x"); return w; }, "SUBSCRIPT"},
      {"value too long",
       [] { SubtreeWrite w("R", Subs{"Z"}); w.SetChild("1", std::string(kMaxString + 1, 'v')); return w; },
       "MAXSTRING"},
      {"invalid global name", [] { SubtreeWrite w("1R", Subs{"Z"}); w.SetRoot("x"); return w; }, "SYNTAX"},
      {"key too long", [&] { SubtreeWrite w("R", Subs{"Z"}); w.SetChild(longSubscript, "x"); return w; }, "SUBSCRIPT"},
  };
  for (const auto& c : cases) {
    const std::uint64_t generation = FUser->Generation("R");
    std::vector<SubtreeWrite> writes;
    writes.emplace_back("R", Subs{"A"});
    writes.back().SetChild("2", "new");
    writes.emplace_back("%Z", Subs{"1"});
    writes.back().SetRoot("new");
    writes.push_back(c.bad());
    EXPECT_EQ(ErrorCode([&] { FUser->ReplaceSubtrees(writes); }), c.code) << c.what;
    EXPECT_EQ(Walk(FUser, "R"), (Nodes{{{"A", "1"}, "kept"}})) << c.what;
    EXPECT_EQ(FDb->GetNamespace("%SYS")->Data("%Z", Subs{}), 0) << c.what;
    EXPECT_EQ(FUser->Generation("R"), generation) << c.what;
  }
}

TEST_P(SubtreeWriteTest, WritesLargerThanTheMapAreStoredAfterGrowing) {
  std::vector<SubtreeWrite> writes;
  const std::string line(3000, 'l');
  for (int r = 0; r < 20; ++r) {  // about 6 MB into a map of 1 MB
    writes.emplace_back("ROUTINE", Subs{"R" + std::to_string(r)});
    writes.back().SetRoot("100");
    for (int i = 1; i <= 100; ++i) writes.back().SetChild(std::to_string(i), line);
  }
  FUser->ReplaceSubtrees(writes);
  EXPECT_EQ(FUser->Order("ROUTINE", Subs{"R9", ""}, -1), "100");
  Reopen(1 << 20);
  EXPECT_EQ(FUser->Get("ROUTINE", Subs{"R19", "100"}), line);
}

INSTANTIATE_TEST_SUITE_P(Store, SubtreeWriteTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "BulkLoad" : "Usual"; });

}  // namespace
}  // namespace zelvar::storage
