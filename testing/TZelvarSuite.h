#pragma once
// A GoogleTest fixture whose tests share one `zelvar serve` (testing/TZelvarProcess) with one
// account, started before the suite's first test and stopped after its last. A server that did
// not start fails every test with serve's reason. A suite derives as
//   class MyTest : public TZelvarSuite<MyTest> { ... };
// (the class names the suite, so that each has a server of its own) and does its own set-up
// in SetUpSession, which runs only when the server is up. The test target defines ZELVAR_BIN,
// the path of the zelvar program.
#include <gtest/gtest.h>

#include <memory>

#include "testing/TZelvarProcess.h"

#ifndef ZELVAR_BIN
#error "a test on TZelvarSuite is compiled with ZELVAR_BIN, the path of the zelvar program"
#endif

namespace orvane::testing {

template <class TSuite>
class TZelvarSuite : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { Zelvar = std::make_unique<TZelvarProcess>(ZELVAR_BIN, "tester", "suite-password-1"); }
  static void TearDownTestSuite() { Zelvar.reset(); }

  void SetUp() final {
    ASSERT_NE(Zelvar->Port(), 0) << Zelvar->Error();
    SetUpSession();
  }
  virtual void SetUpSession() {}

  static inline std::unique_ptr<TZelvarProcess> Zelvar;
};

}  // namespace orvane::testing
