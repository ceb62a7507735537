#pragma once
// A GoogleTest fixture whose tests share one `zelvar serve` (testing/TZelvarProcess), started
// before the suite's first test and stopped after its last. A server that did not start fails
// every test with serve's reason. A suite derives as
//   class MyTest : public TZelvarSuite<MyTest> { public: static constexpr const char
//   *ServerProgram = ZELVAR_BIN, *ServerUser = "dev", *ServerPassword = "..."; ... };
// and a SetUp of its own calls TZelvarSuite::SetUp() first.
#include <gtest/gtest.h>

#include <memory>

#include "testing/TZelvarProcess.h"

namespace orvane::testing {

template <class TSuite>
class TZelvarSuite : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    Zelvar = std::make_unique<TZelvarProcess>(TSuite::ServerProgram, TSuite::ServerUser, TSuite::ServerPassword);
  }
  static void TearDownTestSuite() { Zelvar.reset(); }

  void SetUp() override { ASSERT_NE(Zelvar->Port(), 0) << Zelvar->Error(); }

  static inline std::unique_ptr<TZelvarProcess> Zelvar;
};

}  // namespace orvane::testing
