#include <gtest/gtest.h>

#include "engine/BufferDevice.h"
#include "engine/Job.h"
#include "engine/Machine.h"
#include "storage/Database.h"
#include "storage/LockTable.h"
#include "TestMachine.h"

using namespace zelvar::engine;

namespace {

TEST(Interpreter, RunsCommandLines) {
  TestMachine tm;
  struct Case {
    const char* Code;
    const char* Out;
  } cases[] = {
      {"W 1+2", "3"},
      {"S X=5 W X*2", "10"},
      {"W \"a\"_\"b\",!", "ab\n"},
      {"F I=1:1:3 W I", "123"},
      {"S A(1)=1,A(2)=2 S K=\"\" F  S K=$O(A(K)) Q:K=\"\"  W K", "12"},
      {"W $P(\"a^b^c\",\"^\",2)", "b"},
      {"I 1 W \"y\"", "y"},
      {"I 0 W \"y\"", ""},
      {"I 0 W 1 E  W 2", ""},
      {"E  W 2", "2"},
      {"W 7\\2,7#2,-7#2,7/2", "3113.5"},
      {"W 1/3", ".3333333333333333333"},
  };
  for (const auto& c : cases) {
    RunResult r = tm.Run(c.Code);
    EXPECT_TRUE(r.Ok) << c.Code << ": " << r.Error;
    EXPECT_EQ(tm.Output(), c.Out) << c.Code;
  }
}

}  // namespace
