// The connection's in-process mode against the real libzelvarmono.so.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "connection/TZelvarConnect.h"

using namespace orvane::connection;

namespace {

class MonoMachine : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device rd;
    FDir = (std::filesystem::temp_directory_path() / ("zelvar-mono-" + std::to_string(rd()))).string();
    C.SetConnectType(cntZelvarMono);
    C.SetMonoLibraryCandidates({ZELVARMONO_LIB});
    C.SetMonoDataDirectory(FDir);
    C.SetNameSpace("USER");
    C.SetActive(true);
  }
  void TearDown() override {
    C.SetActive(false);
    std::error_code ec;
    std::filesystem::remove_all(FDir, ec);
  }
  std::string FDir;
  TZelvarConnect C;
};

}  // namespace

TEST_F(MonoMachine, RunsTheDataCommandsInProcess) {
  ASSERT_TRUE(C.Active());
  EXPECT_EQ(C.Read("1+1"), "2");
  C.Write("^Mono(\"a\")", "x\"y");
  EXPECT_EQ(C.Read("^Mono(\"a\")"), "x\"y");
  C.Kill("^Mono");
  EXPECT_EQ(C.Read("$d(^Mono)"), "0");
  EXPECT_EQ(C.Read("nosuch").rfind("<UNDEFINED>", 0), 0u);
  // Routine listing as the tools do it in this mode: "w n" per name, through OnGroupRead.
  C.Execute("s ^ROUTINE(\"AA\",1)=\" q\",^ROUTINE(\"BB\",1)=\" q\"");
  std::vector<std::string> names;
  C.OnGroupRead = [&](TZelvarConnect&, const std::string& v, bool&) { names.push_back(v); };
  // The % routines of %SYS show in every namespace's directory; only this namespace's own count here.
  C.Execute("s n=\"\" f  s n=$o(^ROUTINE(n)) q:n=\"\"  w:$e(n)'=\"%\" n");
  C.OnGroupRead = nullptr;
  EXPECT_EQ(names, (std::vector<std::string>{"AA", "BB"}));
  std::string text;
  C.OnTerminalOutput = [&](TZelvarConnect&, const std::string& v) { text += v; };
  C.ExecuteTerminal("w \"line 1\",!,\"line 2\",!");
  C.OnTerminalOutput = nullptr;
  EXPECT_EQ(text, "line 1\r\nline 2\r\n");
  // The system routines are there for the routine templates.
  EXPECT_EQ(C.Read("$d(^$R(\"%srv\"))"), "1");
}

TEST_F(MonoMachine, OnlyOneMachinePerProcess) {
  TZelvarConnect second;
  second.SetConnectType(cntZelvarMono);
  second.SetMonoLibraryCandidates({ZELVARMONO_LIB});
  second.SetMonoDataDirectory(FDir);
  try {
    second.SetActive(true);
    FAIL() << "a second machine was created";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "CreateZelvarMonoVM: ZelvarMono virtual machine already been created");
  }
}
