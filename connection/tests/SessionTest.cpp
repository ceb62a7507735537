// Opening and closing sessions: greetings, redirect and logon, refusals, properties.
#include <gtest/gtest.h>

#include <chrono>

#include "testing/ConnectTestSupport.h"
#include "connection/TPollNotifierHook.h"
#include "mvalues/TMList.h"

using namespace orvane::connection;
using namespace orvane::connection::testing;

namespace {

struct TGreetingCase {
  const char* Name;
  std::string Greeting;
  std::string Outcome;
  bool Active;
  std::string MError;
  std::string SessionKey;
};

TEST(Session, HandlesGreetings) {
  const TGreetingCase Cases[] = {
      {"session key", "<OK>:KEY\0"s, "ok", true, "", "KEY"},
      {"bytes before the marker are ignored", "\x01garbage<OK>:K9\0"s, "ok", true, "", "K9"},
      {"no job", "<NO JOB>\0"s, "EMConnectError 0: Can't create new job.", false, "<NO JOB>", ""},
      {"no license", "<NO LICENSE>\0"s, "EMConnectError 5: No server license.", false, "<NO LICENSE>", ""},
      {"no session", "<NO SESSION>\0"s, "EMConnectError 6: Can't create session.", false, "<NO SESSION>", ""},
      {"invalid type", "<INVALID TYPE>\0"s, "EMConnectError 4: Invalid command type.", false, "<INVALID TYPE>", ""},
      {"redirect without port and key", "<CONNECT>\0"s, "EMConnectError 9: Unknown error.", false, "<CONNECT>", ""},
      {"unknown single piece", "HELLO\0"s, "EMConnectError 1: Not compatible server data format.", false,
       "Unknown format of received data.", ""},
      {"too many pieces", "<OK>:a:b:c\0"s, "ok", false, "", ""},
      {"two pieces that are no greeting", "<CONNECT>:1973\0"s, "ok", false, "", ""},
      {"server hangs up at once", "", "ok", false, "", ""},
  };
  for (const TGreetingCase& Case : Cases) {
    TScriptedPeer Peer;
    Peer.Run([&](TScriptedPeer& P) {
      auto Link = P.Accept();
      if (!Case.Greeting.empty()) Link->Send(Case.Greeting);
      if (Case.Greeting.empty()) Link->Close();
      // Nothing may follow a greeting without a redirect: no logon, no address.
      const std::string After = Link->ReadAvailable(100);
      if (!After.empty()) throw std::runtime_error("client sent after the greeting: " + After);
    });
    TZelvarConnect Connect;
    Aim(Connect, Peer);
    EXPECT_EQ(Outcome([&] { Connect.SetActive(true); }), Case.Outcome) << Case.Name;
    EXPECT_EQ(Connect.Active(), Case.Active) << Case.Name;
    EXPECT_EQ(Connect.Socket().Active(), Case.Active) << Case.Name << ": socket left as the session";
    EXPECT_EQ(Connect.MError(), Case.MError) << Case.Name;
    EXPECT_EQ(Connect.SessionKey(), Case.SessionKey) << Case.Name;
    EXPECT_FALSE(Connect.ActiveSession()) << Case.Name;
    if (Case.Active) {
      EXPECT_EQ(Connect.CurrentPort(), Peer.Port()) << Case.Name;
    }
    Connect.SetActive(false);
    EXPECT_EQ(Peer.Join(), "") << Case.Name;
  }
}

TEST(Session, ReportsRefusalsThroughTheEventWhenAsked) {
  TScriptedPeer Peer;
  Peer.Run([](TScriptedPeer& P) { P.Accept()->Send("<NO JOB>\0"s); });
  TZelvarConnect Connect;
  Aim(Connect, Peer);
  Connect.SetErrorHandler(htEvent);
  std::vector<TConnectError> Errors;
  Connect.OnConnectError = [&](TZelvarConnect&, TConnectError Error) { Errors.push_back(Error); };
  EXPECT_EQ(Outcome([&] { Connect.SetActive(true); }), "ok");
  EXPECT_EQ(Errors, std::vector<TConnectError>{ceNoJob});
  EXPECT_FALSE(Connect.Active());
  EXPECT_EQ(Connect.MError(), "<NO JOB>");
  EXPECT_EQ(Peer.Join(), "");
}

TEST(Session, CallsTheConnectEventsAlsoWhenOpeningFails) {
  for (const std::string& Greeting : {"<OK>:KEY\0"s, "<NO SESSION>\0"s}) {
    TScriptedPeer Peer;
    Peer.Run([&](TScriptedPeer& P) { P.Accept()->Send(Greeting); });
    TZelvarConnect Connect;
    Aim(Connect, Peer);
    std::vector<std::string> Events;
    Connect.OnBeginConnect = [&](TZelvarConnect& Sender) { Events.push_back(Sender.Active() ? "begin active" : "begin"); };
    Connect.OnEndConnect = [&](TZelvarConnect&, bool Connected) { Events.push_back(Connected ? "end true" : "end false"); };
    Outcome([&] { Connect.SetActive(true); });
    const bool Ok = Greeting[1] == 'O';
    EXPECT_EQ(Events, (std::vector<std::string>{"begin", Ok ? "end true" : "end false"}));
    Connect.SetActive(false);
    EXPECT_EQ(Peer.Join(), "");
  }
}

TEST(Session, FollowsARedirectAndLogsOn) {
  TScriptedPeer Peer;
  Peer.AddListener();
  std::string AddressRequest;
  Peer.Run([&](TScriptedPeer& P) {
    auto Link = LogonSession(P, "J42");
    AddressRequest = P.Requests().back();
    Link->WaitClosed(2000);
  });
  TZelvarConnect Connect;
  Aim(Connect, Peer);
  EXPECT_EQ(Outcome([&] { Connect.SetActive(true); }), "ok");
  EXPECT_TRUE(Connect.Active());
  EXPECT_TRUE(Connect.ActiveSession());
  EXPECT_EQ(Connect.JobId(), "J42\0"s);
  EXPECT_EQ(Connect.SessionKey(), "K2");
  EXPECT_EQ(Connect.CurrentPort(), Peer.Port(1));
  EXPECT_EQ(Connect.Socket().RemotePort(), std::to_string(Peer.Port(1)));
  Connect.SetActive(false);
  EXPECT_EQ(Peer.Join(), "");
  // The client address goes as a $LIST of one string: the address this machine is known by.
  orvane::mvalues::TMList List;
  const std::size_t Zero = AddressRequest.find('\0');
  ASSERT_NE(Zero, std::string::npos);
  List.SetAllList(AddressRequest.substr(Zero + 1));
  EXPECT_EQ(List.GetLength(), 1);
  EXPECT_EQ(List.GetList(1), Connect.GetClientIP());
  EXPECT_EQ(AddressRequest.substr(0, Zero), "si:" + std::to_string(List.Data().size()));
}

struct TLogonCase {
  const char* Name;
  std::string Reply;
  TErrorHandler Handler;
  std::string Outcome;
  std::vector<TConnectError> Events;
};

TEST(Session, RefusedLogonsLeaveNoSession) {
  const TLogonCase Cases[] = {
      {"no job", "<NO JOB>\0"s, htException, "EMConnectError 4: Invalid command type.", {}},
      {"invalid type", "<INVALID TYPE>\0"s, htException, "EMConnectError 1: Not compatible server data format.", {}},
      {"server hangs up", "", htException, "EMConnectError 4: Invalid command type.", {}},
      {"no job, reported as event", "<NO JOB>\0"s, htEvent, "ok", {ceInvalidType}},
  };
  for (const TLogonCase& Case : Cases) {
    TScriptedPeer Peer;
    Peer.AddListener();
    Peer.Run([&](TScriptedPeer& P) {
      {
        auto First = P.Accept(0);
        First->Send("<CONNECT>:" + std::to_string(P.Port(1)) + ":K2\0"s);
      }
      auto Link = P.Accept(1);
      Link->ReadRequest();
      if (Case.Reply.empty())
        Link->Close();
      else
        Link->Send(Case.Reply);
      if (!Case.Reply.empty() && !Link->WaitClosed(2000)) throw std::runtime_error("client kept the socket open");
    });
    TZelvarConnect Connect;
    Aim(Connect, Peer);
    Connect.SetErrorHandler(Case.Handler);
    std::vector<TConnectError> Events;
    Connect.OnConnectError = [&](TZelvarConnect&, TConnectError Error) { Events.push_back(Error); };
    EXPECT_EQ(Outcome([&] { Connect.SetActive(true); }), Case.Outcome) << Case.Name;
    EXPECT_EQ(Events, Case.Events) << Case.Name;
    EXPECT_FALSE(Connect.Active()) << Case.Name;
    EXPECT_FALSE(Connect.Socket().Active()) << Case.Name;
    EXPECT_EQ(Peer.Join(), "") << Case.Name;
    EXPECT_EQ(Peer.Requests(), std::vector<std::string>{"lg:K2\0"s}) << Case.Name;
  }
}

TEST(Session, SendsCredentialsWithTheSessionRequestWhenAuthorized) {
  TScriptedPeer Peer;
  Peer.Run([](TScriptedPeer& P) {
    auto Link = P.Accept();
    Link->ReadRequest();
    Link->Send("<OK>:KEY\0"s);
    Link->WaitClosed(2000);
  });
  TZelvarConnect Connect;
  Aim(Connect, Peer);
  Connect.SetNameSpace("USER");
  Connect.Authorization().Active = true;
  Connect.Authorization().UserName = "bob";
  Connect.Authorization().Password = "pw";
  Connect.Authorization().Application = "orvane";
  Connect.SetActive(true);
  EXPECT_TRUE(Connect.Active());
  Connect.SetActive(false);
  EXPECT_EQ(Peer.Join(), "");
  orvane::mvalues::TMList List;
  const std::string L = List.lb({"bob", "pw", "orvane"});
  EXPECT_EQ(Peer.Requests(), std::vector<std::string>{"MR:cr:USER:" + std::to_string(L.size()) + '\0' + L});
}

TEST(Session, ConnectionFailuresRaiseSocketErrors) {
  int FreePort;
  {
    TScriptedPeer Gone;
    FreePort = Gone.Port();
  }
  TZelvarConnect Connect;
  Connect.SetHost("127.0.0.1");
  Connect.SetServerPort(FreePort);
  EXPECT_EQ(Outcome([&] { Connect.SetActive(true); }),
            "ESocketError 10061: Windows socket error. Code 10061: Connection refused. Can't establish "
            "connection with database.\rCheck server is running.");
  EXPECT_FALSE(Connect.Active());
  EXPECT_FALSE(Connect.Socket().Active());
  EXPECT_FALSE(Connect.GetBlocked());

  TZelvarConnect BadPort;
  BadPort.SetHost("127.0.0.1");
  BadPort.SetServerPort(70000);
  EXPECT_EQ(Outcome([&] { BadPort.SetActive(true); }), "exception: '70000' is not a valid integer value.");
  EXPECT_FALSE(BadPort.Active());
  EXPECT_FALSE(BadPort.Socket().Active());
}

TEST(Session, UsesTheServerAddressWhenTheHostIsEmpty) {
  TScriptedPeer Peer;
  Peer.Run([](TScriptedPeer& P) { Greet(P)->WaitClosed(2000); });
  TZelvarConnect Connect;
  Connect.SetServerAddress("127.0.0.1");
  Connect.SetServerPort(Peer.Port());
  Connect.SetActive(true);
  EXPECT_TRUE(Connect.Active());
  EXPECT_EQ(Connect.Socket().RemoteHost(), "127.0.0.1");
  Connect.SetActive(false);
  EXPECT_EQ(Peer.Join(), "");
}

TEST(Session, RefusesServerPropertyChangesWhileActive) {
  TScriptedPeer Peer;
  Peer.Run([](TScriptedPeer& P) { Greet(P)->WaitClosed(2000); });
  TZelvarConnect Connect;
  Open(Connect, Peer);
  const std::string Refused = "EMConnectError 3: Can't change property.";
  EXPECT_EQ(Outcome([&] { Connect.SetHost("other"); }), Refused);
  EXPECT_EQ(Outcome([&] { Connect.SetServerAddress("10.0.0.1"); }), Refused);
  EXPECT_EQ(Outcome([&] { Connect.SetServerPort(1); }), Refused);
  EXPECT_EQ(Outcome([&] { Connect.SetConnectType(cntZelvarMono); }), Refused);
  EXPECT_EQ(Connect.Host(), "127.0.0.1");
  EXPECT_EQ(Connect.ServerPort(), Peer.Port());
  EXPECT_EQ(Outcome([&] { Connect.SetNameSpace("SAMPLES"); }), "ok");
  EXPECT_EQ(Connect.NameSpace(), "SAMPLES");
  EXPECT_TRUE(Connect.Active());
  Connect.SetActive(false);
  EXPECT_EQ(Outcome([&] { Connect.SetHost("other"); }), "ok");
  EXPECT_EQ(Peer.Join(), "");
}

TEST(Session, TimeOutIsWrittenInMinutesAndReadInMilliseconds) {
  const struct {
    int Written;
    int Read;
  } Cases[] = {{5, 300000}, {0, 10000}, {-3, 10000}, {1000, 6000000}, {1, 60000}, {100, 6000000}};
  for (const auto& Case : Cases) {
    TZelvarConnect Connect;
    Connect.SetTimeOut(Case.Written);
    EXPECT_EQ(Connect.TimeOut(), Case.Read) << Case.Written;
  }
  TZelvarConnect Connect;
  Connect.SetTimeOut(Connect.TimeOut());
  EXPECT_EQ(Connect.TimeOut(), 6000000);
}

TEST(Session, BlockCounterNeverGoesBelowZero) {
  TZelvarConnect Connect;
  EXPECT_FALSE(Connect.GetBlocked());
  Connect.SetBlocked(false);
  Connect.SetBlocked(false);
  EXPECT_FALSE(Connect.GetBlocked());
  Connect.SetBlocked(true);
  EXPECT_TRUE(Connect.GetBlocked());
  Connect.SetBlocked(true);
  Connect.SetBlocked(false);
  EXPECT_TRUE(Connect.GetBlocked());
  Connect.SetBlocked(false);
  EXPECT_FALSE(Connect.GetBlocked());
}

TEST(Session, BetweenCommandsTheSocketIsNotifiedAndDuringThemItBlocks) {
  TScriptedPeer Peer;
  Peer.Run([](TScriptedPeer& P) {
    auto Link = Greet(P);
    Link->ReadRequest();
    Link->Send(Chunk("a") + Chunk("b") + kOk);
    Link->WaitClosed(2000);
  });
  TPollNotifierHook Hook;
  TZelvarConnect Connect;
  Open(Connect, Peer, &Hook);
  const int Fd = Connect.Socket().Handle();
  EXPECT_TRUE(Hook.IsWatched(Fd));
  EXPECT_TRUE(Connect.Socket().NotificationsOn());
  bool WatchedDuring = true;
  Connect.OnGroupRead = [&](TZelvarConnect& Sender, const std::string&, bool&) {
    WatchedDuring = Hook.IsWatched(Fd) || Sender.Socket().NotificationsOn();
  };
  EXPECT_EQ(Connect.Read("x"), "b");
  EXPECT_FALSE(WatchedDuring);
  EXPECT_TRUE(Hook.IsWatched(Fd));
  // Requests wait with blocking I/O; the notification only reads what is queued.
  EXPECT_FALSE(Connect.Socket().NonBlockingIO());
  Connect.SetActive(false);
  EXPECT_EQ(Hook.WatchCount(), 0u);
  EXPECT_EQ(Peer.Join(), "");
}

TEST(Session, AHookSetDuringASessionIsUsedAtOnce) {
  TScriptedPeer Peer;
  Peer.Run([](TScriptedPeer& P) { Greet(P)->WaitClosed(3000); });
  TZelvarConnect Connect;
  Open(Connect, Peer);
  TPollNotifierHook First;
  TPollNotifierHook Second;
  Connect.SetNotifierHook(&First);
  EXPECT_TRUE(First.IsWatched(Connect.Socket().Handle()));
  Connect.SetNotifierHook(&Second);
  EXPECT_EQ(First.WatchCount(), 0u);
  EXPECT_TRUE(Second.IsWatched(Connect.Socket().Handle()));
  Connect.SetNotifierHook(nullptr);
  EXPECT_EQ(Second.WatchCount(), 0u);
  Connect.SetActive(false);
  EXPECT_EQ(Peer.Join(), "");
}

TEST(Session, ANotificationWithNothingToReadDoesNotWait) {
  TScriptedPeer Peer;
  Peer.Run([](TScriptedPeer& P) { Greet(P)->WaitClosed(3000); });
  TPollNotifierHook Hook;
  TZelvarConnect Connect;
  Open(Connect, Peer, &Hook);
  // A spurious wake-up: the handler must return at once, not wait for bytes.
  std::function<void()> Callback;
  const auto Start = std::chrono::steady_clock::now();
  Connect.ServerEventHandler("", 0);
  Connect.Socket().OnReadReady(Connect.Socket());
  EXPECT_LT(std::chrono::steady_clock::now() - Start, std::chrono::seconds(1));
  EXPECT_TRUE(Connect.Active());
  Connect.SetActive(false);
  EXPECT_EQ(Peer.Join(), "");
}

TEST(Session, QuitClosesWithoutTellingTheServer) {
  TScriptedPeer Peer;
  std::string Sent;
  Peer.Run([&](TScriptedPeer& P) {
    auto Link = Greet(P);
    Sent = Link->ReadAvailable(300);
  });
  TZelvarConnect Connect;
  Open(Connect, Peer);
  Connect.Quit();
  EXPECT_FALSE(Connect.Active());
  EXPECT_FALSE(Connect.Socket().Active());
  EXPECT_EQ(Peer.Join(), "");
  EXPECT_EQ(Sent, "");
}

TEST(Session, ReconnectsAfterDeactivation) {
  TScriptedPeer Peer;
  Peer.Run([](TScriptedPeer& P) {
    Greet(P)->WaitClosed(2000);
    auto Second = P.Accept();
    Second->Send("<OK>:SECOND\0"s);
    Second->WaitClosed(2000);
  });
  TZelvarConnect Connect;
  Open(Connect, Peer);
  EXPECT_EQ(Connect.SessionKey(), "KEY");
  Connect.SetActive(false);
  Connect.SetActive(true);
  EXPECT_TRUE(Connect.Active());
  EXPECT_EQ(Connect.SessionKey(), "SECOND");
  Connect.SetActive(false);
  EXPECT_EQ(Peer.Join(), "");
}

}  // namespace
