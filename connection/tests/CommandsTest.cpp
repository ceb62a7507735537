// The data commands against a scripted peer: request bytes, reply framing, group delivery,
// callbacks, terminal output, lost connections and malformed replies.
#include <gtest/gtest.h>

#include <chrono>

#include "testing/ConnectTestSupport.h"
#include "connection/TPollNotifierHook.h"
#include "mvalues/TMList.h"

using namespace orvane::connection;
using namespace orvane::connection::testing;

namespace {

struct TCommandCase {
  const char* Name;
  std::function<std::string(TZelvarConnect&)> Command;
  std::string Request;
  std::vector<std::string> Reply;  // parts sent with pauses, so that they arrive apart
  std::string Result;
  bool GroupHandler;
  std::vector<std::string> GroupReads;
  std::string LastMarker;
};

TEST(Commands, ExchangeRequestsAndReplies) {
  auto Read = [](std::string Expression) {
    return [Expression](TZelvarConnect& C) { return C.Read(Expression); };
  };
  const TCommandCase Cases[] = {
      {"read", Read("1+1"), Req('r', "1+1"), {Chunk("2") + kOk}, "2", false, {}, "<OK>"},
      {"read of nothing", Read("x"), Req('r', "x"), {kOk}, "", false, {}, "<OK>"},
      {"empty chunk", Read("x"), Req('r', "x"), {Chunk("") + kOk}, "", false, {}, "<OK>"},
      {"split inside the header", Read("x"), Req('r', "x"), {"<GO O", "N>:5", "\0hel"s, "lo<O", "K>\0"s}, "hello", false, {}, "<OK>"},
      {"split inside the payload", Read("x"), Req('r', "x"), {"<GO ON>:10\0abc"s, "defg", "hij" + kOk}, "abcdefghij", false, {}, "<OK>"},
      {"lone NUL between units", Read("x"), Req('r', "x"), {Chunk("v") + '\0' + kOk}, "v", false, {}, "<OK>"},
      {"two chunks keep the last", Read("x"), Req('r', "x"), {Chunk("a") + Chunk("b") + kOk}, "b", false, {}, "<OK>"},
      {"two chunks with a handler", Read("x"), Req('r', "x"), {Chunk("a") + Chunk("b") + kOk}, "b", true, {"a"}, "<OK>"},
      {"handler skips empty chunks", Read("x"), Req('r', "x"), {Chunk("a") + Chunk("") + Chunk("c") + kOk}, "c", true, {"a"}, "<OK>"},
      {"unknown unit is the result", Read("x"), Req('r', "x"), {"<UNDEFINED>x+1^R *a\0"s}, "<UNDEFINED>x+1^R *a\0"s, false, {}, "<UNDEFINED>"},
      {"text after OK ignored", Read("x"), Req('r', "x"), {Chunk("7") + "<OK>:trailer\0"s}, "7", false, {}, "<OK>"},
      {"terminal notice", Read("x"), Req('r', "x"), {"<TERMINAL>\0"s + Chunk("t") + kOk}, "t", false, {}, "<OK>"},
      {"bytes stay bytes", Read("$C(0,255)"), Req('r', "$C(0,255)"), {Chunk("\0\xff"s) + kOk}, "\0\xff"s, false, {}, "<OK>"},
      {"large payload", Read("big"), Req('r', "big"), {Chunk(std::string(32768, 'z')) + kOk}, std::string(32768, 'z'), false, {}, "<OK>"},
      {"write", [](TZelvarConnect& C) { return C.Write("^G(1)", "hello"); }, "w\0" "5\0" "^G(1)" "5\0" "hello"s, {kOk}, "", false, {}, "<OK>"},
      {"kill", [](TZelvarConnect& C) { return C.Kill("%password"); }, Req('k', "%password"), {kOk}, "", false, {}, "<OK>"},
      {"execute passes every chunk", [](TZelvarConnect& C) { return C.Execute("d list"); }, Req('x', "d list"),
       {Chunk("a") + Chunk("b"), Chunk("c") + kOk}, "c", true, {"a", "b", "c"}, "<OK>"},
      {"execute without handler", [](TZelvarConnect& C) { return C.Execute("d list"); }, Req('x', "d list"),
       {Chunk("a") + Chunk("b") + kOk}, "b", false, {}, "<OK>"},
      {"execute error unit goes to the handler too", [](TZelvarConnect& C) { return C.Execute("d bad"); }, Req('x', "d bad"),
       {"<SYNTAX>\0"s}, "<SYNTAX>\0"s, true, {"<SYNTAX>\0"s}, "<SYNTAX>"},
      {"group read", [](TZelvarConnect& C) { return C.GroupRead("^G"); },
       "fl:" + std::to_string(orvane::mvalues::TMList().lb({"^G"}).size()) + '\0' + orvane::mvalues::TMList().lb({"^G"}),
       {Chunk("1") + Chunk("2") + kOk}, "2", true, {"1"}, "<OK>"},
  };
  for (const TCommandCase& Case : Cases) {
    TScriptedPeer Peer;
    std::string Request;
    Peer.Run([&](TScriptedPeer& P) { AnswerOneRequest(P, Request, Case.Reply); });
    TZelvarConnect Connect;
    Open(Connect, Peer);
    std::vector<std::string> Groups;
    if (Case.GroupHandler)
      Connect.OnGroupRead = [&](TZelvarConnect&, const std::string& Value, bool&) { Groups.push_back(Value); };
    std::string Result;
    EXPECT_EQ(Outcome([&] { Result = Case.Command(Connect); }), "ok") << Case.Name;
    EXPECT_EQ(Result, Case.Result) << Case.Name;
    EXPECT_EQ(Groups, Case.GroupReads) << Case.Name;
    EXPECT_EQ(Connect.LastMarker(), Case.LastMarker) << Case.Name;
    EXPECT_TRUE(Connect.Active()) << Case.Name;
    EXPECT_FALSE(Connect.GetBlocked()) << Case.Name;
    Connect.SetActive(false);
    EXPECT_EQ(Peer.Join(), "") << Case.Name;
    EXPECT_EQ(Request, Case.Request) << Case.Name;
  }
}

TEST(Commands, AHandlerCanStopTheReading) {
  TScriptedPeer Peer;
  Peer.Run([](TScriptedPeer& P) {
    auto Link = Greet(P);
    Link->ReadRequest();
    Link->Send(Chunk("a") + Chunk("b") + Chunk("c") + kOk);
    Link->WaitClosed(2000);
  });
  TZelvarConnect Connect;
  Open(Connect, Peer);
  std::vector<std::string> Groups;
  Connect.OnGroupRead = [&](TZelvarConnect&, const std::string& Value, bool& Continue) {
    Groups.push_back(Value);
    if (Value == "a") Continue = false;
  };
  const std::string Result = Connect.Execute("d list");
  EXPECT_EQ(Result, "<GO ON>:1\0b"s);
  EXPECT_EQ(Groups, (std::vector<std::string>{"a", "<GO ON>:1\0b"s}));
  EXPECT_EQ(Connect.LastMarker(), "<GO ON>");
  // "c" and the closing unit are still to be read.
  EXPECT_EQ(Connect.ReceiveBuffer().Bytes(), Chunk("c") + kOk);
  Connect.SetActive(false);
  EXPECT_EQ(Peer.Join(), "");
}

TEST(Commands, AnswersCallbacksDuringACommand) {
  for (bool Assigned : {true, false}) {
    TScriptedPeer Peer;
    std::string Answer;
    Peer.Run([&](TScriptedPeer& P) {
      auto Link = Greet(P);
      Link->ReadRequest();
      Link->Send("<CALLBACK>1:3\0abc"s);
      Answer = Link->ReadRequest();
      Link->Send(Chunk("done") + kOk);
      Link->WaitClosed(2000);
    });
    TZelvarConnect Connect;
    Open(Connect, Peer);
    std::string Command;
    if (Assigned)
      Connect.OnCallback = [&](TZelvarConnect&, const std::string& Text, std::string& Result) {
        Command = Text;
        Result = "xyz";
      };
    EXPECT_EQ(Connect.Read("x"), "done");
    Connect.SetActive(false);
    EXPECT_EQ(Peer.Join(), "");
    EXPECT_EQ(Command, Assigned ? "abc" : "");
    EXPECT_EQ(Answer, Assigned ? Req('c', "xyz") : Req('c', ""));
  }
}

TEST(Commands, TerminalOutputComesInBlocksOf2048Bytes) {
  std::string Output(5000, '\0');
  for (std::size_t I = 0; I < Output.size(); ++I) Output[I] = static_cast<char>('a' + I % 26);
  const struct {
    const char* Name;
    std::vector<std::string> Reply;
    std::vector<std::size_t> Blocks;
    std::string Result;
  } Cases[] = {
      {"all at once", {Output + '\0' + kOk}, {2048, 2048, 904}, kOk},
      {"in parts", {Output.substr(0, 100), Output.substr(100, 3000), Output.substr(3100) + '\0', kOk}, {2048, 2048, 904}, kOk},
      {"zero byte alone", {Output, std::string(1, '\0'), "<OK>:x\0"s}, {2048, 2048, 904}, "<OK>:x\0"s},
      {"no output", {std::string(1, '\0') + kOk}, {}, kOk},
      {"exactly one block", {Output.substr(0, 2048) + '\0' + kOk}, {2048}, kOk},
      {"error unit after the stream", {"ab"s + '\0' + "<UNDEFINED>\0"s}, {2}, "<UNDEFINED>\0"s},
  };
  for (const auto& Case : Cases) {
    TScriptedPeer Peer;
    std::string Request;
    Peer.Run([&](TScriptedPeer& P) { AnswerOneRequest(P, Request, Case.Reply); });
    TZelvarConnect Connect;
    Open(Connect, Peer);
    std::vector<std::size_t> Blocks;
    std::string Text;
    Connect.OnTerminalOutput = [&](TZelvarConnect&, const std::string& Value) {
      Blocks.push_back(Value.size());
      Text += Value;
    };
    EXPECT_EQ(Connect.ExecuteTerminal("w x"), Case.Result) << Case.Name;
    EXPECT_EQ(Blocks, Case.Blocks) << Case.Name;
    if (Case.Blocks.size() == 3) {
      EXPECT_EQ(Text, Output) << Case.Name;
    }
    EXPECT_TRUE(Connect.Active()) << Case.Name;
    EXPECT_EQ(Connect.ReceiveBuffer().Length(), 0) << Case.Name;
    Connect.SetActive(false);
    EXPECT_EQ(Peer.Join(), "") << Case.Name;
    EXPECT_EQ(Request, Req('t', "w x")) << Case.Name;
  }
}

TEST(Commands, NothingAfterTheTerminalStreamIsLost) {
  // The closing unit and an unasked unit after it arrive with the stream's last bytes.
  TScriptedPeer Peer;
  Peer.Run([](TScriptedPeer& P) {
    auto Link = Greet(P);
    Link->ReadRequest();
    Link->Send("out\0"s + kOk + "<CALLBACK>4:2\0hi"s);
    Link->ReadRequest();  // the idle answer
    Link->WaitClosed(2000);
  });
  TPollNotifierHook Hook;
  TZelvarConnect Connect;
  Open(Connect, Peer, &Hook);
  std::string Text;
  Connect.OnTerminalOutput = [&](TZelvarConnect&, const std::string& Value) { Text += Value; };
  std::string Callback;
  Connect.OnCallback = [&](TZelvarConnect&, const std::string& Command, std::string&) { Callback = Command; };
  EXPECT_EQ(Connect.ExecuteTerminal("w x"), kOk);
  EXPECT_EQ(Text, "out");
  // The unasked unit may have come with the reply (then it is handled as the command ends) or
  // after it (then with the next notification).
  for (int I = 0; I < 20 && Callback.empty(); ++I) Hook.ProcessEvents(100);
  EXPECT_EQ(Callback, "hi");
  Connect.SetActive(false);
  EXPECT_EQ(Peer.Join(), "");
}

struct TLostCase {
  const char* Name;
  bool Terminal;
  std::string Sent;  // before the peer hangs up
  bool Reset;
  std::string Outcome;
  std::string Output;
};

TEST(Commands, ALostConnectionEndsTheCommandAndTheSession) {
  const TLostCase Cases[] = {
      {"inside a payload", false, "<GO ON>:10\0abc"s, false, "ok", ""},
      {"inside a header", false, "<GO O", false, "ok", ""},
      {"before any reply", false, "", false, "ok", ""},
      {"after a whole chunk", false, Chunk("a"), false, "ok", ""},
      {"reset by the server", false, "", true,
       "ESocketError 10054: Windows socket error. Code 10054: Connection reset by peer.", ""},
      {"inside the terminal stream", true, "abc", false, "ok", "abc"},
      {"before the closing unit", true, "abc\0"s, false, "ok", "abc"},
  };
  for (const TLostCase& Case : Cases) {
    TScriptedPeer Peer;
    Peer.Run([&](TScriptedPeer& P) {
      auto Link = Greet(P);
      Link->ReadRequest();
      if (!Case.Sent.empty()) Link->Send(Case.Sent);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      if (Case.Reset)
        Link->Reset();
      else
        Link->Close();
      // No command may follow on a fresh connection without a session.
      if (P.Pending(0, 200)) throw std::runtime_error("client connected again");
    });
    TZelvarConnect Connect;
    Open(Connect, Peer);
    std::string Output;
    Connect.OnTerminalOutput = [&](TZelvarConnect&, const std::string& Value) { Output += Value; };
    std::string Result = "unset";
    const auto Start = std::chrono::steady_clock::now();
    EXPECT_EQ(Outcome([&] { Result = Case.Terminal ? Connect.ExecuteTerminal("w x") : Connect.Read("x"); }),
              Case.Outcome)
        << Case.Name;
    EXPECT_LT(std::chrono::steady_clock::now() - Start, std::chrono::seconds(5)) << Case.Name;
    if (Case.Outcome == "ok") {
      EXPECT_EQ(Result, "") << Case.Name;
    }
    EXPECT_EQ(Output, Case.Output) << Case.Name;
    EXPECT_FALSE(Connect.Active()) << Case.Name;
    EXPECT_FALSE(Connect.Socket().Active()) << Case.Name;
    EXPECT_FALSE(Connect.GetBlocked()) << Case.Name;
    EXPECT_EQ(Connect.LastMarker(), "") << Case.Name;
    EXPECT_EQ(Outcome([&] { Connect.Read("again"); }), "EMConnectError 2: Connect does not exist.") << Case.Name;
    EXPECT_EQ(Peer.Join(), "") << Case.Name;
  }
}

TEST(Commands, UnframeableRepliesCloseTheConnection) {
  const struct {
    const char* Name;
    std::string Reply;
  } Cases[] = {
      {"header longer than the buffer", std::string(40000, 'h')},
      {"payload count above 32768", "<GO ON>:40000\0"s + std::string(100, 'p')},
      {"negative payload count", "<CALLBACK>1:-5\0"s},
  };
  for (const auto& Case : Cases) {
    for (TErrorHandler Handler : {htException, htEvent}) {
      TScriptedPeer Peer;
      bool ClientClosed = false;
      Peer.Run([&](TScriptedPeer& P) {
        auto Link = Greet(P);
        Link->ReadRequest();
        try {
          Link->Send(Case.Reply);
        } catch (const std::exception&) {
          // The client may close before the whole reply is sent.
        }
        ClientClosed = Link->WaitClosed(2000);
      });
      TZelvarConnect Connect;
      Open(Connect, Peer);
      Connect.SetErrorHandler(Handler);
      std::vector<TConnectError> Events;
      Connect.OnConnectError = [&](TZelvarConnect&, TConnectError Error) { Events.push_back(Error); };
      std::string Result = "unset";
      EXPECT_EQ(Outcome([&] { Result = Connect.Read("x"); }),
                Handler == htException ? "EMConnectError 1: Not compatible server data format." : "ok")
          << Case.Name;
      if (Handler == htEvent) {
        EXPECT_EQ(Result, "") << Case.Name;
        EXPECT_EQ(Events, std::vector<TConnectError>{ceBadFormat}) << Case.Name;
      }
      EXPECT_FALSE(Connect.Active()) << Case.Name;
      EXPECT_FALSE(Connect.Socket().Active()) << Case.Name;
      EXPECT_FALSE(Connect.GetBlocked()) << Case.Name;
      EXPECT_EQ(Peer.Join(), "") << Case.Name;
      EXPECT_TRUE(ClientClosed) << Case.Name;
    }
  }
}

TEST(Commands, InactiveComponentSendsNothing) {
  TZelvarConnect Connect;
  const std::string NotConnected = "EMConnectError 2: Connect does not exist.";
  const std::function<void()> Commands[] = {
      [&] { Connect.Read("1"); },          [&] { Connect.Write("X", "1"); },
      [&] { Connect.Execute("s X=1"); },   [&] { Connect.Kill("X"); },
      [&] { Connect.ExecuteTerminal("w 1"); }, [&] { Connect.GroupRead("^X"); },
  };
  for (const auto& Command : Commands) EXPECT_EQ(Outcome(Command), NotConnected);
  EXPECT_FALSE(Connect.Socket().Active());

  Connect.SetErrorHandler(htEvent);
  int Events = 0;
  Connect.OnConnectError = [&](TZelvarConnect&, TConnectError Error) { Events += Error == ceNotConnected; };
  EXPECT_EQ(Connect.Read("1"), "");
  EXPECT_EQ(Events, 1);
  EXPECT_FALSE(Connect.Socket().Active());
}

TEST(Commands, AWaitThatTimesOutWaitsAgain) {
  TScriptedPeer Peer;
  Peer.Run([](TScriptedPeer& P) {
    auto Link = Greet(P);
    Link->ReadRequest();
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    Link->Send(Chunk("late") + kOk);
    Link->WaitClosed(2000);
  });
  TZelvarConnect Connect;
  Aim(Connect, Peer);
  Connect.SetTimeOutMilliseconds(10);
  Connect.SetActive(true);
  EXPECT_EQ(Connect.Read("x"), "late");
  Connect.SetActive(false);
  EXPECT_EQ(Peer.Join(), "");
}

TEST(Commands, ParameterListsJoinAndSplitLines) {
  TScriptedPeer Peer;
  std::string Request;
  Peer.Run([&](TScriptedPeer& P) {
    auto Link = Greet(P);
    Request = Link->ReadRequest();
    Link->Send(Chunk("x\r\ny\nz\r\n") + kOk);
    Link->WaitClosed(2000);
  });
  TZelvarConnect Connect;
  Open(Connect, Peer);
  Connect.Query() = {"a", "b"};
  Connect.ReadParam();
  EXPECT_EQ(Connect.QueryResult(), (std::vector<std::string>{"x", "y", "z"}));
  Connect.SetActive(false);
  EXPECT_EQ(Peer.Join(), "");
  EXPECT_EQ(Request, Req('r', "a\r\nb\r\n"));
}

TEST(Commands, SocketErrorsLeaveTheBlockCounterBalanced) {
  TScriptedPeer Peer;
  Peer.Run([](TScriptedPeer& P) {
    auto Link = Greet(P);
    Link->ReadRequest();
    Link->Reset();
  });
  TPollNotifierHook Hook;
  TZelvarConnect Connect;
  Open(Connect, Peer, &Hook);
  Connect.SetBlocked(true);  // an outer operation
  EXPECT_NE(Outcome([&] { Connect.Read("x"); }), "ok");
  EXPECT_TRUE(Connect.GetBlocked());
  Connect.SetBlocked(false);
  EXPECT_FALSE(Connect.GetBlocked());
  EXPECT_EQ(Hook.WatchCount(), 0u);
  EXPECT_EQ(Peer.Join(), "");
}

}  // namespace
