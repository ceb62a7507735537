// Jobs of a server working together: background jobs, LOCK across sessions, HALT, BLOBs,
// server messages, group read; and a bounded load of concurrent sessions.
#include <gtest/gtest.h>

#include <sstream>
#include <thread>

#include "server/system/tests/ServerFixture.h"
#include "connection/TPollNotifierHook.h"
#include "mvalues/TMList.h"
#include "testing/WaitFor.h"

using namespace std::chrono_literals;
using namespace std::string_literals;
using namespace zelvar::system::testing;
using orvane::connection::TZelvarConnect;
using orvane::testing::WaitFor;

namespace {

class Jobs : public ServerFixture {};

}  // namespace

TEST_F(Jobs, JobCommandStartsABackgroundJob) {
  auto c = Connect();
  c->Execute("s ^Work(\"Run\",1)=\" s ^Work(\"\"done\"\",$j)=$zparent h\"");
  c->Execute("s ^ROUTINE(\"WORKER\",1)=\"WORKER s ^Work(\"\"done\"\",$j)=$zparent\",^ROUTINE(\"WORKER\",2)=\" f i=1:1:50 h 0.01\",^ROUTINE(\"WORKER\")=\"2,9\"");
  EXPECT_EQ(c->Execute("j ^WORKER"), "");
  std::string child = c->Read("$zchild");
  ASSERT_NE(child, "0");
  std::string me = c->Read("$j");
  // Listed in ^$J while it runs.
  EXPECT_EQ(c->Read("$d(^$J(" + child + "))"), "1");
  EXPECT_TRUE(WaitFor([&] { return c->Read("$g(^Work(\"done\"," + child + "))") == me; }));
  EXPECT_TRUE(WaitFor([&] { return c->Read("$d(^$J(" + child + "))") == "0"; }));
}

TEST_F(Jobs, LockWorksAcrossSessionsAndIsReleasedWhenAClientVanishes) {
  auto a = Connect();
  auto b = Connect();
  a->Execute("l +^Acct(1)");
  b->Execute("l +^Acct(1):0 s got=$t");
  EXPECT_EQ(b->Read("got"), "0");
  b->Execute("l +^Acct(2):0 s got=$t");
  EXPECT_EQ(b->Read("got"), "1");
  a->Execute("l -^Acct(1)");
  b->Execute("l +^Acct(1):1 s got=$t");
  EXPECT_EQ(b->Read("got"), "1");
  b->Execute("l");
  // A holder whose client disappears releases its locks with its job.
  a->Execute("l +^Acct(1)");
  a->SetActive(false);
  EXPECT_TRUE(WaitFor([&] {
    b->Execute("l +^Acct(1):0 s got=$t");
    return b->Read("got") == "1";
  }));
}

TEST_F(Jobs, HaltEndsTheSessionCleanly) {
  auto c = Connect();
  std::string job = c->Read("$j");
  c->Execute("l +^Held");
  EXPECT_EQ(c->Execute("h"), "");
  EXPECT_EQ(c->Read("1"), "");  // the connection is gone
  EXPECT_FALSE(c->Active());
  auto other = Connect();
  EXPECT_TRUE(WaitFor([&] { return other->Read("$d(^$J(" + job + "))") == "0"; }));
  other->Execute("l +^Held:0 s got=$t");
  EXPECT_EQ(other->Read("got"), "1");
}

TEST_F(Jobs, BlobsRoundTrip) {
  auto c = Connect();
  int id = c->CreateBLOB("picture");
  ASSERT_GT(id, 0);
  std::string data(5000, 'x');
  data[10] = '"';
  data[2048] = '\0';
  std::stringstream in(data);
  EXPECT_EQ(c->WriteUncompressedBLOB(id, in), id);
  EXPECT_EQ(c->Read("$p(^BLOB(" + std::to_string(id) + "),\"~\",2)"), "3");
  std::stringstream out;
  EXPECT_EQ(c->ReadUncompressedBLOB(id, out), id);
  EXPECT_EQ(out.str(), data);
  EXPECT_EQ(c->DeleteBLOB(id), id);
  EXPECT_EQ(c->Read("$d(^BLOB(" + std::to_string(id) + "))"), "0");
}

TEST_F(Jobs, SubscribedIdleClientGetsServerMessages) {
  auto listener = Connect();
  EventRecorder events(*listener);
  listener->SubscribeEvent("build", true);
  auto poster = Connect();
  EXPECT_EQ(poster->Read("$$PostMsg^%srv(\"build\",\"done 42\")"), "1");
  EXPECT_EQ(poster->Read("$$PostMsg^%srv(\"other\",\"x\")"), "0");
  EXPECT_EQ(events.WaitForOne(), std::vector<std::string>{"build=done 42"});
  // The listener's next command is still in step.
  EXPECT_EQ(listener->Read("\"ok\""), "ok");
  listener->UnsubscribeEvent("build");
  EXPECT_EQ(poster->Read("$$PostMsg^%srv(\"build\",\"again\")"), "0");
}

TEST_F(Jobs, GroupReadDeliversEveryNodeUnderTheReference) {
  auto c = Connect();
  c->Execute("k ^G s ^G=0,^G(1)=\"a\",^G(1,2)=\"b\",^G(2)=\"c\",^H=1");
  std::vector<std::string> nodes;
  c->OnGroupRead = [&](TZelvarConnect&, const std::string& v, bool&) { nodes.push_back(v); };
  std::string last = c->GroupRead("^G(1)");
  c->OnGroupRead = nullptr;
  nodes.push_back(last);
  std::vector<std::string> refs;
  for (const auto& n : nodes) {
    orvane::mvalues::TMList l;
    l.SetAllList(n);
    refs.push_back(l.GetList(1) + "=" + l.GetList(2));
  }
  EXPECT_EQ(refs, (std::vector<std::string>{"^G(1)=a", "^G(1,2)=b"}));
}

TEST_F(Jobs, ConcurrentSessionsLoseNoWrite) {
  constexpr int kSessions = 10;
  constexpr int kRounds = 40;  // each round: 5 requests
  std::vector<std::string> failures(kSessions);
  std::vector<std::thread> threads;
  for (int s = 0; s < kSessions; ++s) {
    threads.emplace_back([&, s] {
      std::string& fail = failures[static_cast<std::size_t>(s)];
      try {
        auto c = Connect();
        std::string session = std::to_string(s);
        for (int i = 1; i <= kRounds && fail.empty(); ++i) {
          std::string round = std::to_string(i);
          c->Write("^Load(" + session + "," + round + ")", "v" + round);
          if (c->Read("^Load(" + session + "," + round + ")") != "v" + round) fail = "read " + round;
          std::vector<std::string> items;
          c->OnGroupRead = [&](TZelvarConnect&, const std::string& v, bool&) { items.push_back(v); };
          c->Execute("f k=1:1:3 d wo^%srv(k_\"-" + round + "\")");
          c->OnGroupRead = nullptr;
          if (items != std::vector<std::string>{"1-" + round, "2-" + round, "3-" + round}) fail = "chunks " + round;
          std::string text;
          c->OnTerminalOutput = [&](TZelvarConnect&, const std::string& v) { text += v; };
          c->ExecuteTerminal("w \"t" + round + "\",!");
          c->OnTerminalOutput = nullptr;
          if (text != "t" + round + "\r\n") fail = "terminal " + round;
          c->Execute("s x=$i(^LoadCount)");
        }
      } catch (const std::exception& e) {
        fail = e.what();
      }
    });
  }
  for (auto& t : threads) t.join();
  for (int s = 0; s < kSessions; ++s) EXPECT_EQ(failures[static_cast<std::size_t>(s)], "") << s;
  auto c = Connect();
  EXPECT_EQ(c->Read("^LoadCount"), std::to_string(kSessions * kRounds));
  c->Execute("s n=0,r=\"^Load\" f  s r=$q(@r) q:r=\"\"  s n=n+1");
  EXPECT_EQ(c->Read("n"), std::to_string(kSessions * kRounds));
}
