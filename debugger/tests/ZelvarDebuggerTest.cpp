// The debugger session against a scripted peer that answers the debug requests as a server
// would: the requests sent, the states, the messages, and the end of a session.
#include "debugger/TZelvarDebugger.h"

#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "connection/ScriptedPrompter.h"
#include "connection/TZelvarConnect.h"
#include "debugger/DebugText.h"
#include "debugger/tests/DebuggerTestHosts.h"
#include "global_editor/Geutils.h"
#include "mvalues/TMList.h"
#include "routines/TRoutineStore.h"
#include "testing/ServerSession.h"
#include "testing/TFakeRoutineServer.h"
#include "routines/tests/FakeDocuments.h"

namespace orvane::debugger {
namespace {

namespace fake = orvane::testing;
using connection::TMsgIcon;
using connection::TScriptedPrompter;
using connection::TZelvarConnect;
using routines::tests::TFakeDocument;
using routines::tests::TFakeTimer;
using Lines = std::vector<std::string>;

// Packs the values into the $LIST bytes the peer sends, so frames, system variables, job rows and
// watch values reach the debugger in the form it decodes; Lb({"DO", "+1^DBGT", " d LOOP"}) is one
// stack frame of three elements.
std::string Lb(std::initializer_list<mvalues::TListValue> Values) {
  return mvalues::TMList(std::vector<mvalues::TListValue>(Values)).Data();
}

// The debugged process as the peer plays it: replies per operation code (queued ones first,
// then the standing one), the stack, the system variables and expression values.
struct TFakeTarget {
  // Guards every field below; Handle runs under it, and the fixture's helpers take it before
  // reading the log or changing replies, so a change never interleaves with a reply being built.
  std::mutex Mutex;
  // Replies queued per operation code; each is used once, in order, and while any remain they take
  // precedence over the standing reply for that code.
  std::map<int, std::deque<std::string>> Queued;
  // Replies used when nothing is queued: 1000 answers "7", which the tests treat as a stopped
  // process, so attaching stops at once; the other listed codes answer "0". A code not listed
  // answers "" because Reply reads Standing through operator[].
  std::map<int, std::string> Standing = {{1000, "7"}, {1001, "0"}, {1002, "0"}, {1003, "0"}, {1004, "0"},
                                         {1005, "0"}, {1006, "0"}, {1007, "0"}, {1008, "0"}, {1009, "0"},
                                         {1010, "0"}, {1014, "0"}, {1015, "0"}, {1016, "0"}};
  std::vector<std::string> Frames;  // $LIST bytes, frame 0 first
  // Fifteen values, all empty until a test sets one; the 1007 request sends each as its own
  // one-element list.
  std::vector<std::string> Svn = std::vector<std::string>(15);
  std::map<std::string, std::pair<std::string, std::string>> Values;  // expression -> value, error
  // Own answers $j and is the job the process list leaves out; Child answers $zchild and decides
  // which job a registration poll may report for a run job to be accepted.
  std::string Own = "10", Child = "0";
  std::map<std::string, std::string> Jobs;  // ^$J
  std::vector<std::string> Log;             // debug requests, in order
  // Scratch values read back by later requests naming them: Tmp takes the last 1007 or 1008 reply,
  // Count the stack depth, Dbg and DbgErr the value and error of the last evaluated expression.
  std::string Tmp, Count, Dbg, DbgErr;

  std::string Reply(int Code) {
    auto& Q = Queued[Code];
    if (!Q.empty()) {
      std::string R = Q.front();
      Q.pop_front();
      return R;
    }
    return Standing[Code];
  }

  // Turns each doubled quote back into one, as the debugger doubles quotes inside string literals:
  // $p(""a,b"",...) becomes $p("a,b",...). A lone quote is kept.
  static std::string Undouble(std::string_view S) {
    std::string Out;
    for (std::size_t I = 0; I < S.size(); ++I) {
      Out += S[I];
      if (S[I] == '"' && I + 1 < S.size() && S[I + 1] == '"') ++I;
    }
    return Out;
  }

  // Answers one request, or returns nullopt so the fake server handles it; only the debug requests
  // recognised here go into Log, in arrival order.
  std::optional<fake::TFakeReply> Handle(const fake::TFakeRequest& R) {
    std::lock_guard Lock(Mutex);
    auto Value = [](std::string V) {
      fake::TFakeReply Out;
      Out.Chunks = {std::move(V)};
      return Out;
    };
    const std::string& T = R.First;
    // These requests are answered with one chunk holding a value: the debug calls, the scratch
    // variables, the job numbers and the job table.
    if (R.Kind == 'r') {
      if (T.rfind("$v(\"dbg\",", 0) == 0) {
        Log.push_back(T);
        // The prefix "$v(\"dbg\"," is nine characters, so the four after it are the code:
        // "$v(\"dbg\",1006,..." gives 1006.
        const int Code = std::stoi(T.substr(9, 4));
        if (Code == 1006) {
          // Starting at 14 skips the ," that opens the process id right after the code; in
          // $v("dbg",1006,"42","x") the match is at 18, and the expression runs from 20 to before
          // the closing quote and parenthesis, which the minus four leaves off.
          const std::size_t Start = T.find(",\"", 14);
          const std::string E = Undouble(T.substr(Start + 2, T.size() - Start - 4));
          auto It = Values.find(E);
          // An expression the target does not know evaluates to an empty value with the error
          // "<UNDEFINED>".
          Dbg = It == Values.end() ? "" : It->second.first;
          DbgErr = It == Values.end() ? "<UNDEFINED>" : It->second.second;
        }
        return Value(Reply(Code));
      }
      if (T == "tmp") return Value(Tmp);
      if (T == "count") return Value(Count);
      if (T == "dbg") return Value(Dbg);
      if (T == "dbgerr") return Value(DbgErr);
      if (T == "$j") return Value(Own);
      if (T == "$zchild") return Value(Child);
      if (T.rfind("$o(^$J(\"", 0) == 0) {
        // The job id lies between the eight-character prefix and the closing quote and two
        // parentheses.
        const std::string Id = Undouble(T.substr(8, T.size() - 11));
        // upper_bound gives the next job after Id in string order; an empty Id yields the first
        // job, and after the last the reply is "", which ends a walk over the jobs.
        auto It = Jobs.upper_bound(Id);
        return Value(It == Jobs.end() ? "" : It->first);
      }
      // operator[] answers "" for an unknown job.
      if (T.rfind("$G(^$J(\"", 0) == 0) return Value(Jobs[Undouble(T.substr(8, T.size() - 11))]);
      return std::nullopt;
    }
    // These requests are executed for their effect; the reply carries only the chunks set below,
    // often none.
    if (R.Kind == 'x') {
      fake::TFakeReply Out;
      // The depth query, marked by ",-1)", must be checked before the plain 1008 test, which would
      // also match it. Count is the frame count minus one: two frames give "1".
      if (T.find("1008") != std::string::npos && T.find(",-1)") != std::string::npos) {
        Log.push_back(T);
        Tmp = Reply(1008);
        Count = std::to_string(static_cast<long>(Frames.size()) - 1);
        return Out;
      }
      if (T.find("1008") != std::string::npos) {
        Log.push_back(T);
        Tmp = Reply(1008);
        // The full stack request receives every frame as its own chunk, frame 0 first.
        Out.Chunks = Frames;
        return Out;
      }
      if (T.find("1007") != std::string::npos) {
        Log.push_back(T);
        Tmp = Reply(1007);
        for (const std::string& V : Svn) Out.Chunks.push_back(Lb({V}));
        return Out;
      }
      // A "j " request starts a job; it is only logged, and the child's id is whatever $zchild
      // answers.
      if (T.rfind("j ", 0) == 0) {
        Log.push_back(T);
        return Out;
      }
    }
    return std::nullopt;
  }
};

const Lines DbgtText = {"DBGT ; debugger test", " s x=1", "LOOP s x=x+1", " d SUB", " q", "SUB ; sub", " s y=2", " q"};

class ZelvarDebuggerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Server.PutRoutine("USER", "DBGT.INT", DbgtText);
    Server.PutRoutine("%SYS", "%ZDBG.INT", {"%ZDBG ; system", " q"});
    // Every request reaches Target first; what Handle leaves as nullopt goes on to the fake
    // server, which serves the routines put above.
    Server.Intercept = [this](int, const fake::TFakeRequest& R) { return Target.Handle(R); };
    ASSERT_TRUE(fake::OpenSession(Connection, Server));
    // The store holds the same two timers the debugger is given below.
    Store.Timers = {&Update, &Poll};
    Debugger.Host = &Host;
    Documents.Debugger = &Debugger;
    Debugger.CheckUpdate = &Update;
    Debugger.DebugWait = &Poll;
    Debugger.Caption = [] { return std::string("Editor"); };
    // A no-op sleep lets polling loops, such as the ten registration polls, run without delay.
    Debugger.Sleep = [](int) {};
    // Update starts enabled so each test can see the debugger turn it off for a session and back
    // on when the session ends.
    Update.Enabled = true;
    Target.Frames = {Lb({"DO", "+1^DBGT", " d LOOP"}), Lb({"DO", "LOOP+1^DBGT", " d SUB"})};
  }

  std::vector<std::string> Log() {
    std::lock_guard Lock(Target.Mutex);
    return Target.Log;
  }
  void ClearLog() {
    std::lock_guard Lock(Target.Mutex);
    Target.Log.clear();
  }
  // Replies go after any already queued for the code.
  void Queue(int Code, std::vector<std::string> Replies) {
    std::lock_guard Lock(Target.Mutex);
    for (auto& R : Replies) Target.Queued[Code].push_back(R);
  }
  void Standing(int Code, const std::string& Reply) {
    std::lock_guard Lock(Target.Mutex);
    Target.Standing[Code] = Reply;
  }
  TFakeDocument* OpenDbgt() {
    return static_cast<TFakeDocument*>(Store.OpenRoutine(Documents, "DBGT", "INT", "USER"));
  }
  // Attached to process 42 and stopped; the attach message answered.
  void Attached() {
    Debugger.SessionStarted(42);
    ASSERT_EQ(Debugger.State, dsStopped);
    Prompter.Asked.clear();
    ClearLog();
  }
  // Counts the messages shown with exactly this text.
  int Count(const std::string& Text) {
    int N = 0;
    for (const auto& A : Prompter.Asked) N += A.Text == Text;
    return N;
  }

  fake::TFakeRoutineServer Server;
  TFakeTarget Target;
  TZelvarConnect Connection;
  TScriptedPrompter Prompter;
  routines::TRoutineStore Store{Connection, Prompter};
  tests::TLinkedHost Documents;
  tests::TRecordingDebuggerHost Host;
  TFakeTimer Update, Poll;
  TZelvarDebugger Debugger{Store, Documents};
};

TEST_F(ZelvarDebuggerTest, AttachingStopsAndShowsTheExecutionPoint) {
  // An untitled, writable editor, to see that attaching makes even it read-only.
  Documents.Add("", "", "")->IsReadOnly = false;
  Debugger.SessionStarted(42);
  EXPECT_EQ(Debugger.State, dsStopped);
  EXPECT_EQ(Debugger.ProcessId, 42);
  // The place of the last frame: LOOP+1 is line 4; the routine was opened for it.
  EXPECT_EQ(Debugger.ExecRoutine, "DBGT");
  EXPECT_EQ(Debugger.ExecNameSpace, "USER");
  EXPECT_EQ(Debugger.ExecLine, 4);
  TFakeDocument* Window = static_cast<TFakeDocument*>(Store.FindRoutineWindow(Documents, "DBGT", "INT", "USER"));
  ASSERT_NE(Window, nullptr);
  EXPECT_EQ(Window->CaretLine, 4);
  EXPECT_TRUE(Window->IsReadOnly);
  EXPECT_TRUE(Documents.Windows[0]->IsReadOnly);  // every editor, also an untitled one
  EXPECT_TRUE(Host.Stack);
  ASSERT_EQ(Debugger.Stack.size(), 2u);
  EXPECT_EQ(Debugger.Stack[1].Place, "LOOP+1^DBGT");
  EXPECT_EQ(Debugger.Stack[1].Code, " d SUB");
  EXPECT_EQ(Prompter.Texts(), (std::vector<std::string>{AttachedText}));
  EXPECT_EQ(Prompter.Asked[0].Caption, "Editor");
  EXPECT_EQ(Debugger.LineFlags("USER", "DBGT", 4), lfExecutionPoint | lfSession);
  EXPECT_EQ(Debugger.LineFlags("", "DBGT", 3), lfSession);
  EXPECT_EQ(Debugger.LineFlags("USER", "DBGT", 0), 0);

  Debugger.Detach();
  EXPECT_EQ(Debugger.State, dsDetached);
  EXPECT_FALSE(Window->IsReadOnly);
  EXPECT_FALSE(Documents.Windows[0]->IsReadOnly);
  EXPECT_TRUE(Update.Enabled);
  EXPECT_EQ(Debugger.LineFlags("USER", "DBGT", 4), 0);
  ASSERT_EQ(Debugger.Stack.size(), 1u);
  EXPECT_EQ(Debugger.Stack[0].Place, NotAccessibleText);
}

TEST_F(ZelvarDebuggerTest, ExecutionPointsFromPlaces) {
  TFakeDocument* Window = OpenDbgt();
  Attached();
  struct {
    const char* Place;
    long long ExecLine;
    long long Caret;
  } Cases[] = {
      {"LOOP^DBGT", 3, 3},         // no offset: the label's own line
      {"+5^DBGT", 5, 5},           // empty label, offset 5
      {"SUB+2^DBGT", 8, 8},
      {"NOPE^DBGT", -1, 8},        // a label the routine lacks: caret stays, nothing marked
      {"LOOP+1^|\"user\"|DBGT", 4, 4},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Place);
    Debugger.ShowExecutionPoint(C.Place, true);
    EXPECT_EQ(Debugger.ExecLine, C.ExecLine);
    EXPECT_EQ(Window->CaretLine, C.Caret);
  }
  // Without SetExecPoint only the caret moves.
  Debugger.ShowExecutionPoint("SUB^DBGT", false);
  EXPECT_EQ(Window->CaretLine, 6);
  EXPECT_EQ(Debugger.ExecLine, 4);
}

TEST_F(ZelvarDebuggerTest, ARoutineNotOpenIsOpenedAsInt) {
  Attached();
  // The attach already opened DBGT for its execution point, so %ZDBG, found only in %SYS, becomes
  // the second window.
  Debugger.ShowExecutionPoint("+1^%ZDBG", true);
  ASSERT_EQ(Documents.Windows.size(), 2u);
  const TFakeDocument* Opened = Documents.Windows.back().get();
  EXPECT_EQ(Opened->RoutineName, "%ZDBG");
  EXPECT_EQ(Opened->RoutineType, "INT");
  EXPECT_TRUE(Opened->IsReadOnly);
  // A "%" routine matches the execution point whatever the namespace.
  EXPECT_TRUE(Debugger.LineFlags("SAMPLES", "%ZDBG", 1) & lfExecutionPoint);
  EXPECT_FALSE(Debugger.LineFlags("SAMPLES", "DBGT", 4) & lfExecutionPoint);
}

TEST_F(ZelvarDebuggerTest, BreakpointsToggleLocallyWithoutASession) {
  OpenDbgt();
  std::vector<std::string> Changes;
  Debugger.OnBreakpointChange = [&](TZelvarDebugger&, const std::string& Db, long long Line, const std::string& R) {
    Changes.push_back(Db + "," + R + "," + std::to_string(Line));
  };
  Debugger.ToggleBreakpoint("", "DBGT", 4);
  ASSERT_EQ(Debugger.Breakpoints.size(), 1u);
  const TBreakpoint& B = *Debugger.Breakpoints[0];
  EXPECT_EQ(B.Database, "USER");
  EXPECT_EQ(B.Label, "LOOP");
  EXPECT_EQ(B.Offset, 1);
  // A lower-case namespace still matches.
  EXPECT_TRUE(Debugger.IsBreakpoint("user", "DBGT", 4));
  EXPECT_EQ(Debugger.LineFlags("USER", "DBGT", 4), lfBreakpoint);
  Debugger.ToggleBreakpoint("USER", "DBGT", 4);  // twice: nothing left
  EXPECT_TRUE(Debugger.Breakpoints.empty());
  EXPECT_TRUE(Log().empty());                    // no session: nothing sent
  // The callback fires on both the set and the removal, with the same database, routine and line.
  EXPECT_EQ(Changes, (std::vector<std::string>{"USER,DBGT,4", "USER,DBGT,4"}));

  // A "%" routine's breakpoint set in one namespace is found from another.
  Debugger.ToggleBreakpoint("SAMPLES", "%ZDBG", 2);
  EXPECT_TRUE(Debugger.IsBreakpoint("USER", "%ZDBG", 2));
  Debugger.ToggleBreakpoint("USER", "%ZDBG", 2);
  EXPECT_TRUE(Debugger.Breakpoints.empty());
  // Another namespace is another routine.
  Debugger.ToggleBreakpoint("USER", "DBGT", 2);
  EXPECT_FALSE(Debugger.IsBreakpoint("SAMPLES", "DBGT", 2));
  // Nothing for a nameless routine or a negative line.
  Debugger.ToggleBreakpoint("USER", "", 2);
  Debugger.ToggleBreakpoint("USER", "DBGT", -1);
  EXPECT_EQ(Debugger.Breakpoints.size(), 1u);
}

TEST_F(ZelvarDebuggerTest, BreakpointsBeforeTheFirstLabelCarryTheLineCount) {
  Server.PutRoutine("USER", "NOLAB.INT", {" ; no label", " s x=1", " q"});
  Store.OpenRoutine(Documents, "NOLAB", "INT", "USER");
  Debugger.ToggleBreakpoint("USER", "NOLAB", 2);
  EXPECT_EQ(Debugger.Breakpoints[0]->Label, "");
  EXPECT_EQ(Debugger.Breakpoints[0]->Offset, 3);
}

TEST_F(ZelvarDebuggerTest, DocumentTogglingRefusesWhatCannotHoldBreakpoints) {
  TFakeDocument* Untitled = Documents.Add("", "", "");
  TFakeDocument* Mac = Documents.Add("DBGT", "MAC", "USER");
  TFakeDocument* Inc = Documents.Add("DEFS", "INC", "USER");
  // Each refusal shows one message: first the untitled one, then the INC and MAC type messages in
  // that order.
  Debugger.ToggleBreakpointInDocument(*Untitled, 1);
  Debugger.ToggleBreakpointInDocument(*Inc, 1);
  Debugger.ToggleBreakpointInDocument(*Mac, 1);
  EXPECT_TRUE(Debugger.Breakpoints.empty());
  ASSERT_EQ(Prompter.Asked.size(), 3u);
  EXPECT_EQ(Prompter.Asked[1].Text, "This routine have an INC type.\nBreakpoints can be in INT routines only.");
  EXPECT_EQ(Prompter.Asked[2].Text, "This routine have a MAC type.\nBreakpoints can be in INT routines only.");
  EXPECT_EQ(Prompter.Asked[0].Icon, TMsgIcon::Information);
  // The menu pauses both timers for the toggle and gives them back.
  TFakeDocument* Int = OpenDbgt();
  // Enabled before the call so the test can see it given back afterwards.
  Update.Enabled = true;
  Debugger.MenuToggleBreakpoint(Int, 3);
  EXPECT_EQ(Debugger.Breakpoints.size(), 1u);
  EXPECT_TRUE(Update.Enabled);
}

TEST_F(ZelvarDebuggerTest, BreakpointsGoToTheServerWhileASessionLasts) {
  OpenDbgt();
  Debugger.ToggleBreakpoint("USER", "DBGT", 3);
  Debugger.ToggleBreakpoint("USER", "DBGT", 7);
  Debugger.SessionStarted(42);
  const auto L = Log();
  ASSERT_GE(L.size(), 2u);
  EXPECT_EQ(L[0], "$v(\"dbg\",1004,42,-3,\"LOOP\",0,3,\"USER\",\"DBGT\")");
  EXPECT_EQ(L[1], "$v(\"dbg\",1004,42,-3,\"SUB\",1,7,\"USER\",\"DBGT\")");
  ClearLog();
  Debugger.ToggleBreakpoint("USER", "DBGT", 3);
  Debugger.ToggleBreakpoint("USER", "DBGT", 5);
  EXPECT_EQ(Log(), (std::vector<std::string>{"$v(\"dbg\",1005,42,3,\"USER\",\"DBGT\")",
                                            "$v(\"dbg\",1004,42,-3,\"LOOP\",2,5,\"USER\",\"DBGT\")"}));
  // Breakpoints outlive the session.
  Debugger.Detach();
  EXPECT_EQ(Debugger.Breakpoints.size(), 2u);
}

TEST_F(ZelvarDebuggerTest, AGoneProcessWhileSettingBreakpointsDetachesOnce) {
  OpenDbgt();
  Debugger.ToggleBreakpoint("USER", "DBGT", 3);
  Debugger.ToggleBreakpoint("USER", "DBGT", 7);
  // A "1" from the set or remove request means the process is gone: the first set meets it, the
  // second set is never sent, and one detach request follows.
  Standing(1004, "1");
  Standing(1005, "1");
  Debugger.SessionStarted(42);
  EXPECT_EQ(Debugger.State, dsDetached);
  EXPECT_EQ(Prompter.Texts(), (std::vector<std::string>{GoneText}));
  // A loss met while setting breakpoints is shown with the error icon.
  EXPECT_EQ(Prompter.Asked[0].Icon, TMsgIcon::Error);
  int Sets = 0, Detaches = 0;
  for (const auto& R : Log()) {
    Sets += R.find("1004") != std::string::npos;
    Detaches += R.find("1002") != std::string::npos;
  }
  EXPECT_EQ(Sets, 1);  // no breakpoint after the loss
  EXPECT_EQ(Detaches, 1);
  EXPECT_TRUE(Update.Enabled);
}

TEST_F(ZelvarDebuggerTest, RunPollsUntilTheProcessStops) {
  OpenDbgt();
  Attached();
  // Off so the test can check that Run keeps it off while running.
  Update.Enabled = false;  // stopped for the whole session
  Debugger.Run();
  EXPECT_EQ(Debugger.State, dsRunning);
  EXPECT_EQ(Debugger.ExecLine, -1);
  EXPECT_EQ(Debugger.ExecRoutine, "");
  EXPECT_TRUE(Poll.Enabled);
  EXPECT_FALSE(Update.Enabled);
  // While running there is no stack to read, so frame 0 shows the placeholder.
  EXPECT_EQ(Debugger.Stack[0].Place, NotAccessibleText);
  // A reply other than "7" and "1" changes nothing.
  Queue(1000, {"0", "2"});
  Debugger.PollTick();
  Debugger.PollTick();
  EXPECT_EQ(Debugger.State, dsRunning);
  EXPECT_TRUE(Poll.Enabled);
  Queue(1000, {"7"});
  {
    std::lock_guard Lock(Target.Mutex);
    Target.Frames = {Lb({"DO", "+1^DBGT", " d LOOP"}), Lb({"DO", "SUB+1^DBGT", " s y=2"}), Lb({"X", "@", "x"})};
  }
  ClearLog();
  Debugger.PollTick();
  EXPECT_EQ(Debugger.State, dsStopped);
  EXPECT_FALSE(Poll.Enabled);
  EXPECT_EQ(Debugger.ExecLine, 7);  // the "@" frame is skipped
  EXPECT_EQ(Host.Fronts, 1);
  const auto L = Log();
  ASSERT_GE(L.size(), 2u);
  // The first request of the tick is the state query, with the process id quoted.
  EXPECT_EQ(L[0], "$v(\"dbg\",1000,\"42\")");
  EXPECT_EQ(L[1], "$v(\"dbg\",1005,42,-1,\"\",\"\")");  // the step breakpoint goes
}

TEST_F(ZelvarDebuggerTest, StepOverUsesTheStackDepth) {
  OpenDbgt();
  {
    std::lock_guard Lock(Target.Mutex);
    Target.Frames = {Lb({"DO", "LOOP^DBGT", " s x=x+1"})};
  }
  Attached();
  Debugger.StepOver();  // one row: mode 0
  auto L = Log();
  ASSERT_GE(L.size(), 2u);
  // A step goes out as a 1004 with the mode and an empty place, then the 1010 that resumes; the
  // mode is the frame count minus one.
  EXPECT_EQ(L[0], "$v(\"dbg\",1004,42,0,\"\",-1,-1,\"\",\"\")");
  EXPECT_EQ(L[1], "$v(\"dbg\",1010,\"42\")");
  EXPECT_EQ(Debugger.State, dsRunning);
  Queue(1000, {"7"});
  {
    std::lock_guard Lock(Target.Mutex);
    Target.Frames = {Lb({"DO", "+1^DBGT", ""}), Lb({"DO", "LOOP+1^DBGT", ""}), Lb({"DO", "SUB^DBGT", ""})};
  }
  Debugger.PollTick();
  ClearLog();
  Debugger.StepOver();  // three rows: mode 2
  EXPECT_EQ(Log()[0], "$v(\"dbg\",1004,42,2,\"\",-1,-1,\"\",\"\")");
  Queue(1000, {"7"});
  Debugger.PollTick();
  ClearLog();
  // Step into sends -1 whatever the depth.
  Debugger.StepInto();
  EXPECT_EQ(Log()[0], "$v(\"dbg\",1004,42,-1,\"\",-1,-1,\"\",\"\")");
  // With the stack window closed the depth comes from the process.
  Queue(1000, {"7"});
  Debugger.PollTick();
  // With Host.Stack false the debugger asks the process for the depth; the fake answers three
  // frames minus one, so the mode is again 2.
  Host.Stack = false;
  ClearLog();
  Debugger.StepOver();
  L = Log();
  ASSERT_GE(L.size(), 2u);
  EXPECT_EQ(L[0], "s tmp=$v(\"dbg\",1008,\"42\",-1) s count=dbg");
  EXPECT_EQ(L[1], "$v(\"dbg\",1004,42,2,\"\",-1,-1,\"\",\"\")");
}

TEST_F(ZelvarDebuggerTest, RunToCursorSetsAndDropsItsBreakpoint) {
  TFakeDocument* Window = OpenDbgt();
  Attached();
  Debugger.RunToCursor(Window, 7);
  ASSERT_NE(Debugger.RunToCursorBreakpoint(), nullptr);
  EXPECT_EQ(Log()[0], "$v(\"dbg\",1004,42,-2,\"SUB\",1,7,\"USER\",\"DBGT\")");
  Queue(1000, {"7"});
  ClearLog();
  // The queued "7" stops the process at this tick, which then removes the temporary breakpoint by
  // its line as the second request, after the state query.
  Debugger.PollTick();
  EXPECT_EQ(Debugger.RunToCursorBreakpoint(), nullptr);
  EXPECT_EQ(Log()[1], "$v(\"dbg\",1005,42,7,\"USER\",\"DBGT\")");
  // On an ordinary breakpoint no run-to-cursor breakpoint is needed.
  Debugger.ToggleBreakpoint("USER", "DBGT", 3);
  ClearLog();
  Debugger.RunToCursor(Window, 3);
  EXPECT_EQ(Debugger.RunToCursorBreakpoint(), nullptr);
  EXPECT_EQ(Log(), (std::vector<std::string>{"$v(\"dbg\",1010,\"42\")"}));
}

TEST_F(ZelvarDebuggerTest, AGoneProcessWhilePollingEndsTheSessionOnce) {
  TFakeDocument* Window = OpenDbgt();
  Attached();
  Debugger.RunToCursor(Window, 7);
  // Every request now finds the process gone, the removal of the run-to-cursor breakpoint too.
  Standing(1000, "1");
  Standing(1005, "1");
  ClearLog();
  Debugger.PollTick();
  EXPECT_EQ(Debugger.State, dsDetached);
  EXPECT_EQ(Prompter.Texts(), (std::vector<std::string>{GoneText}));
  // Found while polling, the loss is shown as information, not as an error.
  EXPECT_EQ(Prompter.Asked[0].Icon, TMsgIcon::Information);
  int Detaches = 0;
  for (const auto& R : Log()) Detaches += R == "$v(\"dbg\",1002,\"42\")";
  EXPECT_EQ(Detaches, 1);
  EXPECT_FALSE(Poll.Enabled);
  EXPECT_TRUE(Update.Enabled);
  EXPECT_FALSE(Window->IsReadOnly);
  // A later tick of a timer that was already due does nothing.
  ClearLog();
  Debugger.PollTick();
  EXPECT_TRUE(Log().empty());
}

TEST_F(ZelvarDebuggerTest, RunAndPauseJudgeTheirReplies) {
  Attached();
  // Run takes this "5" as an unidentified reply and ends the session.
  Queue(1010, {"5"});
  Debugger.Run();
  EXPECT_EQ(Debugger.State, dsDetached);
  EXPECT_EQ(Prompter.Texts(), (std::vector<std::string>{UnidentifiedText}));
  EXPECT_TRUE(Update.Enabled);  // the session ended inside the command: the check is back

  Attached();
  Debugger.Run();
  ASSERT_EQ(Debugger.State, dsRunning);
  // Pause: accepted ("0") and the state then read: still running ends the session.
  Queue(1003, {"0"});
  Queue(1000, {"2"});
  Debugger.Pause();
  EXPECT_EQ(Debugger.State, dsDetached);
  EXPECT_EQ(Prompter.Texts(), (std::vector<std::string>{UnidentifiedText}));

  Attached();
  Debugger.Run();
  // A "7" from the pause request stops at once: polling ends and the stack window is shown again
  // without a message.
  Queue(1003, {"7"});
  const int Shown = Host.StackShown;
  Debugger.Pause();
  EXPECT_EQ(Debugger.State, dsStopped);
  EXPECT_FALSE(Poll.Enabled);
  EXPECT_GT(Host.StackShown, Shown);
  EXPECT_TRUE(Prompter.Asked.empty());

  Debugger.Run();
  // A "1" from the pause request reports the process gone.
  Queue(1003, {"1"});
  Debugger.Pause();
  EXPECT_EQ(Debugger.State, dsDetached);
  EXPECT_EQ(Prompter.Texts(), (std::vector<std::string>{GoneText}));
}

TEST_F(ZelvarDebuggerTest, ResetHaltsAndEnds) {
  Attached();
  Debugger.Reset();
  EXPECT_EQ(Debugger.State, dsDetached);
  EXPECT_EQ(Log()[0], "$v(\"dbg\",1009,\"42\")");
  ClearLog();
  // Already detached: neither call sends a request.
  Debugger.Reset();
  Debugger.Detach();
  EXPECT_TRUE(Log().empty());
}

TEST_F(ZelvarDebuggerTest, WatchesEvaluateInTheStoppedProcess) {
  Host.WatchesView = true;
  {
    std::lock_guard Lock(Target.Mutex);
    Target.Values["x"] = {"12", ""};
    Target.Values["$p(\"a,b\",\",\",2)"] = {"b", ""};
    Target.Values["lst"] = {Lb({"a", 2}), ""};
    Target.Values["bad"] = {"", "<UNDEFINED>bad"};
  }
  TWatch& X = Debugger.AddWatch("x", wsAsIs);
  EXPECT_EQ(X.ShownValue(Debugger), NotAccessibleWatchText);  // no session: nothing asked
  EXPECT_TRUE(Log().empty());
  Attached();
  // Attaching evaluates the existing watch, and "x" has the value 12.
  EXPECT_EQ(X.ShownValue(Debugger), "12");
  ClearLog();
  TWatch& Quoted = Debugger.AddWatch("$p(\"a,b\",\",\",2)", wsAsString);
  // Quotes inside the expression are doubled within the request's string, which is what Handle
  // undoes.
  EXPECT_EQ(Log()[0], "$v(\"dbg\",1006,\"42\",\"$p(\"\"a,b\"\",\"\",\"\",2)\")");
  EXPECT_EQ(Quoted.ShownValue(Debugger), "\"b\"");
  TWatch& List = Debugger.AddWatch("lst", wsAsList);
  // wsAsList renders through the global editor's list view, which begins with $LB(.
  EXPECT_EQ(List.Value, global_editor::ViewAsList(Lb({"a", 2})));  // the global editor's rendering
  EXPECT_EQ(List.Value.rfind("$LB(\"a\",", 0), 0u);
  // Index 2 is the third watch, the "lst" one, replaced here.
  Debugger.EditWatch(2, "x", wsAsList);  // not a list: shown as a string
  EXPECT_EQ(Debugger.Watches[2]->Value, "\"12\"");
  TWatch& Bad = Debugger.AddWatch("bad", wsAsString);
  // An error is shown in place of a value.
  EXPECT_EQ(Bad.ShownValue(Debugger), "<UNDEFINED>bad");
  std::string Value;
  EXPECT_TRUE(Debugger.EvaluateHint("x", Value));
  EXPECT_EQ(Value, "\"12\"");
  EXPECT_FALSE(Debugger.EvaluateHint("bad", Value));  // no hint for an error
  // A gone process: the watch says so and the session ends silently.
  Queue(1006, {"1"});
  Debugger.RefreshWatches();
  EXPECT_EQ(Debugger.State, dsDetached);
  EXPECT_TRUE(Prompter.Asked.empty());
  // After the loss, watch 0 holds the placeholder as its error.
  EXPECT_EQ(Debugger.Watches[0]->Error, NotAccessibleWatchText);
  EXPECT_TRUE(Update.Enabled);
  Debugger.DeleteWatch(0);
  // Four watches were added, so deleting the first leaves three.
  EXPECT_EQ(Debugger.Watches.size(), 3u);
  Debugger.DeleteAllWatches();
  EXPECT_TRUE(Debugger.Watches.empty());
}

TEST_F(ZelvarDebuggerTest, SystemVariablesKeepTheirNames) {
  Host.Svn = true;
  {
    std::lock_guard Lock(Target.Mutex);
    Target.Svn[4] = "42";       // $JOB
    Target.Svn[9] = "2";        // $STACK, after several empty values
    Target.Svn[14] = "<ERR>";   // $ZERROR
  }
  Attached();
  // All fifteen rows keep their fixed names in order, empty values included.
  ASSERT_EQ(Debugger.SystemVariables.size(), 15u);
  EXPECT_EQ(Debugger.SystemVariables[0], std::make_pair(std::string("$ECODE"), std::string()));
  EXPECT_EQ(Debugger.SystemVariables[4], std::make_pair(std::string("$JOB"), std::string("42")));
  EXPECT_EQ(Debugger.SystemVariables[9], std::make_pair(std::string("$STACK"), std::string("2")));
  EXPECT_EQ(Debugger.SystemVariables[14], std::make_pair(std::string("$ZERROR"), std::string("<ERR>")));
  Debugger.Run();
  // Once running, the list collapses to one row whose value is the placeholder.
  ASSERT_EQ(Debugger.SystemVariables.size(), 1u);
  EXPECT_EQ(Debugger.SystemVariables[0].second, NotAccessibleText);
}

TEST_F(ZelvarDebuggerTest, AStackOfFramesWithoutPlacesShowsTheStackWindow) {
  {
    std::lock_guard Lock(Target.Mutex);
    // Neither frame has a place, so no execution point can be shown and the stack window is raised
    // instead.
    Target.Frames = {Lb({"X", "@", "x"}), Lb({"X", "@", "y"})};
  }
  Debugger.SessionStarted(42);
  EXPECT_EQ(Debugger.StackExecPlace, "");
  EXPECT_EQ(Debugger.ExecLine, -1);
  EXPECT_EQ(Host.StackShown, 1);
  // A double click on a frame without a place looks upwards for one.
  {
    std::lock_guard Lock(Target.Mutex);
    Target.Frames = {Lb({"DO", "SUB^DBGT", ""}), Lb({"X", "@", "y"})};
  }
  Debugger.RefreshStack();
  Debugger.OpenStackFrame(1);
  auto* Window = static_cast<TFakeDocument*>(Store.FindRoutineWindow(Documents, "DBGT", "INT", "USER"));
  ASSERT_NE(Window, nullptr);
  EXPECT_EQ(Window->CaretLine, 6);
  EXPECT_EQ(Debugger.ExecLine, -1);
}

TEST_F(ZelvarDebuggerTest, TheFourWaysToAttach) {
  {
    std::lock_guard Lock(Target.Mutex);
    // Job 10 is Own, the editor's job, so the list has two rows: 11 and 12.
    Target.Jobs = {{"10", Lb({"USER", "", "/dev/null"})}, {"11", Lb({"USER", "", "|TCP|1"})},
                   {"12", Lb({"SAMPLES", "", "console"})}};
  }
  const auto Rows = Debugger.ListProcesses();
  ASSERT_EQ(Rows.size(), 2u);  // never the editor's own process
  EXPECT_EQ(Rows[0].Id, "11");
  EXPECT_EQ(Rows[0].Database, "USER");
  EXPECT_EQ(Rows[1].Device, "console");

  // A listed process that is already debugged.
  Host.AttachAnswer = TAttachChoice{atProcess, "", 11};
  Queue(1001, {"2"});
  Debugger.Attach();
  EXPECT_EQ(Debugger.State, dsDetached);
  EXPECT_EQ(Prompter.Texts(), (std::vector<std::string>{"This process already is debugged."}));
  EXPECT_TRUE(Update.Enabled);
  Prompter.Asked.clear();
  Debugger.Attach();
  EXPECT_EQ(Debugger.State, dsStopped);
  EXPECT_EQ(Debugger.ProcessId, 11);
  EXPECT_FALSE(Update.Enabled);  // for the whole session
  // A third attach while a session lasts is refused with a message.
  Debugger.Attach();
  EXPECT_EQ(Prompter.Texts().back(), "Debugger already is active.");
  Debugger.Detach();
  EXPECT_TRUE(Update.Enabled);

  // The next job, and the console: both wait in the dialog.
  Prompter.Asked.clear();
  // The console command line gets the connection's namespace before the typed options.
  Host.AttachAnswer = TAttachChoice{atConsole, "-x \"d ^DBGT\"", 0};
  // A wait answer of 0 leaves the session detached with the check restored.
  Host.WaitAnswer = 0;  // cancelled
  Debugger.Attach();
  EXPECT_EQ(Host.Consoles, (std::vector<std::string>{" -nspace USER -x \"d ^DBGT\""}));
  EXPECT_EQ(Debugger.State, dsDetached);
  EXPECT_TRUE(Update.Enabled);
  // A "2" from the 1014 request means another debugger is already waiting.
  Queue(1014, {"2"});
  Debugger.Attach();
  EXPECT_EQ(Prompter.Texts().back(), "Another Zelvar Debugger already waits next run Zelvar process.");
  Host.AttachAnswer = TAttachChoice{atNextJob, "", 0};
  // The wait dialog answers with process 77, which is then attached.
  Host.WaitAnswer = 77;
  Debugger.Attach();
  EXPECT_EQ(Debugger.ProcessId, 77);
  Debugger.Detach();

  // Run a job: the job the session started is the one attached.
  Prompter.Asked.clear();
  ClearLog();
  {
    std::lock_guard Lock(Target.Mutex);
    Target.Child = "88";
  }
  Host.AttachAnswer = TAttachChoice{atJob, "^DBGT", 0};
  // Each 1016 poll takes one reply; the third, 88, equals $zchild, so the run job is attached.
  Queue(1016, {"0", "0", "88"});
  Debugger.Attach();
  EXPECT_EQ(Debugger.ProcessId, 88);
  auto L = Log();
  EXPECT_EQ(L[0], "$v(\"dbg\",1014)");
  EXPECT_EQ(L[1], "j ^DBGT");
  Debugger.Detach();
  // Another process caught by the registration: a failure.
  ClearLog();
  // Child is still 88, so a poll answering 99 is another process: a 1015 request is the last sent
  // and the attach fails.
  Queue(1016, {"0", "99"});
  Debugger.Attach();
  EXPECT_EQ(Debugger.State, dsDetached);
  EXPECT_EQ(Prompter.Texts().back(), "Failed to run new Zelvar process under debugger.");
  EXPECT_EQ(Log().back(), "$v(\"dbg\",1015)");
  // Ten replies "0": a failure too.
  ClearLog();
  // Every poll now answers "0"; the debugger gives up after exactly ten.
  Standing(1016, "0");
  Debugger.Attach();
  EXPECT_EQ(Debugger.State, dsDetached);
  int Polls = 0;
  for (const auto& R : Log()) Polls += R == "$v(\"dbg\",1016)";
  EXPECT_EQ(Polls, 10);
  EXPECT_TRUE(Update.Enabled);
}

}  // namespace
}  // namespace orvane::debugger

namespace orvane::debugger {
namespace {

TEST_F(ZelvarDebuggerTest, AttachingWaitsForTheStopBeforeReadingTheStack) {
  // Two "0" replies come before "7": the state is asked again until stopped, and only then is the
  // stack depth read.
  Queue(1000, {"0", "0", "7"});
  Debugger.SessionStarted(42);
  const auto L = Log();
  ASSERT_GE(L.size(), 4u);
  EXPECT_EQ(L[0], "$v(\"dbg\",1000,\"42\")");
  EXPECT_EQ(L[2], "$v(\"dbg\",1000,\"42\")");
  EXPECT_EQ(L[3], "s tmp=$v(\"dbg\",1008,\"42\",-1) s count=dbg");
  EXPECT_EQ(Debugger.ExecLine, 4);
  // A process that vanishes meanwhile ends the session at once.
  Debugger.Detach();
  Prompter.Asked.clear();
  // A "1" on the second poll ends the session before any stack request.
  Queue(1000, {"0", "1"});
  Debugger.SessionStarted(43);
  EXPECT_EQ(Debugger.State, dsDetached);
  EXPECT_EQ(Prompter.Texts(), (std::vector<std::string>{GoneText}));
}

}  // namespace
}  // namespace orvane::debugger
