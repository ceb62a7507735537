#include "routines/TRecentList.h"
#include "routines/TimerPause.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace orvane::routines {
namespace {

struct TFakeTimer : TPausableTimer {
  bool Enabled = false;
  int Changes = 0;
  bool IsEnabled() const override { return Enabled; }
  void SetEnabled(bool Value) override {
    Enabled = Value;
    ++Changes;
  }
};

TEST(TimerPause, PausesAndRestoresEachToItsOwnState) {
  TFakeTimer Update, Debug;
  Update.Enabled = true;
  {
    TTimerPause Pause{&Update, &Debug};
    EXPECT_FALSE(Update.Enabled);
    EXPECT_FALSE(Debug.Enabled);
  }
  EXPECT_TRUE(Update.Enabled);
  EXPECT_FALSE(Debug.Enabled);
}

TEST(TimerPause, RestoresWhenAnExceptionLeaves) {
  TFakeTimer Update, Debug;
  Update.Enabled = Debug.Enabled = true;
  try {
    TTimerPause Pause{&Update, &Debug};
    throw std::runtime_error("lost connection");
  } catch (const std::runtime_error&) {
  }
  EXPECT_TRUE(Update.Enabled);
  EXPECT_TRUE(Debug.Enabled);
}

TEST(TimerPause, NestedPausesKeepTheOutermostState) {
  TFakeTimer Update;
  Update.Enabled = true;
  {
    TTimerPause Outer{&Update};
    {
      TTimerPause Inner{&Update, nullptr};
      EXPECT_FALSE(Update.Enabled);
    }
    EXPECT_FALSE(Update.Enabled);  // still paused by the outer command
  }
  EXPECT_TRUE(Update.Enabled);
}

TEST(RecentList, NewestFirstWithoutDuplicatesAtMostTen) {
  TRecentList Recent;
  for (int I = 0; I < 12; ++I) Recent.Add("R" + std::to_string(I) + ".INT");
  ASSERT_EQ(Recent.Entries().size(), 10u);
  EXPECT_EQ(Recent.Entries().front(), "R11.INT");
  EXPECT_EQ(Recent.Entries().back(), "R2.INT");
  Recent.Add("R5.INT");
  EXPECT_EQ(Recent.Entries().front(), "R5.INT");
  EXPECT_EQ(Recent.Entries().size(), 10u);
  Recent.Remove("R5.INT");
  Recent.Remove("NOT.THERE");
  EXPECT_EQ(Recent.Entries().size(), 9u);
  EXPECT_EQ(Recent.Entries().front(), "R11.INT");
  Recent.Add("");
  EXPECT_EQ(Recent.Entries().size(), 9u);
  Recent.Assign({"A.INT", "A.INT", "", "B.MAC"});
  EXPECT_EQ(Recent.Entries(), (std::vector<std::string>{"A.INT", "B.MAC"}));
}

}  // namespace
}  // namespace orvane::routines
