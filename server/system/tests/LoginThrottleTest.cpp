#include <gtest/gtest.h>

#include "server/system/LoginThrottle.h"

using namespace std::chrono_literals;
using zelvar::system::LoginThrottle;

TEST(LoginThrottle, DelaysDoublePerFailureUpToTheCapAndResetOnSuccess) {
  LoginThrottle t(100ms, 1000ms);
  EXPECT_EQ(t.Failed("bob"), 100ms);
  EXPECT_EQ(t.Failed("bob"), 200ms);
  EXPECT_EQ(t.Failed("bob"), 400ms);
  EXPECT_EQ(t.Failed("bob"), 800ms);
  EXPECT_EQ(t.Failed("bob"), 1000ms);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(t.Failed("bob"), 1000ms);
  EXPECT_EQ(t.Failed("ann"), 100ms);  // names are counted apart
  t.Succeeded("bob");
  EXPECT_EQ(t.Failed("bob"), 100ms);
}
