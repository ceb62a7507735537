// Terminal executes in flight together (ExecuteTerminalMany) against a scripted peer: the
// requests go out as the window allows, each output and closing unit comes back in order,
// and Done's "no more" stops the sending but not the reading.
#include <gtest/gtest.h>

#include "testing/ConnectTestSupport.h"

using namespace orvane::connection;
using namespace orvane::connection::testing;
using namespace std::string_literals;

namespace {

struct TManyRun {
  std::vector<std::string> Outputs;
  std::vector<std::string> Closings;
};

TManyRun RunMany(TZelvarConnect& Connect, const std::vector<std::string>& Commands, std::size_t Window,
                 std::size_t StopAfter = 100) {
  TManyRun Run;
  std::string Output;
  Connect.OnTerminalOutput = [&](TZelvarConnect&, const std::string& Text) { Output += Text; };
  std::size_t Next = 0;
  Connect.ExecuteTerminalMany(
      [&](std::string& CommandLine) {
        if (Next == Commands.size()) return false;
        CommandLine = Commands[Next++];
        return true;
      },
      Window,
      [&](const std::string& Closing) {
        Run.Outputs.push_back(Output);
        Run.Closings.push_back(Closing);
        Output.clear();
        return Run.Closings.size() < StopAfter;
      });
  Connect.OnTerminalOutput = nullptr;
  return Run;
}

TEST(TerminalMany, RepliesComeBackInTheOrderOfTheRequests) {
  TScriptedPeer Peer;
  std::vector<std::string> Requests;
  Peer.Run([&](TScriptedPeer& P) {
    auto Link = Greet(P);
    // Two in flight before any reply: the window.
    Requests.push_back(Link->ReadRequest());
    Requests.push_back(Link->ReadRequest());
    Link->Send("a\r\n\0"s + kOk + "bb\0"s);
    Link->SendParts({kOk});
    Requests.push_back(Link->ReadRequest());
    Link->Send(std::string(5000, 'c') + '\0' + "<UNDEFINED>\0"s);
    Link->WaitClosed(2000);
  });
  TZelvarConnect Connect;
  Open(Connect, Peer);
  const TManyRun Run = RunMany(Connect, {"w 1", "w 2", "w 3"}, 2);
  EXPECT_EQ(Run.Outputs, (std::vector<std::string>{"a\r\n", "bb", std::string(5000, 'c')}));
  EXPECT_EQ(Run.Closings, (std::vector<std::string>{kOk, kOk, "<UNDEFINED>\0"s}));
  EXPECT_EQ(Connect.LastMarker(), "<UNDEFINED>");
  EXPECT_TRUE(Connect.Active());
  EXPECT_EQ(Connect.ReceiveBuffer().Length(), 0);
  Connect.SetActive(false);
  EXPECT_EQ(Peer.Join(), "");
  EXPECT_EQ(Requests, (std::vector<std::string>{Req('t', "w 1"), Req('t', "w 2"), Req('t', "w 3")}));
}

TEST(TerminalMany, NoMoreSendsNothingFurtherButReadsWhatIsUnderWay) {
  TScriptedPeer Peer;
  std::string Late;
  Peer.Run([&](TScriptedPeer& P) {
    auto Link = Greet(P);
    Link->ReadRequest();
    Link->ReadRequest();
    Link->Send("1\0"s + kOk + "2\0"s + kOk);
    // Nothing else may come: Done said no more after the first reply.
    Late = Link->ReadAvailable(300);
    Link->WaitClosed(2000);
  });
  TZelvarConnect Connect;
  Open(Connect, Peer);
  const TManyRun Run = RunMany(Connect, {"w 1", "w 2", "w 3", "w 4"}, 2, 1);
  EXPECT_EQ(Run.Outputs, (std::vector<std::string>{"1", "2"}));
  EXPECT_TRUE(Connect.Active());
  Connect.SetActive(false);
  EXPECT_EQ(Peer.Join(), "");
  EXPECT_EQ(Late, "");
}

TEST(TerminalMany, ALostConnectionEndsItInactive) {
  TScriptedPeer Peer;
  Peer.Run([&](TScriptedPeer& P) {
    auto Link = Greet(P);
    Link->ReadRequest();
    Link->Send("part of the"s);
    Link->Close();
  });
  TZelvarConnect Connect;
  Open(Connect, Peer);
  const TManyRun Run = RunMany(Connect, {"w 1", "w 2"}, 1);
  EXPECT_TRUE(Run.Closings.empty());
  EXPECT_FALSE(Connect.Active());
  EXPECT_EQ(Peer.Join(), "");
}

}  // namespace
