// Units the server sends between commands, BLOB transfer, subscriptions, stored sessions.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <sstream>

#include "testing/ConnectTestSupport.h"
#include "connection/TPollNotifierHook.h"
#include "mvalues/TMList.h"

using namespace orvane::connection;
using namespace orvane::connection::testing;

namespace {

std::string Msg(const std::string& Id, const std::string& Name, const std::string& Params) {
  const std::string List = orvane::mvalues::TMList().lb({Name, Params});
  return "<ONMSGCALLBACK>" + Id + ":" + std::to_string(List.size()) + '\0' + List;
}

struct TIdleCase {
  const char* Name;
  std::vector<std::string> Parts;  // sent apart
  std::vector<std::string> Handled;
  std::vector<std::string> Answers;
  std::string Failure;
};

TEST(Idle, HandlesUnitsBetweenCommands) {
  const TIdleCase Cases[] = {
      {"callback answered", {"<CALLBACK>5:3\0abc"s}, {"callback abc"}, {"<CALLBACK>5:6\0result"s}, ""},
      {"callback 0 is not answered", {"<CALLBACK>0:3\0abc"s}, {"callback abc"}, {}, ""},
      {"message", {Msg("2", "ev", "p1")}, {"event ev p1"}, {"<CALLBACK>2:0\0"s}, ""},
      {"message 0 is not answered", {Msg("0", "ev", "")}, {"event ev "}, {}, ""},
      {"two units in one read, in order", {"<CALLBACK>1:1\0a"s + Msg("3", "e", "x")}, {"callback a", "event e x"},
       {"<CALLBACK>1:6\0result"s, "<CALLBACK>3:0\0"s}, ""},
      {"unit split across reads", {"<CALLBA", "CK>7:4\0ab"s, "cd"}, {"callback abcd"}, {"<CALLBACK>7:6\0result"s}, ""},
      {"other units skipped", {"<OK>\0<GO ON>:1\0z<CALLBACK>1:1\0q"s}, {"callback q"}, {"<CALLBACK>1:6\0result"s}, ""},
      {"identifier that is no number", {"<CALLBACK>x:1\0a<CALLBACK>1:1\0b"s}, {"callback a", "callback b"},
       {"<CALLBACK>1:6\0result"s}, "'x' is not a valid integer value."},
  };
  for (const TIdleCase& Case : Cases) {
    TScriptedPeer Peer;
    std::vector<std::string> Answers;
    Peer.Run([&](TScriptedPeer& P) {
      auto Link = Greet(P);
      Link->SendParts(Case.Parts);
      for (std::size_t I = 0; I < Case.Answers.size(); ++I) Answers.push_back(Link->ReadRequest());
      const std::string More = Link->ReadAvailable(150);
      if (!More.empty()) Answers.push_back(More);
      Link->Send("<CALLBACK>9:4\0done"s);  // marks the end
      Link->WaitClosed(2000);
    });
    TPollNotifierHook Hook;
    TZelvarConnect Connect;
    Connect.SetNotifierHook(&Hook);
    Aim(Connect, Peer);
    std::vector<std::string> Handled;
    std::string Failure;
    Connect.OnCallback = [&](TZelvarConnect&, const std::string& Command, std::string& Result) {
      Handled.push_back("callback " + Command);
      Result = "result";
    };
    Connect.OnServerEvent = [&](TZelvarConnect&, const std::string& Name, const std::string& Params) {
      Handled.push_back("event " + Name + " " + Params);
    };
    Connect.OnIdleException = [&](const std::exception& Error) { Failure = Error.what(); };
    Connect.SetActive(true);
    const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while ((Handled.empty() || Handled.back() != "callback done") && std::chrono::steady_clock::now() < Deadline)
      Hook.ProcessEvents(100);
    ASSERT_FALSE(Handled.empty()) << Case.Name;
    Handled.pop_back();
    EXPECT_EQ(Handled, Case.Handled) << Case.Name;
    EXPECT_EQ(Failure, Case.Failure) << Case.Name;
    EXPECT_TRUE(Connect.Active()) << Case.Name;
    Connect.SetActive(false);
    EXPECT_EQ(Peer.Join(), "") << Case.Name;
    EXPECT_EQ(Answers, Case.Answers) << Case.Name;
  }
}

TEST(Idle, HandlersMayRunCommands) {
  TScriptedPeer Peer;
  Peer.Run([](TScriptedPeer& P) {
    auto Link = Greet(P);
    Link->Send(Msg("0", "changed", "^G") + Msg("0", "second", ""));
    Link->ReadRequest();
    Link->Send(Chunk("42") + kOk);
    Link->WaitClosed(2000);
  });
  TPollNotifierHook Hook;
  TZelvarConnect Connect;
  Connect.SetNotifierHook(&Hook);
  Aim(Connect, Peer);
  std::vector<std::string> Seen;
  Connect.OnServerEvent = [&](TZelvarConnect& Sender, const std::string& Name, const std::string&) {
    Seen.push_back(Name);
    if (Name == "changed") Seen.push_back(Sender.Read("^G"));
  };
  Connect.SetActive(true);
  for (int I = 0; I < 50 && Seen.size() < 3; ++I) Hook.ProcessEvents(100);
  EXPECT_EQ(Seen, (std::vector<std::string>{"changed", "42", "second"}));
  Connect.SetActive(false);
  EXPECT_EQ(Peer.Join(), "");
}

TEST(Idle, AServerThatHangsUpBetweenCommandsEndsTheSession) {
  TScriptedPeer Peer;
  Peer.Run([](TScriptedPeer& P) { Greet(P)->Close(); });
  TPollNotifierHook Hook;
  TZelvarConnect Connect;
  Open(Connect, Peer, &Hook);
  for (int I = 0; I < 50 && Connect.Active(); ++I) Hook.ProcessEvents(100);
  EXPECT_FALSE(Connect.Active());
  EXPECT_EQ(Hook.WatchCount(), 0u);
  EXPECT_EQ(Outcome([&] { Connect.Read("1"); }), "EMConnectError 2: Connect does not exist.");
  EXPECT_EQ(Peer.Join(), "");
}

TEST(Idle, BytesFedToAnInactiveComponentAreHandledWithoutAnswers) {
  TZelvarConnect Connect;
  std::vector<std::string> Handled;
  Connect.OnCallback = [&](TZelvarConnect&, const std::string& Command, std::string&) { Handled.push_back(Command); };
  const std::string Units = "<CALLBACK>3:2\0hi<CALLBACK>4:2\0ho"s;
  Connect.ServerEventHandler(Units.data(), Units.size());
  EXPECT_EQ(Handled, (std::vector<std::string>{"hi", "ho"}));
  EXPECT_FALSE(Connect.Socket().Active());
  // A flood of undelimitable bytes is dropped, not kept, and nothing stalls.
  for (const std::string& Flood : {std::string(100000, 'x'), "<CALLBACK>1:32768\0"s + std::string(70000, 'y'),
                                   "<CALLBACK>1:32000\0"s + std::string(32766, 'z')}) {
    Connect.ServerEventHandler(Flood.data(), Flood.size());
    EXPECT_LT(Connect.ReceiveBuffer().Length(), 32768);
  }
}

// A session with logon (so that a job identifier is held) that answers each request from a
// table: reply for the request, or a default empty "<OK>".
struct TBlobScript {
  std::vector<std::pair<std::string, std::string>> Replies;  // request -> reply unit(s)
  std::size_t Expected = 0;                                   // requests to read after logon
};

std::string WriteRequestBytes(const std::string& Name, const std::string& Value) {
  return "w\0"s + std::to_string(Name.size()) + '\0' + Name + std::to_string(Value.size()) + '\0' + Value;
}

std::vector<std::string> RunWithLogon(TScriptedPeer& Peer, const TBlobScript& Script,
                                      const std::function<void(TZelvarConnect&)>& Body) {
  Peer.AddListener();
  Peer.Run([&](TScriptedPeer& P) {
    auto Link = LogonSession(P, "J7");
    for (std::size_t I = 0; I < Script.Expected; ++I) {
      const std::string Request = Link->ReadRequest();
      std::string Reply = kOk;
      for (const auto& [Asked, Answer] : Script.Replies)
        if (Asked == Request) Reply = Answer;
      Link->Send(Reply);
    }
    Link->WaitClosed(2000);
  });
  TZelvarConnect Connect;
  Open(Connect, Peer);
  Body(Connect);
  Connect.SetActive(false);
  EXPECT_EQ(Peer.Join(), "");
  std::vector<std::string> Requests = Peer.Requests();
  Requests.erase(Requests.begin(), Requests.begin() + 2);  // logon and client address
  return Requests;
}

const std::string kLock = "LockResult(\"J7\")";

struct TBlobCase {
  const char* Name;
  std::function<int(TZelvarConnect&, std::stringstream&)> Operation;
  std::string Stream;  // before
  TBlobScript Script;
  std::vector<std::string> Requests;
  int Result;
  std::string StreamAfter;
};

TEST(Blob, SendsItsRequestsUnderALock) {
  std::string Big(2049, 'd');
  Big[5] = '"';
  std::string FirstBlock = Big.substr(0, 2048);
  FirstBlock.insert(5, "\"");
  auto Write = [](TZelvarConnect& C, std::stringstream& S) { return C.WriteBLOB(7, S); };
  auto Read = [](TZelvarConnect& C, std::stringstream& S) { return C.ReadBLOB(7, S); };
  auto Delete = [](TZelvarConnect& C, std::stringstream&) { return C.DeleteBLOB(7); };
  const std::string LockUp = Req('x', "l +^BLOB(7):10 e  s " + kLock + "=-1");
  const std::string Zero = WriteRequestBytes(kLock, "0");
  const std::string AskLock = Req('r', kLock);
  const std::string Release[] = {Req('k', kLock), Req('x', "l -^BLOB(7)")};
  const TBlobCase Cases[] = {
      {"write 2049 bytes", Write, Big, {{{AskLock, Chunk("0") + kOk}}, 8},
       {Zero, LockUp, AskLock, Req('x', "d ClearBLOB(7,0)"), Req('x', "d AddBLOBBlock(7,\"" + FirstBlock + "\")"),
        Req('x', "d AddBLOBBlock(7,\"d\")"), Release[0], Release[1]},
       7, Big},
      {"write an empty stream", Write, "", {{}, 6},
       {Zero, LockUp, AskLock, Req('x', "d ClearBLOB(7,0)"), Release[0], Release[1]}, 7, ""},
      {"lock not obtained", Write, "abc", {{{AskLock, Chunk("-1") + kOk}}, 5},
       {Zero, LockUp, AskLock, Release[0], Release[1]}, -1, "abc"},
      {"read two blocks", Read, "",
       {{{Req('r', "^BLOB(7)"), Chunk("hdr~2") + kOk}, {Req('r', "^BLOB(7,1)"), Chunk("abc") + kOk},
         {Req('r', "^BLOB(7,2)"), Chunk("de") + kOk}},
        8},
       {Zero, LockUp, AskLock, Req('r', "^BLOB(7)"), Req('r', "^BLOB(7,1)"), Req('r', "^BLOB(7,2)"), Release[0],
        Release[1]},
       7, "abcde"},
      {"read a header without a block count", Read, "", {{{Req('r', "^BLOB(7)"), Chunk("hdr") + kOk}}, 6},
       {Zero, LockUp, AskLock, Req('r', "^BLOB(7)"), Release[0], Release[1]}, 7, ""},
      {"delete", Delete, "", {{}, 6},
       {Req('x', "s " + kLock + "=0"), LockUp, AskLock, Req('x', "d DeleteBLOB(7)"), Release[0], Release[1]}, 7, ""},
  };
  for (const TBlobCase& Case : Cases) {
    TScriptedPeer Peer;
    std::stringstream Stream(Case.Stream);
    int Result = 0;
    bool Blocked = true;
    const auto Requests = RunWithLogon(Peer, Case.Script, [&](TZelvarConnect& C) {
      Result = Case.Operation(C, Stream);
      Blocked = C.GetBlocked();
    });
    EXPECT_EQ(Requests, Case.Requests) << Case.Name;
    EXPECT_EQ(Result, Case.Result) << Case.Name;
    EXPECT_EQ(Stream.str(), Case.StreamAfter) << Case.Name;
    EXPECT_FALSE(Blocked) << Case.Name;
  }
}

TEST(Blob, AFailingHandlerStillReleasesTheLock) {
  TScriptedPeer Peer;
  std::stringstream Stream("abc");
  std::string Failure;
  bool Blocked = true;
  const auto Requests = RunWithLogon(Peer, {{}, 5}, [&](TZelvarConnect& C) {
    C.OnBlobWrite = [](TZelvarConnect&, std::iostream*&) { throw std::runtime_error("stream failed"); };
    Failure = Outcome([&] { C.WriteBLOB(7, Stream); });
    Blocked = C.GetBlocked();
  });
  EXPECT_EQ(Failure, "exception: stream failed");
  EXPECT_FALSE(Blocked);
  ASSERT_EQ(Requests.size(), 5u);
  EXPECT_EQ(Requests[3], Req('k', kLock));
  EXPECT_EQ(Requests[4], Req('x', "l -^BLOB(7)"));
}

TEST(Blob, HandlersMayReplaceTheStream) {
  TScriptedPeer Peer;
  std::stringstream Original("ignored");
  std::stringstream Replacement("new");
  const auto Requests = RunWithLogon(Peer, {{}, 7}, [&](TZelvarConnect& C) {
    C.OnBlobWrite = [&](TZelvarConnect&, std::iostream*& Stream) { Stream = &Replacement; };
    EXPECT_EQ(C.WriteBLOB(3, Original), 3);
  });
  ASSERT_EQ(Requests.size(), 7u);
  EXPECT_EQ(Requests[4], Req('x', "d AddBLOBBlock(3,\"new\")"));
}

TEST(Blob, CreatesBlobsAndSubscribesWithQuotedNames) {
  TScriptedPeer Peer;
  const auto Requests = RunWithLogon(
      Peer, {{{Req('r', "$$CreateBLOB(\"my\"\"blob\")"), Chunk("12") + kOk}}, 4}, [&](TZelvarConnect& C) {
        EXPECT_EQ(C.CreateBLOB("my\"blob"), 12);
        C.SubscribeEvent("ev", true);
        C.SubscribeEvent("e\"v", false);
        C.UnsubscribeEvent("ev");
      });
  EXPECT_EQ(Requests, (std::vector<std::string>{
                          Req('r', "$$CreateBLOB(\"my\"\"blob\")"),
                          Req('x', "d SubsMsgs(\"ev\",1,1,\"OnMsgCallBack\")"),
                          Req('x', "d SubsMsgs(\"e\"\"v\",1,0,\"OnMsgCallBack\")"),
                          Req('x', "d SubsMsgs(\"ev\",0,0,\"OnMsgCallBack\")"),
                      }));
}

TEST(Sessions, StoreDropsTheConnectionAndOpenTakesItUpAgain) {
  TScriptedPeer Peer;
  Peer.AddListener();
  std::string Stored;
  std::string Reopen;
  Peer.Run([&](TScriptedPeer& P) {
    auto Link = LogonSession(P, "J7");
    Stored = Link->ReadRequest();
    if (!Link->WaitClosed(2000)) throw std::runtime_error("client kept the connection");
    auto Again = P.Accept(1);
    Reopen = Again->ReadRequest();
    Again->Send("<OK>:K3\0"s);
    Again->WaitClosed(2000);
  });
  TZelvarConnect Connect;
  Open(Connect, Peer);
  EXPECT_FALSE(Connect.SessionStore());
  EXPECT_TRUE(Connect.Active());
  Connect.SetStoreSession(true);
  EXPECT_TRUE(Connect.SessionStore());
  EXPECT_FALSE(Connect.Active());
  EXPECT_FALSE(Connect.Socket().Active());
  EXPECT_TRUE(Connect.SessionOpen());
  EXPECT_TRUE(Connect.Active());
  EXPECT_EQ(Connect.SessionKey(), "K3");
  EXPECT_FALSE(Connect.GetBlocked());
  Connect.SetActive(false);
  EXPECT_EQ(Peer.Join(), "");
  EXPECT_EQ(Stored, "st");
  EXPECT_EQ(Reopen, "MR:op:J7\0\0"s);
}

TEST(Sessions, CancelGroupReadGoesOverASecondConnection) {
  TScriptedPeer Peer;
  Peer.AddListener();
  std::string Cancel;
  Peer.Run([&](TScriptedPeer& P) {
    auto Link = LogonSession(P, "J7");
    auto Second = P.Accept(0);
    Cancel = Second->ReadRequest();
    Second->WaitClosed(2000);
    Link->WaitClosed(2000);
  });
  TZelvarConnect Connect;
  Open(Connect, Peer);
  Connect.CancelGroupRead();
  EXPECT_TRUE(Connect.Active());
  EXPECT_TRUE(Connect.Socket().Active());
  Connect.SetActive(false);
  EXPECT_EQ(Peer.Join(), "");
  EXPECT_EQ(Cancel, "MR:bfl:J7\0\0"s);
}

TEST(Sessions, AFailedCancelLeavesTheSessionAlone) {
  TScriptedPeer Peer;
  Peer.AddListener();
  std::atomic<bool> Closed{false};
  Peer.Run([&](TScriptedPeer& P) {
    auto Link = LogonSession(P, "J7");
    P.CloseListener(0);
    Closed = true;
    Link->WaitClosed(3000);
  });
  TZelvarConnect Connect;
  Open(Connect, Peer);
  while (!Closed) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(Outcome([&] { Connect.CancelGroupRead(); }).substr(0, 18), "ESocketError 10061");
  EXPECT_TRUE(Connect.Active());
  EXPECT_TRUE(Connect.Socket().Active());
  Connect.SetActive(false);
  EXPECT_EQ(Peer.Join(), "");
}

}  // namespace
