// One job running unrelated pieces of untrusted work in turn: a step budget ends every kind of
// endless run with an error no M code can trap, and ResetState leaves nothing of the last
// piece behind.
#include <gtest/gtest.h>

#include <filesystem>

#include "TestMachine.h"

using namespace zelvar::engine;

namespace {

TEST(JobReuse, StepBudgetEndsEveryEndlessRun) {
  TestMachine tm;
  const char* endless[] = {
      "F  S X=1",
      "F  ",
      "F I=1:1 S X=I",
      "F I=1:0 ",
      "F  Q:0",
      "D  F  S Y=1",
      "W:1 1 F  ",
      "S X=\"F  \" X X",
      "S X=\"X X\" X X",
      "S $ET=\"S $EC=\"\"\"\" F  \" F  ",     // the trap would start the loop again
      "F  D",
      "H 3600",                                // a budget never waits
      "F  H 1",
      "WHILE 1 { S X=1 }",
      "DO { } WHILE 1",
  };
  for (const char* code : endless) {
    tm.J->SetStepLimit(5000);
    RunResult r = tm.Run(code);
    EXPECT_FALSE(r.Ok) << code;
    EXPECT_EQ(r.ErrorCode, "STEPLIMIT") << code << ": " << r.Error;
    tm.J->SetStepLimit(0);
    tm.J->ResetState("USER");
    tm.Output();
  }
}

TEST(JobReuse, WorkWithinTheBudgetRunsAsWithout) {
  TestMachine tm;
  tm.J->SetStepLimit(1000);
  RunResult r = tm.Run("S T=0 F I=1:1:100 S T=T+I");
  ASSERT_TRUE(r.Ok) << r.Error;
  r = tm.Run("W T");
  ASSERT_TRUE(r.Ok) << r.Error;
  EXPECT_EQ(tm.Output(), "5050");
  // Spent: every later entry point ends at its first step until the budget is set again.
  EXPECT_EQ(tm.Run("F  ").ErrorCode, "STEPLIMIT");
  EXPECT_EQ(tm.Run("W 1").ErrorCode, "STEPLIMIT");
  EXPECT_EQ(tm.Output(), "");
  tm.J->SetStepLimit(0);
  r = tm.Run("W 2");
  EXPECT_TRUE(r.Ok) << r.Error;
  EXPECT_EQ(tm.Output(), "2");
}

TEST(JobReuse, ResetLeavesNothingOfTheLastWorkBehind) {
  TestMachine tm;
  const auto root = std::filesystem::path(tm.Dir) / "files";
  std::filesystem::create_directories(root);
  tm.M->SetFilesRoot(root.string());
  ASSERT_TRUE(tm.Run("S A=1,B(2)=3 S $ET=\"Q\" I 1 L +^LK TS  TS").Ok);
  ASSERT_TRUE(tm.Run("O \"out.txt\":\"WN\" U \"out.txt\" W \"x\"").Ok);
  ASSERT_TRUE(tm.Run("S ^G=1 ZN \"%SYS\"").Ok);
  // Left in the middle of a DO with NEWed variables and an error recorded.
  tm.Run("D  N A S A=2 S X=1/0");
  tm.J->ResetState("USER");
  RunResult r = tm.Run(
      "W $D(A),$D(B),\"|\",$ET,\"|\",$EC,\"|\",$T,$TL,\"|\",$NAMESPACE,\"|\",$IO=$P,\"|\",$G(^G)");
  ASSERT_TRUE(r.Ok) << r.Error;
  EXPECT_EQ(tm.Output(), "00|||00|USER|1|1");
  // The lock went with the state: another job takes it at once.
  Job other(*tm.M, tm.Dev, "USER");
  ASSERT_TRUE(other.Execute("L +^LK:0 W $T").Ok);
  EXPECT_EQ(tm.Output(), "1");
}

}  // namespace
