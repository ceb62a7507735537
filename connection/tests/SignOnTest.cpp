// Signing on and installing the server's support routines: the exact requests.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "testing/ConnectTestSupport.h"
#include "connection/SignOn.h"
#include "connection/SysRoutines.h"

using namespace orvane::connection;
using namespace orvane::connection::testing;

namespace {

std::string WriteReq(const std::string& Name, const std::string& Value) {
  return "w\0"s + std::to_string(Name.size()) + '\0' + Name + std::to_string(Value.size()) + '\0' + Value;
}

// A session whose peer answers requests from a table (default: an empty "<OK>") and records
// them; the peer stops after Count requests.
std::vector<std::string> Exchange(std::size_t Count, const std::vector<std::pair<std::string, std::string>>& Replies,
                                  const std::function<void(TZelvarConnect&)>& Body) {
  TScriptedPeer Peer;
  Peer.Run([&](TScriptedPeer& P) {
    auto Link = Greet(P);
    for (std::size_t I = 0; I < Count; ++I) {
      const std::string Request = Link->ReadRequest();
      std::string Reply = kOk;
      for (const auto& [Asked, Answer] : Replies)
        if (Asked == Request) Reply = Answer;
      Link->Send(Reply);
    }
    const std::string More = Link->ReadAvailable(100);
    if (!More.empty()) throw std::runtime_error("unexpected request: " + More);
  });
  TZelvarConnect Connect;
  Open(Connect, Peer);
  Body(Connect);
  Connect.SetActive(false);
  EXPECT_EQ(Peer.Join(), "");
  return Peer.Requests();
}

const std::string kPrepare = Req('r', "$SYSTEM.Security.Login(\" \",\" \")");
const std::string kCheck = Req('r', "$SYSTEM.Security.Login(%username,%password)");
const std::string kForget = Req('k', "%password");
const std::string kLicense = Req('r', "$system.License.Login(%username)");

TEST(SignOn, SendsTheCredentialsAsDataAndForgetsThePassword) {
  const struct {
    const char* Name;
    std::string Reply;
    bool Accepted;
  } Cases[] = {
      {"accepted", Chunk("1") + kOk, true},
      {"accepted with text after the digits", Chunk("1,admin") + kOk, true},
      {"refused", Chunk("0") + kOk, false},
      {"no digits", Chunk("x") + kOk, false},
      {"negative is no digit", Chunk("-1") + kOk, false},
      {"empty reply", kOk, false},
      {"server error", "<UNDEFINED>\0"s, false},
  };
  for (const auto& Case : Cases) {
    bool Accepted = !Case.Accepted;
    const auto Requests = Exchange(Case.Accepted ? 6 : 5, {{kCheck, Case.Reply}}, [&](TZelvarConnect& C) {
      Accepted = DatabaseSignOnWith(C, "bob", "s\"e'cret");
    });
    EXPECT_EQ(Accepted, Case.Accepted) << Case.Name;
    std::vector<std::string> Expected = {kPrepare, WriteReq("%username", "bob"), WriteReq("%password", "s\"e'cret"),
                                         kCheck, kForget};
    if (Case.Accepted) Expected.push_back(kLicense);
    EXPECT_EQ(Requests, Expected) << Case.Name;
  }
}

TEST(SignOn, AnEmptyUserNameSendsNothing) {
  const auto Requests = Exchange(0, {}, [](TZelvarConnect& C) { EXPECT_FALSE(SignOnAttempt(C, "", "pw")); });
  EXPECT_TRUE(Requests.empty());
}

TEST(SignOn, TheLoopOfADialogRetriesWithoutPreparingAgain) {
  const auto Requests = Exchange(10, {{kCheck, Chunk("0") + kOk}}, [](TZelvarConnect& C) {
    SignOnPrepare(C);
    EXPECT_FALSE(SignOnAttempt(C, "bob", "wrong"));
    EXPECT_FALSE(SignOnAttempt(C, "bob", "again"));
    SignOnComplete(C);
  });
  ASSERT_EQ(Requests.size(), 10u);
  EXPECT_EQ(Requests.front(), kPrepare);
  EXPECT_EQ(Requests[2], WriteReq("%password", "wrong"));
  EXPECT_EQ(Requests[6], WriteReq("%password", "again"));
  EXPECT_EQ(Requests.back(), kLicense);
}

TEST(SysRoutines, ChecksTheThreeRoutinesInOrder) {
  const std::string Srv = Req('r', "$d(^$R(\"%srv\"))");
  const std::string Mpp = Req('r', "$d(^$R(\"%MPP\"))");
  const std::string Rsel = Req('r', "$d(^$R(\"%RSEL\"))");
  const std::string One = Chunk("1") + kOk;
  EXPECT_EQ(Exchange(3, {{Srv, One}, {Mpp, One}, {Rsel, One}}, [](TZelvarConnect& C) { EXPECT_TRUE(HaveSysRoutines(C)); }),
            (std::vector<std::string>{Srv, Mpp, Rsel}));
  EXPECT_EQ(Exchange(2, {{Srv, One}, {Mpp, Chunk("0") + kOk}}, [](TZelvarConnect& C) { EXPECT_FALSE(HaveSysRoutines(C)); }),
            (std::vector<std::string>{Srv, Mpp}));
}

class SysRoutineFile : public ::testing::Test {
 protected:
  void SetUp() override {
    FPath = std::filesystem::temp_directory_path() / ("install-" + std::to_string(::getpid()) + ".rou");
  }
  void TearDown() override { std::filesystem::remove(FPath); }
  void Write(const std::string& Text) { std::ofstream(FPath, std::ios::binary) << Text; }
  std::filesystem::path FPath;
};

TEST_F(SysRoutineFile, InstallsEveryRoutineOfTheFile) {
  Write("header 1\r\nheader 2\r\n%srv.INT^1\r\nwo(x) w x\r\n q\r\n\r\nAB^other\nAB ;\n\n");
  std::vector<std::string> Output;
  const auto Requests = Exchange(9, {{Req('t', "s tmp=$v(\"rou\",\"c\",\"%srv\")"), "\0"s + kOk},
                                      {Req('t', "s tmp=$v(\"rou\",\"c\",\"AB\")"), "\0"s + kOk}},
                                 [&](TZelvarConnect& C) {
                                   C.OnTerminalOutput = [&](TZelvarConnect&, const std::string& Text) { Output.push_back(Text); };
                                   ImportSysRoutines(C, FPath.string());
                                 });
  EXPECT_EQ(Requests, (std::vector<std::string>{
                          WriteReq("^ROUTINE(\"%srv\",1)", "wo(x) w x"),
                          WriteReq("^ROUTINE(\"%srv\",2)", " q"),
                          Req('x', "s ^ROUTINE(\"%srv\",0)=$h"),
                          Req('x', "s ^ROUTINE(\"%srv\")=\"2,11\""),
                          Req('t', "s tmp=$v(\"rou\",\"c\",\"%srv\")"),
                          WriteReq("^ROUTINE(\"AB\",1)", "AB ;"),
                          Req('x', "s ^ROUTINE(\"AB\",0)=$h"),
                          Req('x', "s ^ROUTINE(\"AB\")=\"1,4\""),
                          Req('t', "s tmp=$v(\"rou\",\"c\",\"AB\")"),
                      }));
  EXPECT_EQ(Output, (std::vector<std::string>{"Routine %srv.INT has been imported.\r\n", "Routine %srv.INT has been compiled.\r\n",
                                              "Routine AB.INT has been imported.\r\n", "Routine AB.INT has been compiled.\r\n"}));
}

TEST_F(SysRoutineFile, RefusesBadFilesBeforeSendingAnything) {
  const struct {
    const char* Name;
    std::string Text;
    std::string Message;
  } Cases[] = {
      {"name that would change the command", "h\nh\nX\")=1 k ^A s (\".INT\nline\n\n", "does not name a routine"},
      {"empty name", "h\nh\n.INT\nline\n\n", "does not name a routine"},
      {"line too long", "h\nh\nOK.INT\n" + std::string(32768, 'x') + "\n\n", "longer than 32767 bytes"},
  };
  for (const auto& Case : Cases) {
    Write(Case.Text);
    std::string Failure;
    const auto Requests = Exchange(0, {}, [&](TZelvarConnect& C) { Failure = Outcome([&] { ImportSysRoutines(C, FPath.string()); }); });
    EXPECT_NE(Failure.find(Case.Message), std::string::npos) << Case.Name << ": " << Failure;
    EXPECT_TRUE(Requests.empty()) << Case.Name;
  }
  std::filesystem::remove(FPath);
  EXPECT_NE(Outcome([&] { TZelvarConnect C; ImportSysRoutines(C, FPath.string()); }).find("Cannot open"), std::string::npos);
}

}  // namespace
