// Syntax tree nodes from the per-thread free lists: live nodes never share memory, whichever
// thread built or freed them, and nodes freed by a thread that ended serve the next trees.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "server/engine/Ast.h"
#include "server/engine/Routine.h"
#include "server/engine/Symbols.h"

namespace zelvar::engine {
namespace {

std::vector<std::string> SampleLines() {
  return {"START ; sample", " S X=$G(^A(1,2)),Y=$P(X,\"^\",2) Q:Y=\"\"",
          " F I=1:1:10 S ^B(I)=I*2 W !,I", "ADD(A,B) Q A+B"};
}

TEST(NodePool, LiveNodesOfEveryClassHaveTheirOwnMemory) {
  std::vector<std::unique_ptr<Expr>> live;
  std::set<const void*> seen;
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < 3000; ++i) {
      if (i % 3 == 0) live.push_back(std::make_unique<LocalExpr>(i));
      else if (i % 3 == 1) live.push_back(std::make_unique<BinaryExpr>(i));
      else live.push_back(std::make_unique<FuncExpr>(i));
    }
    // The survivors of the last round and the nodes made in the memory it freed.
    seen.clear();
    for (const auto& e : live) EXPECT_TRUE(seen.insert(e.get()).second) << "two live nodes at one address";
    for (std::size_t i = 0; i < live.size(); i += 2) live[i].reset();
    std::erase(live, nullptr);
  }
  for (int i = 0; i < static_cast<int>(live.size()); ++i) EXPECT_GE(live[i]->Col, 0);
}

TEST(NodePool, TreesBuiltOnOneThreadAndFreedOnAnotherStayWhole) {
  Symbols symbols;
  const auto lines = SampleLines();
  std::vector<std::shared_ptr<Routine>> built;
  std::thread builder([&] {
    for (int i = 0; i < 500; ++i) built.push_back(Routine::Parse("R" + std::to_string(i), lines, symbols));
  });
  builder.join();
  // The builder has ended: what it kept on its lists went to the shared ones.
  std::thread other([&] {
    std::vector<std::shared_ptr<Routine>> mine;
    for (int i = 0; i < 500; ++i) mine.push_back(Routine::Parse("S" + std::to_string(i), lines, symbols));
    built.resize(250);  // half of the first thread's trees freed here
    for (auto& r : mine) ASSERT_TRUE(r->Errors().empty());
  });
  other.join();
  for (const auto& r : built) {
    ASSERT_TRUE(r->Errors().empty());
    ASSERT_EQ(r->LineCount(), lines.size());
    const Line& set = r->Lines()[1];
    ASSERT_EQ(set.Cmds.size(), 2u);
    EXPECT_EQ(set.Cmds[0].Id, CmdId::Set);
    EXPECT_EQ(set.Cmds[1].Id, CmdId::Quit);
    EXPECT_EQ(r->FindLabel("ADD"), 3);
  }
}

}  // namespace
}  // namespace zelvar::engine
