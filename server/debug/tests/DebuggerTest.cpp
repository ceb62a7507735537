// The debugger against a real server, driven through the connection library with the very
// request texts the routine editor sends: jobs started with JOB, by a client session and by
// the console are attached, stopped, stepped, looked into and let go; what they leave behind
// is what an undebugged run leaves.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <thread>

#include "server/system/ConsoleServer.h"
#include "server/system/tests/ServerFixture.h"
#include "connection/TZelvarConnect.h"
#include "mvalues/TMList.h"
#include "testing/DebugTestRoutine.h"
#include "testing/WaitFor.h"

extern char** environ;

using namespace std::chrono_literals;
using namespace zelvar::system::testing;
using orvane::connection::TZelvarConnect;
using orvane::mvalues::TMList;
using orvane::testing::WaitFor;
using zelvar::system::ConsoleServer;
using zelvar::system::ServerSettings;

namespace {

// A request running on another thread; if a check fails before it is joined, the job it
// waits for is let go first, so that the test ends instead of hanging.
struct Background {
  std::thread Thread;
  std::function<void()> Release;
  void Join() {
    if (Thread.joinable()) Thread.join();
  }
  ~Background() {
    if (Thread.joinable()) {
      if (Release) Release();
      Thread.join();
    }
  }
};

struct Frame {
  std::string Context, Place, Code;
};

class Debugger : public ServerFixture {
 protected:
  void SetUp() override {
    ServerFixture::SetUp();
    ASSERT_EQ(Env().Routines().Save("USER", {"DBGT", "INT"}, orvane::testing::DbgtRoutine), "");
  }

  static std::string Dbg(TZelvarConnect& d, const std::string& args) { return d.Read("$v(\"dbg\"," + args + ")"); }

  // The debugger's polling: true once code 1000 answers want.
  static bool WaitState(TZelvarConnect& d, const std::string& pid, const std::string& want, int ms = 5000) {
    return WaitFor([&] { return Dbg(d, "1000,\"" + pid + "\"") == want; }, ms);
  }

  static std::string SetBreakpoint(TZelvarConnect& d, const std::string& pid, int mode, const std::string& label,
                                   int offset, int line, const std::string& routine = "DBGT",
                                   const std::string& ns = "USER") {
    return Dbg(d, "1004," + pid + "," + std::to_string(mode) + ",\"" + label + "\"," + std::to_string(offset) + "," +
                      std::to_string(line) + ",\"" + ns + "\",\"" + routine + "\"");
  }
  // Code 1008 as the call stack view sends it.
  static std::vector<Frame> Stack(TZelvarConnect& d, const std::string& pid, std::string* tmp = nullptr) {
    d.Execute("s tmp=$v(\"dbg\",1008,\"" + pid + "\",-1) s count=dbg");
    std::string t = d.Read("tmp");
    std::vector<Frame> frames;
    if (t == "1") {
      if (tmp) *tmp = t;
      return frames;
    }
    d.OnGroupRead = [&](TZelvarConnect&, const std::string& value, bool& more) {
      TMList l;
      l.SetAllList(value);
      frames.push_back({l.GetList(1), l.GetList(2), l.GetList(3)});
      more = true;
    };
    d.Execute("f i=0:1:count s tmp=$v(\"dbg\",1008,\"" + pid + "\",i) d wo^%srv(dbg)");
    d.OnGroupRead = nullptr;
    if (tmp) *tmp = d.Read("tmp");
    return frames;
  }

  // Each frame's context and place, "DO LABEL+1^ROUTINE", the bottom first.
  static std::vector<std::string> Where(const std::vector<Frame>& frames) {
    std::vector<std::string> out;
    for (const Frame& f : frames) out.push_back(f.Context + " " + f.Place);
    return out;
  }

  static std::string TopPlace(TZelvarConnect& d, const std::string& pid) {
    auto frames = Stack(d, pid);
    for (auto it = frames.rbegin(); it != frames.rend(); ++it)
      if (it->Place != "@") return it->Place;
    return "";
  }

  // Code 1006 as a watch sends it: the expression's quotes doubled inside the M string.
  static std::string Evaluate(TZelvarConnect& d, const std::string& pid, const std::string& expr,
                              std::string* error = nullptr) {
    std::string quoted;
    for (char c : expr) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    std::string r = Dbg(d, "1006,\"" + pid + "\",\"" + quoted + "\"");
    if (r != "0") return "reply " + r;
    if (error) *error = d.Read("dbgerr");
    return d.Read("dbg");
  }

  // Step over (mode = the stack's top index) or into (-1), then run, then wait for the stop.
  static void Step(TZelvarConnect& d, const std::string& pid, bool into) {
    int mode = into ? -1 : static_cast<int>(Stack(d, pid).size()) - 1;
    EXPECT_EQ(SetBreakpoint(d, pid, mode, "", -1, -1, "", ""), "0");
    EXPECT_EQ(Dbg(d, "1010,\"" + pid + "\""), "0");
    EXPECT_TRUE(WaitState(d, pid, "7"));
    Dbg(d, "1005," + pid + ",-1,\"\",\"\"");
  }

  // The globals the routine leaves, as text.
  static std::string Results(TZelvarConnect& c) {
    c.Execute("s out=\"\",r=\"^DbgOut\" f  s r=$q(@r) q:r=\"\"  s out=out_r_\"=\"_@r_\";\"");
    return c.Read("out");
  }

  // Starts DBGT with JOB from session a; returns the child's number.
  static std::string StartJob(TZelvarConnect& a) {
    a.Execute("j ^DBGT");
    return a.Read("$zchild");
  }

  // Starts DBGT from session a, free to run, as the next job d attaches to; its number once
  // it has stopped at its first line, empty when it did not stop.
  static std::string StartStoppedJob(TZelvarConnect& a, TZelvarConnect& d) {
    a.Execute("k ^DbgOut s ^DbgGo=1");
    EXPECT_EQ(Dbg(d, "1014"), "0");
    std::string pid = StartJob(a);
    return WaitState(d, pid, "7") ? pid : std::string();
  }
};

TEST_F(Debugger, StepsThroughAJobStartedWithJob) {
  auto a = Connect();
  auto d = Connect();
  // The undebugged run first: what it leaves is what the debugged run must leave.
  a->Execute("k ^DbgOut s ^DbgGo=1");
  std::string first = StartJob(*a);
  ASSERT_TRUE(WaitFor([&] { return a->Read("$d(^$J(" + first + "))") == "0"; }));
  std::string expected = Results(*a);
  EXPECT_EQ(expected, "^DbgOut(\"done\")=1;^DbgOut(\"shown\")=total is 14;^DbgOut(\"start\")=1;^DbgOut(\"total\")=14;");
  a->Execute("k ^DbgOut,^DbgGo");

  std::string pid = StartJob(*a);
  ASSERT_NE(pid, "0");
  // Attach stops the job where it is (the wait loop), ready for the breakpoints.
  EXPECT_EQ(Dbg(*d, "1001,\"" + pid + "\""), "0");
  ASSERT_TRUE(WaitState(*d, pid, "7"));
  EXPECT_EQ(TopPlace(*d, pid), "DBGT+1^DBGT");
  // A second debugger, and a session attaching to itself, are refused.
  auto other = Connect();
  EXPECT_EQ(Dbg(*other, "1001,\"" + pid + "\""), "2");
  EXPECT_EQ(Dbg(*other, "1001,\"" + other->Read("$j") + "\""), "2");
  EXPECT_EQ(Dbg(*other, "1000,\"" + pid + "\""), "0");  // not its job: never "stopped"
  EXPECT_EQ(Evaluate(*other, pid, "1"), "reply 3");

  // A breakpoint on the dot line, set before running on.
  EXPECT_EQ(SetBreakpoint(*d, pid, -3, "DBGT", 4, 5), "0");
  EXPECT_EQ(Dbg(*d, "1010,\"" + pid + "\""), "0");
  EXPECT_EQ(Dbg(*d, "1000,\"" + pid + "\""), "0");  // running: it waits for ^DbgGo
  a->Execute("s ^DbgGo=1");
  ASSERT_TRUE(WaitState(*d, pid, "7"));
  std::vector<Frame> frames = Stack(*d, pid);
  EXPECT_EQ(Where(frames), (std::vector<std::string>{"JOB @", "DO DBGT+3^DBGT", "DO DBGT+4^DBGT"}));
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_EQ(frames[1].Code, " f i=1:1:3 d");
  EXPECT_EQ(frames[2].Code, " . s total=total+$$SQ(i)");

  // Watches: locals of the stopped frame, quotes, and an error in dbgerr.
  std::string error;
  EXPECT_EQ(Evaluate(*d, pid, "i", &error), "1");
  EXPECT_EQ(error, "");
  EXPECT_EQ(Evaluate(*d, pid, "\"i=\"_i_\" \"\"q\"\"\""), "i=1 \"q\"");
  EXPECT_EQ(Evaluate(*d, pid, "nosuch", &error), "");
  EXPECT_EQ(error.rfind("<UNDEFINED>", 0), 0u) << error;
  EXPECT_EQ(Evaluate(*d, pid, "$ecode"), "");  // the failed watch left the job's $ECODE alone

  // The 15 system variables, one chunk each, in their order.
  std::vector<std::string> svn;
  d->OnGroupRead = [&](TZelvarConnect&, const std::string& v, bool& more) {
    svn.push_back(v);
    more = true;
  };
  d->Execute("f i=0:1:14 s tmp=$v(\"dbg\",1007,\"" + pid + "\",i) d wo^%srv($g(dbg))");
  d->OnGroupRead = nullptr;
  EXPECT_EQ(d->Read("tmp"), "0");
  // Empty values ($ECODE, $ZERROR, ...) may send no chunk: the values are checked one by one.
  d->Execute("k v f i=0:1:14 s tmp=$v(\"dbg\",1007,\"" + pid + "\",i),v(i)=dbg");
  EXPECT_EQ(d->Read("v(1)"), Evaluate(*d, pid, "$estack"));
  EXPECT_EQ(d->Read("v(4)"), pid);      // $JOB
  EXPECT_EQ(d->Read("v(7)"), "0");      // $QUIT: a DO frame
  EXPECT_EQ(d->Read("v(9)"), "2");      // $STACK
  EXPECT_EQ(d->Read("v(11)"), "0");     // $TLEVEL
  EXPECT_EQ(d->Read("v(12)"), "0");     // $X
  EXPECT_EQ(d->Read("v(0)"), "");       // $ECODE
  EXPECT_EQ(d->Read("v(14)"), "");      // $ZERROR
  EXPECT_GE(svn.size(), 8u);

  // Step into enters the call.
  Step(*d, pid, true);
  frames = Stack(*d, pid);
  ASSERT_EQ(frames.size(), 4u);
  EXPECT_EQ(frames[3].Place, "SQ+1^DBGT");
  EXPECT_EQ(frames[3].Context, "$$");
  EXPECT_EQ(Evaluate(*d, pid, "n"), "1");
  // Step over stays at its depth.
  Step(*d, pid, false);
  frames = Stack(*d, pid);
  ASSERT_EQ(frames.size(), 4u);
  EXPECT_EQ(frames[3].Place, "SQ+2^DBGT");
  EXPECT_EQ(Evaluate(*d, pid, "r"), "1");
  // Over the QUIT: the dot line has nothing left to run, so the next stop is its FOR.
  Step(*d, pid, false);
  frames = Stack(*d, pid);
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[1].Place, "DBGT+3^DBGT");

  // The breakpoint stops each turn; removed, run to cursor goes past the loop.
  EXPECT_EQ(Dbg(*d, "1010,\"" + pid + "\""), "0");
  ASSERT_TRUE(WaitState(*d, pid, "7"));
  EXPECT_EQ(Evaluate(*d, pid, "i"), "2");
  EXPECT_EQ(Dbg(*d, "1005," + pid + ",5,\"USER\",\"DBGT\""), "0");
  EXPECT_EQ(SetBreakpoint(*d, pid, -2, "DBGT", 6, 7), "0");
  EXPECT_EQ(Dbg(*d, "1010,\"" + pid + "\""), "0");
  ASSERT_TRUE(WaitState(*d, pid, "7"));
  EXPECT_EQ(TopPlace(*d, pid), "DBGT+6^DBGT");
  EXPECT_EQ(Evaluate(*d, pid, "total"), "14");
  // Step over the DO stays in this routine.
  Step(*d, pid, false);
  EXPECT_EQ(TopPlace(*d, pid), "DBGT+7^DBGT");

  // Run to the end: the job is gone, and says so to every request.
  EXPECT_EQ(Dbg(*d, "1010,\"" + pid + "\""), "0");
  ASSERT_TRUE(WaitState(*d, pid, "1"));
  EXPECT_EQ(Dbg(*d, "1010,\"" + pid + "\""), "1");
  EXPECT_EQ(Evaluate(*d, pid, "1"), "reply 1");
  std::string tmp;
  EXPECT_TRUE(Stack(*d, pid, &tmp).empty());
  EXPECT_EQ(tmp, "1");
  EXPECT_EQ(Results(*a), expected);
}


TEST_F(Debugger, ASessionsJobIsDebuggedBetweenAndDuringItsRequests) {
  auto a = Connect();
  auto d = Connect();
  auto t = Connect();
  std::string pid = t->Read("$j");
  a->Execute("k ^DbgOut s ^DbgGo=1");
  // Idle between two requests: attached, not stopped until it runs something.
  EXPECT_EQ(Dbg(*d, "1001,\"" + pid + "\""), "0");
  EXPECT_EQ(Dbg(*d, "1000,\"" + pid + "\""), "0");
  EXPECT_EQ(Evaluate(*d, pid, "1"), "reply 3");
  EXPECT_EQ(SetBreakpoint(*d, pid, -3, "SHOW", 1, 14), "0");
  EXPECT_EQ(Dbg(*d, "1010,\"" + pid + "\""), "0");
  std::string reply;
  Background request{std::thread([&] { reply = t->Execute("d ^DBGT"); }),
                     [&] { Dbg(*d, "1002,\"" + pid + "\""); }};
  ASSERT_TRUE(WaitState(*d, pid, "7"));
  std::vector<Frame> frames = Stack(*d, pid);
  EXPECT_EQ(Where(frames), (std::vector<std::string>{"DIRECT @", "DO DBGT+6^DBGT", "DO SHOW+1^DBGT"}));
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_EQ(frames[0].Code, "d ^DBGT");
  EXPECT_EQ(Evaluate(*d, pid, "t"), "14");
  EXPECT_EQ(Dbg(*d, "1010,\"" + pid + "\""), "0");
  request.Join();
  EXPECT_EQ(reply, "total=14\r\ndone\r\n");
  EXPECT_EQ(t->Read("total"), "14");
  EXPECT_EQ(Dbg(*d, "1002,\"" + pid + "\""), "0");
  EXPECT_EQ(t->Read("$j"), pid);  // the session goes on
}

TEST_F(Debugger, TheNextJobIsCaughtAtItsFirstLine) {
  auto a = Connect();
  auto d = Connect();
  auto d2 = Connect();
  a->Execute("k ^DbgOut s ^DbgGo=1");
  EXPECT_EQ(Dbg(*d, "1014"), "0");
  EXPECT_EQ(Dbg(*d2, "1014"), "2");
  EXPECT_EQ(Dbg(*d, "1016"), "0");
  // The debugger's own JOB, as the "run a job" way does it.
  d->Execute("j ^DBGT");
  std::string pid = d->Read("$zchild");
  EXPECT_EQ(Dbg(*d, "1016"), pid);
  ASSERT_TRUE(WaitState(*d, pid, "7"));
  EXPECT_EQ(TopPlace(*d, pid), "DBGT+1^DBGT");
  EXPECT_EQ(a->Read("$d(^DbgOut)"), "0");
  // Once caught, another debugger may wait.
  EXPECT_EQ(Dbg(*d2, "1014"), "0");
  EXPECT_EQ(Dbg(*d2, "1015"), "0");
  EXPECT_EQ(Dbg(*d, "1010,\"" + pid + "\""), "0");
  ASSERT_TRUE(WaitState(*d, pid, "1"));
  EXPECT_EQ(a->Read("^DbgOut(\"shown\")"), "total is 14");
  // Cancelled, the next job runs undebugged.
  EXPECT_EQ(Dbg(*d, "1014"), "0");
  EXPECT_EQ(Dbg(*d, "1015"), "0");
  EXPECT_EQ(Dbg(*d, "1016"), "0");
  a->Execute("k ^DbgOut");
  std::string free = StartJob(*a);
  ASSERT_TRUE(WaitFor([&] { return a->Read("$d(^$J(" + free + "))") == "0"; }));
  EXPECT_EQ(a->Read("^DbgOut(\"done\")"), "1");
  EXPECT_EQ(Dbg(*d, "1016"), "0");
}

// Breakpoints match by namespace, routine and line; a "%" routine's in any namespace.
TEST_F(Debugger, BreakpointsMatchByNamespaceRoutineAndLine) {
  ASSERT_EQ(Env().Routines().Save("%SYS", {"%DBGP", "INT"}, {"%DBGP ; shared", " s ^DbgOut(\"p\")=1", " s ^DbgOut(\"q\")=1", " q"}), "");
  struct Case {
    const char* Name;
    const char* Entry;  // what the job runs, in USER
    int Line;
    const char* Label;
    int Offset;
    const char* Ns;
    const char* Routine;
    const char* StopsAt;  // empty: runs to its end
  } cases[] = {
      {"by line", "^DBGT", 14, "SHOW", 1, "USER", "DBGT", "SHOW+1^DBGT"},
      {"namespace in lower case", "^DBGT", 14, "SHOW", 1, "user", "DBGT", "SHOW+1^DBGT"},
      {"by label when no line", "^DBGT", 0, "SHOW", 1, "USER", "DBGT", "SHOW+1^DBGT"},
      {"another namespace", "^DBGT", 14, "SHOW", 1, "SAMPLES", "DBGT", ""},
      {"another routine", "^DBGT", 14, "SHOW", 1, "USER", "DBGX", ""},
      {"a line that never runs", "^DBGT", 13, "SHOW", 0, "USER", "DBGT", ""},
      {"% routine, set from another namespace", "^%DBGP", 3, "%DBGP", 2, "SAMPLES", "%DBGP", "%DBGP+2^%DBGP"},
  };
  auto a = Connect();
  auto d = Connect();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    a->Execute("k ^DbgOut s ^DbgGo=1");
    EXPECT_EQ(Dbg(*d, "1014"), "0");
    a->Execute(std::string("j ") + c.Entry);
    std::string pid = a->Read("$zchild");
    ASSERT_TRUE(WaitState(*d, pid, "7"));
    EXPECT_EQ(SetBreakpoint(*d, pid, -3, c.Label, c.Offset, c.Line, c.Routine, c.Ns), "0");
    EXPECT_EQ(Dbg(*d, "1010,\"" + pid + "\""), "0");
    std::string state;
    ASSERT_TRUE(WaitFor([&] { return (state = Dbg(*d, "1000,\"" + pid + "\"")) != "0"; }));
    if (*c.StopsAt) {
      EXPECT_EQ(state, "7");
      EXPECT_EQ(TopPlace(*d, pid), c.StopsAt);
      // Removed (by line, namespace and routine) it stops no more.
      EXPECT_EQ(Dbg(*d, "1005," + pid + "," + std::to_string(c.Line) + ",\"" + c.Ns + "\",\"" + c.Routine + "\""), "0");
      EXPECT_EQ(Dbg(*d, "1010,\"" + pid + "\""), "0");
      EXPECT_TRUE(WaitState(*d, pid, "1"));
    } else {
      EXPECT_EQ(state, "1");
    }
  }
}

TEST_F(Debugger, RunToCursorOnABreakpointLineLeavesTheBreakpoint) {
  auto a = Connect();
  auto d = Connect();
  std::string pid = StartStoppedJob(*a, *d);
  ASSERT_FALSE(pid.empty());
  EXPECT_EQ(SetBreakpoint(*d, pid, -3, "DBGT", 4, 5), "0");
  EXPECT_EQ(SetBreakpoint(*d, pid, -2, "DBGT", 4, 5), "0");
  for (const char* turn : {"1", "2", "3"}) {
    EXPECT_EQ(Dbg(*d, "1010,\"" + pid + "\""), "0");
    ASSERT_TRUE(WaitState(*d, pid, "7"));
    EXPECT_EQ(Evaluate(*d, pid, "i"), turn);
  }
  EXPECT_EQ(Dbg(*d, "1010,\"" + pid + "\""), "0");
  EXPECT_TRUE(WaitState(*d, pid, "1"));
}

TEST_F(Debugger, AJobInALongHangStopsAtOnceAndIsReset) {
  // The job marks the line of its HANG just before it starts hanging, on the same line.
  ASSERT_EQ(Env().Routines().Save("USER", {"DBGH", "INT"},
                                  {"DBGH ; waits", " s ^DbgIn=1 h 60", " s ^DbgOut(\"after\")=1"}),
            "");
  auto a = Connect();
  auto d = Connect();
  a->Execute("k ^DbgOut,^DbgIn j ^DBGH");
  std::string pid = a->Read("$zchild");
  ASSERT_TRUE(WaitFor([&] { return a->Read("$g(^DbgIn)") == "1"; }));
  EXPECT_EQ(Dbg(*d, "1001,\"" + pid + "\""), "0");
  EXPECT_EQ(Dbg(*d, "1000,\"" + pid + "\""), "7");
  EXPECT_EQ(TopPlace(*d, pid), "DBGH+1^DBGH");
  EXPECT_EQ(Dbg(*d, "1010,\"" + pid + "\""), "0");
  EXPECT_EQ(Dbg(*d, "1003,\"" + pid + "\""), "7");  // paused in the HANG again
  EXPECT_EQ(Dbg(*d, "1009,\"" + pid + "\""), "0");
  EXPECT_TRUE(WaitState(*d, pid, "1", 2000));
  EXPECT_EQ(a->Read("$d(^DbgOut)"), "0");
}

TEST_F(Debugger, PlacesNameTheNamespaceWhenItIsNotTheDebuggers) {
  ASSERT_EQ(Env().Routines().Save("SAMPLES", {"DBGT", "INT"}, orvane::testing::DbgtRoutine), "");
  auto d = Connect();
  auto t = Connect("SAMPLES");
  std::string pid = t->Read("$j");
  t->Execute("s ^DbgGo=1");
  EXPECT_EQ(Dbg(*d, "1001,\"" + pid + "\""), "0");
  EXPECT_EQ(SetBreakpoint(*d, pid, -3, "SHOW", 1, 14, "DBGT", "SAMPLES"), "0");
  EXPECT_EQ(Dbg(*d, "1010,\"" + pid + "\""), "0");
  Background request{std::thread([&] { t->Execute("d ^DBGT"); }), [&] { Dbg(*d, "1002,\"" + pid + "\""); }};
  ASSERT_TRUE(WaitState(*d, pid, "7"));
  EXPECT_EQ(TopPlace(*d, pid), "SHOW+1^|\"SAMPLES\"|DBGT");
  EXPECT_EQ(Dbg(*d, "1002,\"" + pid + "\""), "0");
  request.Join();
  EXPECT_EQ(t->Read("^DbgOut(\"shown\")"), "total is 14");
}

// How a debugged job ends: whatever way, the debugger hears "1" and nothing stays stuck.
TEST_F(Debugger, AJobThatEndsWhileDebuggedIsReportedGone) {
  struct Case {
    const char* Name;
    const char* Line2;   // the routine's second line
    bool Reset;          // ended by the debugger (1009) instead of run on
    bool Ran;            // whether line 2 ran
  } cases[] = {
      {"halt", " s ^DbgOut(\"ran\")=1 h", false, true},
      {"error", " s ^DbgOut(\"ran\")=1,x=1/0", false, true},
      {"quit", " s ^DbgOut(\"ran\")=1 q", false, true},
      {"reset", " s ^DbgOut(\"ran\")=1 q", true, false},
  };
  auto a = Connect();
  auto d = Connect();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    ASSERT_EQ(Env().Routines().Save("USER", {"DBGE", "INT"}, {"DBGE ; ends", c.Line2, " q"}), "");
    a->Execute("k ^DbgOut");
    EXPECT_EQ(Dbg(*d, "1014"), "0");
    a->Execute("j ^DBGE");
    std::string pid = a->Read("$zchild");
    ASSERT_TRUE(WaitState(*d, pid, "7"));
    EXPECT_EQ(TopPlace(*d, pid), "DBGE+1^DBGE");
    EXPECT_EQ(Dbg(*d, (c.Reset ? "1009,\"" : "1010,\"") + pid + "\""), "0");
    ASSERT_TRUE(WaitState(*d, pid, "1"));
    EXPECT_TRUE(WaitFor([&] { return a->Read("$d(^$J(" + pid + "))") == "0"; }));
    EXPECT_EQ(a->Read("$d(^DbgOut(\"ran\"))"), c.Ran ? "1" : "0");
    EXPECT_EQ(Dbg(*d, "1002,\"" + pid + "\""), "1");
    EXPECT_EQ(Dbg(*d, "1001,\"" + pid + "\""), "1");
  }
  EXPECT_EQ(Dbg(*d, "1015"), "0");
}

TEST_F(Debugger, ADebuggerThatGoesAwayLeavesItsJobRunning) {
  auto a = Connect();
  auto d = Connect();
  std::string pid = StartStoppedJob(*a, *d);
  ASSERT_FALSE(pid.empty());
  EXPECT_EQ(SetBreakpoint(*d, pid, -3, "SHOW", 1, 14), "0");
  d->SetActive(false);
  EXPECT_TRUE(WaitFor([&] { return a->Read("$d(^$J(" + pid + "))") == "0"; }));
  EXPECT_EQ(a->Read("$g(^DbgOut(\"done\"))"), "1");
  // A debugger that goes away while it waits for the next job stops waiting.
  auto d2 = Connect();
  auto d3 = Connect();
  EXPECT_EQ(Dbg(*d3, "1014"), "0");
  EXPECT_EQ(Dbg(*d2, "1014"), "2");
  d3->SetActive(false);
  EXPECT_TRUE(WaitFor([&] { return Dbg(*d2, "1014") == "0"; }));
  EXPECT_EQ(Dbg(*d2, "1015"), "0");
}

TEST_F(Debugger, AServerStopWithStoppedJobsEndsCleanly) {
  auto a = Connect();
  auto d = Connect();
  auto t = Connect();
  a->Execute("k ^DbgOut s ^DbgGo=1");
  std::string session = t->Read("$j");
  EXPECT_EQ(Dbg(*d, "1014"), "0");
  std::string child = StartJob(*a);
  ASSERT_TRUE(WaitState(*d, child, "7"));
  EXPECT_EQ(Dbg(*d, "1001,\"" + session + "\""), "0");
  Background request{std::thread([&] { t->Execute("d ^DBGT"); }), [&] { Dbg(*d, "1002,\"" + session + "\""); }};
  ASSERT_TRUE(WaitState(*d, session, "7"));
  auto stopping = std::async(std::launch::async, [&] { StopServer(); });
  ASSERT_EQ(stopping.wait_for(20s), std::future_status::ready) << "the server stop hangs";
  request.Join();
}

// The console as the routine editor starts it: "zelvar -nspace NS -x ..." with no verb.
class ConsoleDebugger : public Debugger {
 protected:
  void Configure(ServerSettings& settings, zelvar::net::EndpointSettings&) override {
    settings.DataDir += "/zelvar";  // where $XDG_DATA_HOME=FDir points the console
  }
  void SetUp() override {
    Debugger::SetUp();
    FConsole = std::make_unique<ConsoleServer>(Env(), ConsoleServer::DefaultSocketPath(FDir + "/zelvar"));
    FConsole->Start();
  }
  void TearDown() override {
    if (FConsole) FConsole->Stop();
    FConsole.reset();
    Debugger::TearDown();
  }

  struct Console {
    pid_t Pid = -1;
    std::string Output;
    std::thread Reader;
    int Wait() {
      int status = -1;
      waitpid(Pid, &status, 0);
      if (Reader.joinable()) Reader.join();
      return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
  };

  std::unique_ptr<Console> Start(const std::string& code) {
    auto c = std::make_unique<Console>();
    int out[2];
    EXPECT_EQ(pipe2(out, O_CLOEXEC), 0);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    std::vector<std::string> args{ZELVAR_BIN, "-nspace", "USER", "-x", code};
    std::vector<char*> argv;
    for (auto& s : args) argv.push_back(s.data());
    argv.push_back(nullptr);
    std::vector<std::string> env{"XDG_DATA_HOME=" + FDir};
    for (char** e = environ; *e; ++e)
      if (std::string(*e).rfind("XDG_DATA_HOME=", 0) != 0) env.emplace_back(*e);
    std::vector<char*> envp;
    for (auto& s : env) envp.push_back(s.data());
    envp.push_back(nullptr);
    EXPECT_EQ(posix_spawn(&c->Pid, ZELVAR_BIN, &fa, nullptr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&fa);
    close(out[1]);
    int fd = out[0];
    Console* raw = c.get();
    c->Reader = std::thread([raw, fd] {
      char buf[4096];
      for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) break;
        raw->Output.append(buf, static_cast<std::size_t>(n));
      }
      close(fd);
    });
    return c;
  }

  std::unique_ptr<ConsoleServer> FConsole;
};

TEST_F(ConsoleDebugger, AConsoleJobIsCaughtAndPrintsAsUndebugged) {
  auto a = Connect();
  auto d = Connect();
  a->Execute("k ^DbgOut s ^DbgGo=1");
  auto plain = Start("d ^DBGT");
  EXPECT_EQ(plain->Wait(), 0);
  EXPECT_EQ(plain->Output, "total=14\ndone\n");
  std::string expected = Results(*a);
  a->Execute("k ^DbgOut");

  EXPECT_EQ(Dbg(*d, "1014"), "0");
  auto debugged = Start("d ^DBGT");
  std::string pid;
  ASSERT_TRUE(WaitFor([&] { return (pid = Dbg(*d, "1016")) != "0"; }));
  ASSERT_TRUE(WaitState(*d, pid, "7"));
  EXPECT_EQ(TopPlace(*d, pid), "DBGT+1^DBGT");
  EXPECT_EQ(SetBreakpoint(*d, pid, -3, "SHOW", 1, 14), "0");
  EXPECT_EQ(Dbg(*d, "1010,\"" + pid + "\""), "0");
  ASSERT_TRUE(WaitState(*d, pid, "7"));
  EXPECT_EQ(TopPlace(*d, pid), "SHOW+1^DBGT");
  EXPECT_EQ(Evaluate(*d, pid, "$principal=$io"), "1");
  EXPECT_EQ(Dbg(*d, "1010,\"" + pid + "\""), "0");
  EXPECT_EQ(debugged->Wait(), 0);
  EXPECT_TRUE(WaitState(*d, pid, "1"));
  EXPECT_EQ(debugged->Output, plain->Output);
  EXPECT_EQ(Results(*a), expected);
}

TEST_F(ConsoleDebugger, AKilledConsoleEndsItsStoppedJob) {
  auto a = Connect();
  auto d = Connect();
  a->Execute("k ^DbgOut s ^DbgGo=1");
  EXPECT_EQ(Dbg(*d, "1014"), "0");
  auto console = Start("d ^DBGT");
  std::string pid;
  ASSERT_TRUE(WaitFor([&] { return (pid = Dbg(*d, "1016")) != "0"; }));
  ASSERT_TRUE(WaitState(*d, pid, "7"));
  kill(console->Pid, SIGKILL);
  console->Wait();
  EXPECT_TRUE(WaitState(*d, pid, "1"));
  EXPECT_EQ(a->Read("$d(^DbgOut(\"done\"))"), "0");
}

}  // namespace
