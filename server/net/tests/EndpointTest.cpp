#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "server/net/Endpoint.h"
#include "server/net/tests/FakeSession.h"
#include "server/net/tests/RawClient.h"
#include "server/net/ServerLog.h"
#include "server/net/SignOnGate.h"
#include "testing/WaitFor.h"

using namespace std::string_literals;
using namespace zelvar::net;
using namespace zelvar::net::testing;
using orvane::testing::WaitFor;

namespace {

class EndpointTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetLogSink([](LogLevel, std::string_view) {});
  }
  void TearDown() override {
    if (FEndpoint) FEndpoint->Stop();
    SetLogSink({});
  }

  void StartServer(EndpointSettings settings = {}) {
    settings.Port = 0;
    settings.JobPort = 0;
    FEndpoint = std::make_unique<Endpoint>(settings, FFactory);
    FEndpoint->Start();
  }

  // A direct session, signed on, greeting consumed; returns the greeting key.
  std::string OpenSigned(RawClient& c) {
    std::string greeting = c.ReadUnit();
    c.Send(SignedCreate());
    return greeting;
  }

  // The job identifier of a direct session, from a logon with its own key.
  std::string JobIdentifier(RawClient& c, const std::string& greeting) {
    std::string key = greeting.substr(5, greeting.size() - 6);
    c.Send("lg:" + key + '\0');
    std::string reply = c.ReadUnit();
    EXPECT_EQ(reply.rfind("<OK>:", 0), 0u) << reply;
    return reply.substr(5, reply.size() - 6);
  }

  static std::string SignedCreate() {
    std::string creds = ListOf({"me", "secret", "test"});
    return "MR:cr:USER:" + std::to_string(creds.size()) + '\0' + creds;
  }

  FakeWorld FWorld;
  FakeFactory FFactory{FWorld};
  std::unique_ptr<Endpoint> FEndpoint;
};

}  // namespace

TEST_F(EndpointTest, DirectGreetingCarriesAFreshRandomKey) {
  StartServer();
  RawClient a(FEndpoint->Port()), b(FEndpoint->Port());
  std::string ga = a.ReadUnit(), gb = b.ReadUnit();
  std::regex form("<OK>:[0-9a-f]{32}\\x00"s);
  EXPECT_TRUE(std::regex_match(ga, form)) << ga;
  EXPECT_TRUE(std::regex_match(gb, form)) << gb;
  EXPECT_NE(ga, gb);
}

TEST_F(EndpointTest, DataRequestsAreAnsweredInChunksAndOk) {
  StartServer();
  RawClient c(FEndpoint->Port());
  OpenSigned(c);
  struct Case {
    const char* Name;
    std::string Request;
    std::string Reply;
  };
  const std::vector<Case> cases = {
      {"write", WriteRequest("x", "hello"), "<OK>\0"s},
      {"read a local", Counted('r', "x"), "<GO ON>:5\0hello<OK>\0"s},
      {"read an empty value", Counted('r', "\"\""), "<GO ON>:0\0<OK>\0"s},
      {"execute with items", Counted('x', "items a bb c"),
       "<GO ON>:1\0a<GO ON>:2\0bb<GO ON>:1\0c<OK>\0"s},
      {"execute printing", Counted('x', "print hi there"), "<GO ON>:8\0hi there<OK>\0"s},
      {"execute with nothing", Counted('x', "zn USER"), "<OK>\0"s},
      {"kill", Counted('k', "x"), "<OK>\0"s},
      {"read after kill", Counted('r', "x"), "<UNDEFINED> *x\0"s},
      {"an M error is one unit", Counted('x', "fail <DIVIDE>zz+1^R"), "<DIVIDE>zz+1^R\0"s},
      {"group read", "fl:6\0"s + ListOf({"^ABC"}),
       "<GO ON>:7\0^ABC(1)<GO ON>:7\0^ABC(2)<OK>\0"s},
      {"group read of a bad list", "fl:2\0\x05\x01"s, "<LIST> group read takes a $LIST of one reference\0"s},
      {"client address", "si:11\0"s + ListOf({"127.0.0.1"}), "<OK>\0"s},
  };
  for (const auto& k : cases) {
    c.Send(k.Request);
    EXPECT_EQ(c.ReadReply(), k.Reply) << k.Name;
  }
  std::lock_guard lock(FWorld.Mutex);
  EXPECT_EQ(FWorld.Addresses, std::vector<std::string>{"127.0.0.1"});
}

TEST_F(EndpointTest, LongOutputIsCutIntoChunksTheClientCanHold) {
  StartServer();
  RawClient c(FEndpoint->Port());
  OpenSigned(c);
  c.Send(Counted('x', "big 70000"));
  std::vector<std::size_t> sizes;
  for (;;) {
    std::string u = c.ReadUnit();
    ASSERT_FALSE(u.empty());
    if (u == "<OK>\0"s) break;
    ASSERT_EQ(u.rfind("<GO ON>:", 0), 0u);
    sizes.push_back(u.size() - u.find('\0') - 1);
  }
  EXPECT_EQ(sizes, (std::vector<std::size_t>{32767, 32767, 70000 - 2 * 32767}));
}

TEST_F(EndpointTest, TerminalExecuteStreamsRawBytesEndedByOneZero) {
  StartServer();
  RawClient c(FEndpoint->Port());
  OpenSigned(c);
  c.Send(Counted('t', "print line1\r\nline2"));
  EXPECT_EQ(c.ReadStream(), "line1\r\nline2");
  EXPECT_EQ(c.ReadUnit(), "<OK>\0"s);
  // Items of wo^%srv travel in the stream as printed text.
  c.Send(Counted('t', "items a b"));
  EXPECT_EQ(c.ReadStream(), "ab");
  EXPECT_EQ(c.ReadUnit(), "<OK>\0"s);
  // No output: the zero byte alone.
  c.Send(Counted('t', "zn X"));
  EXPECT_EQ(c.ReadStream(), "");
  EXPECT_EQ(c.ReadUnit(), "<OK>\0"s);
  // An error ends the stream first and closes with the error unit.
  c.Send(Counted('t', "fail <UNDEFINED> *q"));
  EXPECT_EQ(c.ReadStream(), "");
  EXPECT_EQ(c.ReadUnit(), "<UNDEFINED> *q\0"s);
}

TEST_F(EndpointTest, ZeroBytesPrintedByTheJobNeverCutTheTerminalStream) {
  StartServer();
  RawClient c(FEndpoint->Port());
  OpenSigned(c);
  c.Send(Counted('t', "printnul"));
  EXPECT_EQ(c.ReadStream(), "ab");
  EXPECT_EQ(c.ReadUnit(), "<OK>\0"s);
  // The connection is still in step.
  c.Send(Counted('r', "\"z\""));
  EXPECT_EQ(c.ReadReply(), "<GO ON>:1\0z<OK>\0"s);
}

TEST_F(EndpointTest, BeforeSignOnOnlyTheSignOnSequencePasses) {
  StartServer();
  RawClient c(FEndpoint->Port());
  c.ReadUnit();
  c.Send(Counted('x', "s ^A=1"));
  EXPECT_EQ(c.ReadReply(), std::string(kNotSignedOn) + '\0');
  c.Send(Counted('t', "w 1"));
  EXPECT_EQ(c.ReadStream(), "");
  EXPECT_EQ(c.ReadUnit(), std::string(kNotSignedOn) + '\0');
  c.Send(WriteRequest("%password", "pw"));
  EXPECT_EQ(c.ReadReply(), "<OK>\0"s);
  c.Send(Counted('k', "%password"));
  EXPECT_EQ(c.ReadReply(), "<OK>\0"s);
  // A session create with good credentials signs on.
  c.Send("MR:cr:USER:"s + std::to_string(ListOf({"me", "secret", "app"}).size()) + '\0' +
         ListOf({"me", "secret", "app"}));
  c.Send(Counted('r', "\"now\""));
  EXPECT_EQ(c.ReadReply(), "<GO ON>:3\0now<OK>\0"s);
}

TEST_F(EndpointTest, MalformedRequestEndsOnlyThatSession) {
  StartServer();
  RawClient good(FEndpoint->Port()), bad(FEndpoint->Port());
  OpenSigned(good);
  OpenSigned(bad);
  bad.Send("r\0" "99999999\0"s);
  std::string reply = bad.ReadUnit();
  EXPECT_EQ(reply.rfind("<INVALID TYPE> malformed request", 0), 0u) << reply;
  EXPECT_TRUE(bad.ClosedByPeer());
  EXPECT_TRUE(WaitFor([&] { return FWorld.Ended.load() == 1; }));
  good.Send(Counted('r', "\"still\""));
  EXPECT_EQ(good.ReadReply(), "<GO ON>:5\0still<OK>\0"s);
}

TEST_F(EndpointTest, GarbageAndTruncatedFramesNeverDisturbOthers) {
  StartServer();
  RawClient good(FEndpoint->Port());
  OpenSigned(good);
  const std::vector<std::string> inputs = {
      "GET / HTTP/1.1\r\nHost: x\r\n\r\n", "\xff\xfe\xfd"s, "x\0" "5\0" "ab"s, "w\0" "1\0"s,
      "MR:cr:" + std::string(1000, 'A'), std::string(100000, '\0') + "r"};
  for (const auto& input : inputs) {
    RawClient bad(FEndpoint->Port());
    bad.ReadUnit();
    bad.Send(input);
    bad.Close();  // truncated: the server sees the end of the stream mid-request
  }
  EXPECT_TRUE(WaitFor([&] { return FWorld.Ended.load() == static_cast<int>(inputs.size()); }));
  good.Send(Counted('r', "\"ok\""));
  EXPECT_EQ(good.ReadReply(), "<GO ON>:2\0ok<OK>\0"s);
}

TEST_F(EndpointTest, ClientVanishingMidRequestEndsItsJob) {
  StartServer();
  RawClient good(FEndpoint->Port());
  OpenSigned(good);
  {
    RawClient gone(FEndpoint->Port());
    OpenSigned(gone);
    gone.Send(Counted('x', "loop"));
    ASSERT_TRUE(WaitFor([&] { return FWorld.Loops.load() == 1; }));  // the loop has begun
  }
  EXPECT_TRUE(WaitFor([&] { return FWorld.Ended.load() == 1; }));
  EXPECT_GE(FWorld.Interrupts.load(), 1);
  good.Send(Counted('x', "items fine"));
  EXPECT_EQ(good.ReadReply(), "<GO ON>:4\0fine<OK>\0"s);
}

TEST_F(EndpointTest, CallbackIsAnsweredWithinTheCommand) {
  StartServer();
  RawClient c(FEndpoint->Port());
  OpenSigned(c);
  c.Send(Counted('x', "callback $h"));
  EXPECT_EQ(c.ReadUnit(), "<CALLBACK>1:2\0$h"s);
  c.Send(Counted('c', "66000,1"));
  EXPECT_EQ(c.ReadReply(), "<GO ON>:7\0" "66000,1<OK>\0"s);
  // Ids count up per connection.
  c.Send(Counted('x', "callback x"));
  EXPECT_EQ(c.ReadUnit(), "<CALLBACK>2:1\0x"s);
  c.Send(Counted('c', ""));
  EXPECT_EQ(c.ReadReply(), "<GO ON>:0\0<OK>\0"s);
}

TEST_F(EndpointTest, IdleMessageReachesTheIdleClient) {
  StartServer();
  RawClient c(FEndpoint->Port());
  OpenSigned(c);
  c.Send(Counted('x', "post ev"));
  EXPECT_EQ(c.ReadReply(), "<OK>\0"s);
  EXPECT_EQ(c.ReadUnit(), "<ONMSGCALLBACK>1:2\0ev"s);
  // The client's answer to the idle unit is taken and needs no reply.
  c.Send("<CALLBACK>1:0\0"s);
  c.Send(Counted('r', "\"after\""));
  EXPECT_EQ(c.ReadReply(), "<GO ON>:5\0after<OK>\0"s);
}

TEST_F(EndpointTest, CancelFromASecondConnectionInterruptsTheRunningRequest) {
  StartServer();
  RawClient c(FEndpoint->Port());
  std::string id = JobIdentifier(c, OpenSigned(c));
  c.Send(Counted('x', "loop"));
  ASSERT_TRUE(WaitFor([&] { return FWorld.Loops.load() == 1; }));  // the loop has begun
  {
    RawClient second(FEndpoint->Port());
    second.ReadUnit();
    second.Send("MR:bfl:" + id + '\0' + '\0');
  }
  EXPECT_EQ(c.ReadReply(), "<INTERRUPT>\0"s);
  // A guessed identifier cancels nothing.
  c.Send(Counted('x', "loop"));
  ASSERT_TRUE(WaitFor([&] { return FWorld.Loops.load() == 2; }));  // the loop has begun
  {
    RawClient guess(FEndpoint->Port());
    guess.ReadUnit();
    guess.Send("MR:bfl:" + id.substr(0, id.find('-')) + '\0' + '\0');
  }
  EXPECT_EQ(c.ReadUnit(300), "");  // still running
  RawClient again(FEndpoint->Port());
  again.ReadUnit();
  again.Send("MR:bfl:" + id + '\0' + '\0');
  EXPECT_EQ(c.ReadReply(), "<INTERRUPT>\0"s);
}

TEST_F(EndpointTest, PipelinedWritesAreAnsweredInOrderWithoutWaitingOnLaterRequests) {
  StartServer();
  RawClient c(FEndpoint->Port());
  std::string id = JobIdentifier(c, OpenSigned(c));
  // Many writes and kills at once, then a read: every reply, in order.
  std::string burst;
  for (int i = 0; i < 3000; ++i) burst += WriteRequest("v" + std::to_string(i), std::to_string(i));
  burst += Counted('k', "v7");
  burst += Counted('r', "v2999");
  burst += Counted('r', "v7");
  c.Send(burst);
  for (int i = 0; i < 3001; ++i) ASSERT_EQ(c.ReadReply(), "<OK>\0"s) << "reply " << i;
  EXPECT_EQ(c.ReadReply(), "<GO ON>:4\0" "2999<OK>\0"s);
  EXPECT_EQ(c.ReadReply(), "<UNDEFINED> *v7\0"s);
  // Replies held for the following writes leave before the client has to send more: here
  // the last request is still on its way.
  std::string last = WriteRequest("w4", "four");
  c.Send(WriteRequest("w1", "one") + WriteRequest("w2", "two") + WriteRequest("w3", "three") +
         last.substr(0, last.size() / 2));
  for (int i = 1; i <= 3; ++i) EXPECT_EQ(c.ReadReply(1000), "<OK>\0"s) << "write " << i;
  c.Send(last.substr(last.size() / 2));
  EXPECT_EQ(c.ReadReply(), "<OK>\0"s);
  // Nor do they wait for a long request that follows them.
  c.Send(WriteRequest("a", "1") + WriteRequest("b", "2") + Counted('x', "loop"));
  EXPECT_EQ(c.ReadReply(1000), "<OK>\0"s);
  EXPECT_EQ(c.ReadReply(1000), "<OK>\0"s);
  ASSERT_TRUE(WaitFor([&] { return FWorld.Loops.load() == 1; }));  // the loop has begun
  RawClient second(FEndpoint->Port());
  second.ReadUnit();
  second.Send("MR:bfl:" + id + '\0' + '\0');
  EXPECT_EQ(c.ReadReply(), "<INTERRUPT>\0"s);
}

TEST_F(EndpointTest, StoredSessionIsReopenedWithItsState) {
  StartServer();
  std::string id;
  {
    RawClient c(FEndpoint->Port());
    id = JobIdentifier(c, OpenSigned(c));
    c.Send(WriteRequest("kept", "42"));
    EXPECT_EQ(c.ReadReply(), "<OK>\0"s);
    c.Send("st");
    EXPECT_TRUE(c.ClosedByPeer());
  }
  EXPECT_EQ(FEndpoint->Table().StoredCount(), 1u);
  RawClient r(FEndpoint->Port());
  r.ReadUnit();
  r.Send("MR:op:" + id + '\0' + '\0');
  r.Send(Counted('r', "kept"));
  EXPECT_EQ(r.ReadReply(), "<GO ON>:2\0" "42<OK>\0"s);
  EXPECT_EQ(FEndpoint->Table().StoredCount(), 0u);
  // Once reopened, the identifier is spent for a second reopen.
  RawClient twice(FEndpoint->Port());
  twice.ReadUnit();
  twice.Send("MR:op:" + id + '\0' + '\0');
  EXPECT_EQ(twice.ReadUnit(), "<NO SESSION>\0"s);
  EXPECT_TRUE(twice.ClosedByPeer());
}

TEST_F(EndpointTest, SessionNotSignedOnIsNotStored) {
  StartServer();
  RawClient c(FEndpoint->Port());
  c.ReadUnit();
  c.Send("st");
  EXPECT_TRUE(c.ClosedByPeer());
  EXPECT_EQ(FEndpoint->Table().StoredCount(), 0u);
  EXPECT_TRUE(WaitFor([&] { return FWorld.Ended.load() == 1; }));
}

TEST_F(EndpointTest, RedirectSendsTheClientToTheJobPortWithASingleUseKey) {
  EndpointSettings settings;
  settings.Redirect = true;
  StartServer(settings);
  RawClient first(FEndpoint->Port());
  std::string greeting = first.ReadUnit();
  std::smatch m;
  ASSERT_TRUE(std::regex_match(greeting, m, std::regex("<CONNECT>:([0-9]+):([0-9a-f]{32})\\x00"s)))
      << greeting;
  EXPECT_EQ(std::stoi(m[1]), FEndpoint->JobPort());
  std::string key = m[2];
  std::string creds = ListOf({"me", "secret", "tool"});
  first.Send("MR:cr:SAMPLES:" + std::to_string(creds.size()) + '\0' + creds);
  first.Close();

  RawClient job(FEndpoint->JobPort());
  job.Send("lg:" + key + '\0');
  std::string logon = job.ReadUnit();
  ASSERT_TRUE(std::regex_match(logon, std::regex("<OK>:1-[0-9a-f]{24}\\x00"s))) << logon;
  job.Send("si:11\0"s + ListOf({"127.0.0.1"}));
  EXPECT_EQ(job.ReadReply(), "<OK>\0"s);
  job.Send(Counted('r', "$j"));
  EXPECT_EQ(job.ReadReply(), "<GO ON>:1\0" "1<OK>\0"s);  // signed on by the session create
  {
    std::lock_guard lock(FWorld.Mutex);
    EXPECT_EQ(FWorld.Creates, std::vector<std::string>{"SAMPLES|me|secret|tool"});
  }
  RawClient replay(FEndpoint->JobPort());
  replay.Send("lg:" + key + '\0');
  EXPECT_EQ(replay.ReadUnit(), "<NO SESSION>\0"s);
  RawClient wrong(FEndpoint->JobPort());
  wrong.Send("lg:0123\0"s);
  EXPECT_EQ(wrong.ReadUnit(), "<NO SESSION>\0"s);
  RawClient notLogon(FEndpoint->JobPort());
  notLogon.Send(Counted('r', "1"));
  EXPECT_EQ(notLogon.ReadUnit(), "<INVALID TYPE>\0"s);
}

TEST_F(EndpointTest, RedirectedStoreAndReopen) {
  EndpointSettings settings;
  settings.Redirect = true;
  StartServer(settings);
  auto logon = [&](const std::string& first) {
    RawClient main(FEndpoint->Port());
    std::string g = main.ReadUnit();
    std::string key = g.substr(g.rfind(':') + 1);
    key.pop_back();
    if (!first.empty()) main.Send(first);
    main.Close();
    auto job = std::make_unique<RawClient>(FEndpoint->JobPort());
    job->Send("lg:" + key + '\0');
    std::string reply = job->ReadUnit();
    return std::make_pair(std::move(job), reply);
  };
  auto [a, replyA] = logon("");
  std::string id = replyA.substr(5, replyA.size() - 6);
  a->Send(SignedCreate());
  a->Send(WriteRequest("v", "1"));
  EXPECT_EQ(a->ReadReply(), "<OK>\0"s);
  a->Send("st");
  EXPECT_TRUE(a->ClosedByPeer());
  auto [b, replyB] = logon("MR:op:" + id + '\0' + '\0');
  EXPECT_EQ(replyB, "<OK>:" + id + '\0');
  b->Send(Counted('r', "v"));
  EXPECT_EQ(b->ReadReply(), "<GO ON>:1\0" "1<OK>\0"s);
}

TEST_F(EndpointTest, SessionsBeyondTheLimitAreRefused) {
  EndpointSettings settings;
  settings.MaxSessions = 2;
  StartServer(settings);
  RawClient a(FEndpoint->Port()), b(FEndpoint->Port());
  EXPECT_EQ(OpenSigned(a).rfind("<OK>:", 0), 0u);
  EXPECT_EQ(OpenSigned(b).rfind("<OK>:", 0), 0u);
  a.Send(Counted('r', "$j"));
  a.ReadReply();
  b.Send(Counted('r', "$j"));
  b.ReadReply();
  RawClient c(FEndpoint->Port());
  EXPECT_EQ(c.ReadUnit(), "<NO JOB>\0"s);
  EXPECT_TRUE(c.ClosedByPeer());
}

TEST_F(EndpointTest, ConnectionsStillSigningOnTakeNoPlaceOfASession) {
  EndpointSettings settings;
  settings.MaxSessions = 1;
  StartServer(settings);
  std::vector<std::unique_ptr<RawClient>> anonymous;
  for (int i = 0; i < 5; ++i) {
    anonymous.push_back(std::make_unique<RawClient>(FEndpoint->Port()));
    EXPECT_EQ(anonymous.back()->ReadUnit().rfind("<OK>:", 0), 0u);
  }
  RawClient user(FEndpoint->Port());
  OpenSigned(user);
  user.Send(Counted('r', "$j"));
  EXPECT_EQ(user.ReadReply().rfind("<GO ON>", 0), 0u);
  // The one place is taken now: the next is refused, the anonymous ones may still sign on
  // but are then one too many.
  RawClient late(FEndpoint->Port());
  EXPECT_EQ(late.ReadUnit(), "<NO JOB>\0"s);
  anonymous[0]->Send(SignedCreate());
  EXPECT_TRUE(anonymous[0]->ClosedByPeer());
}

TEST_F(EndpointTest, ConnectionWithoutSignOnIsClosedAtTheDeadlineAndLoggedOnce) {
  std::mutex mutex;
  std::vector<std::string> lines;
  SetLogSink([&](LogLevel, std::string_view text) {
    std::lock_guard lock(mutex);
    lines.emplace_back(text);
  });
  EndpointSettings settings;
  settings.SignOnDeadline = std::chrono::milliseconds(300);
  StartServer(settings);
  auto start = std::chrono::steady_clock::now();
  RawClient idle(FEndpoint->Port()), quiet(FEndpoint->Port()), user(FEndpoint->Port());
  idle.ReadUnit();
  quiet.ReadUnit();
  OpenSigned(user);
  // A request that does not sign on does not extend the deadline.
  quiet.Send(Counted('x', "zn \"USER\""));
  quiet.ReadReply();
  EXPECT_TRUE(idle.ClosedByPeer(3000));
  EXPECT_TRUE(quiet.ClosedByPeer(3000));
  auto took = std::chrono::steady_clock::now() - start;
  EXPECT_GE(took, std::chrono::milliseconds(300));
  EXPECT_LT(took, std::chrono::milliseconds(1500));
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  user.Send(Counted('r', "$j"));
  EXPECT_EQ(user.ReadReply().rfind("<GO ON>", 0), 0u);
  EXPECT_TRUE(WaitFor([&] { return FWorld.Ended.load() == 2; }));
  // The sink writes into this test's locals: stop every connection thread first.
  FEndpoint->Stop();
  SetLogSink([](LogLevel, std::string_view) {});
  int closed = 0;
  for (const auto& l : lines) {
    if (l.find(" closed: not signed on within 300 ms") == std::string::npos) continue;
    ++closed;
    EXPECT_NE(l.find("connection from 127.0.0.1 "), std::string::npos) << l;
  }
  EXPECT_EQ(closed, 2);
  // The signed-on user's connection is closed by the stop, once.
  int allClosed = 0;
  for (const auto& l : lines) allClosed += l.find(" closed: ") != std::string::npos;
  EXPECT_EQ(allClosed, 3);
}

TEST_F(EndpointTest, BeyondTheSigningOnLimitTheOldestAnonymousConnectionGoes) {
  EndpointSettings settings;
  settings.MaxSigningOn = 3;
  StartServer(settings);
  std::vector<std::unique_ptr<RawClient>> clients;
  for (int i = 0; i < 3; ++i) {
    clients.push_back(std::make_unique<RawClient>(FEndpoint->Port()));
    clients.back()->ReadUnit();
  }
  RawClient next(FEndpoint->Port());
  EXPECT_EQ(next.ReadUnit().rfind("<OK>:", 0), 0u);
  EXPECT_TRUE(clients[0]->ClosedByPeer(3000));
  OpenSigned(next);
  next.Send(Counted('r', "$j"));
  EXPECT_EQ(next.ReadReply().rfind("<GO ON>", 0), 0u);
  clients[1]->Send(Counted('x', "zn \"USER\""));
  EXPECT_EQ(clients[1]->ReadReply(), "<OK>\0"s);
}

TEST_F(EndpointTest, HaltAnswersThenEndsTheSession) {
  StartServer();
  RawClient c(FEndpoint->Port());
  OpenSigned(c);
  c.Send(Counted('x', "halt"));
  EXPECT_EQ(c.ReadReply(), "<OK>\0"s);
  EXPECT_TRUE(c.ClosedByPeer());
  EXPECT_TRUE(WaitFor([&] { return FWorld.Ended.load() == 1; }));
}

TEST_F(EndpointTest, StopInterruptsRunningJobsAndEndsEverySession) {
  StartServer();
  RawClient busy(FEndpoint->Port()), idle(FEndpoint->Port());
  OpenSigned(busy);
  idle.ReadUnit();
  busy.Send(Counted('x', "loop"));
  ASSERT_TRUE(WaitFor([&] { return FWorld.Loops.load() == 1; }));  // the loop has begun
  FEndpoint->Stop();
  EXPECT_EQ(FWorld.Ended.load(), 2);
  EXPECT_EQ(busy.ReadReply(), "<INTERRUPT>\0"s);
  EXPECT_TRUE(idle.ClosedByPeer());
}
