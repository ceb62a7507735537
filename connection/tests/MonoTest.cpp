// The in-process machine mode against fake machine libraries.
#include <gtest/gtest.h>

#include "testing/ConnectTestSupport.h"
#include "connection/TMonoMachine.h"

using namespace orvane::connection;
using namespace orvane::connection::testing;

namespace {

void UseLibrary(TZelvarConnect& Connect, const char* File) {
  Connect.SetConnectType(cntZelvarMono);
  Connect.SetMonoLibraryCandidates({"/no/such/dir/libzelvarmono.so", File});
}

TEST(Mono, RunsCommandsInTheLoadedMachine) {
  TZelvarConnect Connect;
  UseLibrary(Connect, FAKE_MONO);
  Connect.SetNameSpace("USER");
  Connect.SetMonoDataDirectory("/data/here");
  Connect.SetActive(true);
  ASSERT_TRUE(Connect.Active());
  EXPECT_EQ(Connect.MonoSettings().Size, sizeof(ZelvarMonoSettings));
  EXPECT_EQ(Connect.Read("namespace"), "USER");
  EXPECT_EQ(Connect.Read("directory"), "/data/here");
  EXPECT_EQ(Connect.Read("1+1"), "eval:1+1");
  EXPECT_EQ(Connect.Read("bad"), "<UNDEFINED>bad");
  EXPECT_EQ(Connect.Write("^X(1)", "a\0b"s), "");
  EXPECT_EQ(Connect.Read("var ^X(1)"), "a\0b"s);
  EXPECT_EQ(Connect.Kill("^X(1)"), "");
  EXPECT_EQ(Connect.Read("var ^X(1)"), "");
  EXPECT_EQ(Connect.Execute("s x=1"), "exec:s x=1");
  EXPECT_EQ(Connect.ExecuteTerminal("w 1"), "exec:w 1");
  Connect.SetActive(false);
  EXPECT_FALSE(Connect.Active());
  EXPECT_EQ(Outcome([&] { Connect.Read("1"); }), "EMConnectError 2: Connect does not exist.");
  // A machine can be created again after it was freed.
  Connect.SetActive(true);
  EXPECT_TRUE(Connect.Active());
  EXPECT_EQ(Connect.Read("namespace"), "USER");
}

TEST(Mono, OutputGoesToTheEventsOfTheComponent) {
  TZelvarConnect Connect;
  UseLibrary(Connect, FAKE_MONO);
  Connect.SetActive(true);
  std::vector<std::string> Terminal;
  Connect.OnTerminalOutput = [&](TZelvarConnect&, const std::string& Text) { Terminal.push_back(Text); };
  EXPECT_EQ(Connect.Execute("out"), "0");
  EXPECT_EQ(Terminal, (std::vector<std::string>{"abc", "!", "\r\n", "\t", "\t", "def"}));
  Terminal.clear();
  std::vector<std::string> Groups;
  Connect.OnGroupRead = [&](TZelvarConnect&, const std::string& Text, bool& Continue) {
    EXPECT_TRUE(Continue);
    Groups.push_back(Text);
  };
  Connect.Execute("out");
  EXPECT_EQ(Groups, (std::vector<std::string>{"abc", "def"}));
  EXPECT_EQ(Terminal, (std::vector<std::string>{"!", "\r\n", "\t", "\t"}));
}

TEST(Mono, HandlerExceptionsReachTheCallerAfterTheMachineReturns) {
  TZelvarConnect Connect;
  UseLibrary(Connect, FAKE_MONO);
  Connect.SetActive(true);
  int Calls = 0;
  Connect.OnTerminalOutput = [&](TZelvarConnect&, const std::string&) {
    ++Calls;
    throw std::runtime_error("handler failed");
  };
  EXPECT_EQ(Outcome([&] { Connect.Execute("out"); }), "exception: handler failed");
  EXPECT_EQ(Calls, 1);
  EXPECT_TRUE(Connect.Active());
  Connect.OnTerminalOutput = nullptr;
  EXPECT_EQ(Connect.Execute("out"), "0");
}

TEST(Mono, FailsWithTheMessagesOfEachMissingPiece) {
  const struct {
    std::vector<std::string> Files;
    std::string NameSpace;
    std::string Outcome;
  } Cases[] = {
      {{"/no/such/libzelvarmono.so"}, "USER", "exception: Failed to load libzelvarmono.so."},
      {{FAKE_MONO_NO_CREATE}, "USER", "exception: Function CreateZelvarMonoVM not found"},
      {{FAKE_MONO_NO_FREE}, "USER", "exception: Function FreeZelvarMonoVM not found"},
      {{FAKE_MONO_NO_DEFAULTS}, "USER", "exception: Function GetDefaultSettingsVM not found"},
      {{FAKE_MONO}, "BROKEN", "exception: Function CreateZelvarMonoVM failed"},
      {{FAKE_MONO}, std::string(300, 'N'), "exception: The namespace is too long for the in-process machine."},
  };
  for (const auto& Case : Cases) {
    TZelvarConnect Connect;
    Connect.SetConnectType(cntZelvarMono);
    Connect.SetMonoLibraryCandidates(Case.Files);
    Connect.SetNameSpace(Case.NameSpace);
    EXPECT_EQ(Outcome([&] { Connect.SetActive(true); }), Case.Outcome) << Case.Files[0];
    EXPECT_FALSE(Connect.Active());
  }
}

TEST(Mono, OneMachinePerProcess) {
  TZelvarConnect First;
  UseLibrary(First, FAKE_MONO);
  First.SetActive(true);
  TZelvarConnect Second;
  UseLibrary(Second, FAKE_MONO);
  EXPECT_EQ(Outcome([&] { Second.SetActive(true); }),
            "exception: CreateZelvarMonoVM: ZelvarMono virtual machine already been created");
  EXPECT_FALSE(Second.Active());
  EXPECT_TRUE(First.Active());
  EXPECT_EQ(First.Read("1"), "eval:1");
}

TEST(Mono, TheLastConstructedComponentReceivesTheOutput) {
  TZelvarConnect Machine;
  UseLibrary(Machine, FAKE_MONO);
  Machine.SetActive(true);
  std::string MachineOutput;
  Machine.OnTerminalOutput = [&](TZelvarConnect&, const std::string& Text) { MachineOutput += Text; };
  {
    TZelvarConnect Later;
    std::string LaterOutput;
    Later.OnTerminalOutput = [&](TZelvarConnect&, const std::string& Text) { LaterOutput += Text; };
    Machine.Execute("out");
    EXPECT_EQ(LaterOutput, "abc!\r\n\t\tdef");
    EXPECT_EQ(MachineOutput, "");
  }
  // The slot no longer names the destroyed component: output is dropped, nothing breaks.
  EXPECT_EQ(Machine.Execute("out"), "0");
}

TEST(Mono, RefusesTextsBeyondTheMachinesLimit) {
  TZelvarConnect Connect;
  UseLibrary(Connect, FAKE_MONO);
  Connect.SetActive(true);
  EXPECT_EQ(Outcome([&] { Connect.Read(std::string(32769, 'x')); }),
            "exception: Text too long for the in-process machine (at most 32768 bytes).");
  EXPECT_EQ(Connect.Write("^Y", std::string(32768, 'y')), "");
  EXPECT_EQ(Connect.Read("var ^Y"), std::string(32768, 'y'));
  EXPECT_TRUE(Connect.Active());
}

TEST(Mono, LooksNextToTheProgramFirst) {
  const std::vector<std::string> Candidates = TMonoMachine::DefaultLibraryCandidates();
  ASSERT_EQ(Candidates.size(), 3u);
  EXPECT_NE(Candidates[0].find("/../lib/orvane/libzelvarmono.so"), std::string::npos);
  EXPECT_NE(Candidates[1].find("/../lib/libzelvarmono.so"), std::string::npos);
  EXPECT_EQ(Candidates[2], "libzelvarmono.so");
}

}  // namespace
