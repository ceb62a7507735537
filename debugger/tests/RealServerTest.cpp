// The debugger end to end against a real `zelvar serve`: a job started with JOB by another
// session is attached from the process list, stopped at a breakpoint set before attaching,
// stepped over and into, run to the cursor, looked into (watches, stack, system variables) and
// run to its end; what it leaves behind is exactly what an undebugged run leaves.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "connection/ScriptedPrompter.h"
#include "connection/SignOn.h"
#include "connection/TZelvarConnect.h"
#include "debugger/TZelvarDebugger.h"
#include "debugger/tests/DebuggerTestHosts.h"
#include "routines/RoutineIdentity.h"
#include "routines/TRoutineStore.h"
#include "testing/DebugTestRoutine.h"
#include "testing/ServerSession.h"
#include "testing/TZelvarProcess.h"
#include "testing/TZelvarSuite.h"
#include "testing/WaitFor.h"
#include "routines/tests/FakeDocuments.h"

extern char** environ;

namespace orvane::debugger {
namespace {

using connection::TMsgIcon;
using connection::TScriptedPrompter;
using connection::TZelvarConnect;
using routines::tests::TFakeDocument;
using routines::tests::TFakeTimer;
using namespace std::chrono_literals;
using orvane::testing::WaitFor;

class DebuggerRealServer : public orvane::testing::TZelvarSuite<DebuggerRealServer> {
 protected:

  static void Connect(TZelvarConnect& C) { ASSERT_TRUE(testing::OpenSession(C, *Zelvar)); }

  void SetUpSession() override {
    Connect(Editor);
    Connect(Starter);
    std::string Date;
    ASSERT_TRUE(Store.SaveRoutine("DBGT", "INT", "USER", Date, testing::DbgtRoutine));
    Starter.Execute("k ^DbgGo,^DbgOut");
    Documents.Debugger = &Debugger;
    Debugger.Host = &Host;
    Debugger.CheckUpdate = &Update;
    Debugger.DebugWait = &Poll;
    Debugger.Caption = [] { return std::string("Editor"); };
  }

  void TearDown() override {
    // Whatever happened, no job is left waiting.
    if (Debugger.State != dsDetached) Debugger.Detach();
    Starter.Execute("s ^DbgGo=1");
  }

  // Polls as the DebugWait timer does until the process stops or is gone.
  bool PollUntilStopped() {
    return WaitFor([this] {
      if (Debugger.State == dsRunning) Debugger.PollTick();
      return Debugger.State != dsRunning;
    });
  }

  std::string StartJob() {
    Starter.Execute("j ^DBGT");
    const std::string Child = Starter.Read("$zchild");
    EXPECT_NE(Child, "0");
    return Child;
  }

  std::vector<std::string> Results(TZelvarConnect& C) {
    return {C.Read("$g(^DbgOut(\"start\"))"), C.Read("$g(^DbgOut(\"total\"))"), C.Read("$g(^DbgOut(\"shown\"))"),
            C.Read("$g(^DbgOut(\"done\"))")};
  }

  TZelvarConnect Editor, Starter;
  TScriptedPrompter Prompter;
  routines::TRoutineStore Store{Editor, Prompter};
  tests::TLinkedHost Documents;
  tests::TRecordingDebuggerHost Host;
  TFakeTimer Update, Poll;
  TZelvarDebugger Debugger{Store, Documents};
};

TEST_F(DebuggerRealServer, AttachStopStepWatchAndRunToTheEnd) {
  // What an undebugged run leaves.
  Starter.Execute("s ^DbgGo=1");
  StartJob();
  ASSERT_TRUE(WaitFor([this] { return Starter.Read("$g(^DbgOut(\"done\"))") == "1"; }));
  const std::vector<std::string> Undebugged = Results(Starter);
  EXPECT_EQ(Undebugged[1], "14");
  Starter.Execute("k ^DbgGo,^DbgOut");

  // A breakpoint before attaching, on line 6 of the open routine.
  auto* Window = static_cast<TFakeDocument*>(Store.OpenRoutine(Documents, "DBGT", "INT", "USER"));
  ASSERT_NE(Window, nullptr);
  Debugger.ToggleBreakpoint("USER", "DBGT", 6);
  ASSERT_EQ(Debugger.Breakpoints.size(), 1u);
  EXPECT_EQ(Debugger.Breakpoints[0]->Label, "DBGT");
  EXPECT_EQ(Debugger.Breakpoints[0]->Offset, 5);

  const std::string Child = StartJob();
  const std::string Own = Editor.Read("$j");
  bool Listed = false;
  for (const TProcessRow& Row : Debugger.ListProcesses()) {
    EXPECT_NE(Row.Id, Own);  // never the editor's own process
    Listed = Listed || Row.Id == Child;
  }
  ASSERT_TRUE(Listed);

  Host.AttachAnswer = TAttachChoice{atProcess, "", routines::StrToIntDef(Child, 0)};
  Debugger.Attach();
  ASSERT_EQ(Debugger.State, dsStopped) << (Prompter.Texts().empty() ? "" : Prompter.Texts().back());
  EXPECT_EQ(Prompter.Texts(), (std::vector<std::string>{AttachedText}));
  EXPECT_TRUE(Window->IsReadOnly);
  EXPECT_EQ(Debugger.ExecRoutine, "DBGT");
  EXPECT_EQ(Debugger.ExecLine, 2);  // waiting on its line

  // A second debugger is refused.
  TZelvarConnect Other;
  Connect(Other);
  EXPECT_EQ(Other.Read("$v(\"dbg\",1001,\"" + Child + "\")"), "2");

  // Run: it stops at the breakpoint set before attaching.
  Starter.Execute("s ^DbgGo=1");
  Debugger.Run();
  ASSERT_TRUE(PollUntilStopped());
  ASSERT_EQ(Debugger.State, dsStopped);
  EXPECT_EQ(Debugger.ExecLine, 6);
  EXPECT_EQ(Debugger.StackExecPlace, "DBGT+5^DBGT");

  // Watches, one with quotes, the stack and the system variables while stopped.
  Host.WatchesView = true;
  Host.Svn = true;
  TWatch& Total = Debugger.AddWatch("total", wsAsIs);
  EXPECT_EQ(Total.ShownValue(Debugger), "14");
  TWatch& Quoted = Debugger.AddWatch("\"a\"\"b\"_total", wsAsString);
  EXPECT_EQ(Quoted.ShownValue(Debugger), "\"a\"\"b14\"");
  TWatch& Missing = Debugger.AddWatch("nosuch", wsAsIs);
  EXPECT_FALSE(Missing.Error.empty());
  Debugger.RefreshSystemVariables();
  ASSERT_EQ(Debugger.SystemVariables.size(), 15u);
  EXPECT_EQ(Debugger.SystemVariables[4].first, "$JOB");
  EXPECT_EQ(Debugger.SystemVariables[4].second, Child);
  EXPECT_EQ(Debugger.SystemVariables[9].first, "$STACK");

  // Step over: the next line at the same depth.
  const std::size_t Depth = Debugger.Stack.size();
  Debugger.StepOver();
  ASSERT_TRUE(PollUntilStopped());
  EXPECT_EQ(Debugger.ExecLine, 7);
  EXPECT_EQ(Debugger.Stack.size(), Depth);
  // Step into: the first line of SHOW.
  Debugger.StepInto();
  ASSERT_TRUE(PollUntilStopped());
  EXPECT_EQ(Debugger.ExecLine, 14);
  EXPECT_EQ(Debugger.Stack.size(), Depth + 1);
  EXPECT_EQ(Debugger.Watches[0]->ShownValue(Debugger), "14");  // refreshed at the stop
  // Run to cursor: line 8, back in the caller.
  Debugger.RunToCursor(Window, 8);
  ASSERT_TRUE(PollUntilStopped());
  EXPECT_EQ(Debugger.ExecLine, 8);
  EXPECT_EQ(Debugger.RunToCursorBreakpoint(), nullptr);

  // Run to the end: the process goes, the session ends once.
  Prompter.Asked.clear();
  Debugger.Run();
  ASSERT_TRUE(PollUntilStopped());
  EXPECT_EQ(Debugger.State, dsDetached);
  EXPECT_EQ(Prompter.Texts(), (std::vector<std::string>{GoneText}));
  EXPECT_EQ(Prompter.Asked[0].Icon, TMsgIcon::Information);
  EXPECT_FALSE(Window->IsReadOnly);
  EXPECT_TRUE(Update.Enabled);
  EXPECT_EQ(Results(Starter), Undebugged);
  EXPECT_EQ(Debugger.Breakpoints.size(), 1u);  // breakpoints outlive the session
}

TEST_F(DebuggerRealServer, AttachToTheNextJobAndRunAJob) {
  // The next job that starts, whoever starts it.
  Host.AttachAnswer = TAttachChoice{atNextJob, "", 0};
  std::string Child;
  Host.Wait = [&]() -> long long {
    Child = StartJob();
    long long Id = 0;
    WaitFor([&] {
      const std::string Reply = Debugger.PollNextJob();
      Id = routines::StrToIntDef(Reply, 0);
      return Reply != "0";
    });
    return Id;
  };
  Debugger.Attach();
  ASSERT_EQ(Debugger.State, dsStopped) << (Prompter.Texts().empty() ? "" : Prompter.Texts().back());
  EXPECT_EQ(std::to_string(Debugger.ProcessId), Child);
  EXPECT_EQ(Debugger.ExecRoutine, "DBGT");
  Debugger.Detach();
  EXPECT_EQ(Debugger.State, dsDetached);
  // Detached, the job runs on to its end.
  Starter.Execute("s ^DbgGo=1");
  EXPECT_TRUE(WaitFor([this] { return Starter.Read("$g(^DbgOut(\"done\"))") == "1"; }));

  // A job this session starts, checked against $zchild.
  Starter.Execute("k ^DbgGo,^DbgOut");
  Prompter.Asked.clear();
  Host.AttachAnswer = TAttachChoice{atJob, "^DBGT", 0};
  Debugger.Attach();
  ASSERT_EQ(Debugger.State, dsStopped) << (Prompter.Texts().empty() ? "" : Prompter.Texts().back());
  EXPECT_EQ(std::to_string(Debugger.ProcessId), Editor.Read("$zchild"));
  // Reset halts it: the job is gone before it was told to go on, so it never finishes.
  const std::string Halted = std::to_string(Debugger.ProcessId);
  Debugger.Reset();
  EXPECT_EQ(Debugger.State, dsDetached);
  EXPECT_TRUE(WaitFor([&] { return Starter.Read("$d(^$JOB(" + Halted + "))") == "0"; }));
  Starter.Execute("s ^DbgGo=1");
  EXPECT_EQ(Starter.Read("$d(^DbgOut)"), "0");
}

TEST_F(DebuggerRealServer, AJobThatErrsOrHaltsEndsTheSessionOnce) {
  std::string Date;
  ASSERT_TRUE(Store.SaveRoutine("DBGE", "INT", "USER", Date,
                                {"DBGE ; ends badly", " f  q:$g(^DbgGo)  h 0.02", " s x=1", " i $g(^DbgHalt) h",
                                 " s y=1/0", " q"}));
  for (const char* Way : {"error", "halt"}) {
    SCOPED_TRACE(Way);
    Starter.Execute(std::string("k ^DbgGo s ^DbgHalt=") + (std::string(Way) == "halt" ? "1" : "0"));
    Starter.Execute("j ^DBGE");
    const std::string Child = Starter.Read("$zchild");
    Host.AttachAnswer = TAttachChoice{atProcess, "", routines::StrToIntDef(Child, 0)};
    Prompter.Asked.clear();
    Debugger.Attach();
    ASSERT_EQ(Debugger.State, dsStopped);
    Prompter.Asked.clear();
    Starter.Execute("s ^DbgGo=1");
    Debugger.Run();
    ASSERT_TRUE(PollUntilStopped());
    EXPECT_EQ(Debugger.State, dsDetached);
    EXPECT_EQ(Prompter.Texts(), (std::vector<std::string>{GoneText}));
    EXPECT_TRUE(Update.Enabled);
  }
  Starter.Execute("k ^DbgHalt");
}

TEST_F(DebuggerRealServer, RunTheConsoleProgramUnderTheDebugger) {
  // The console program with the options the dialog builds, on this server's data directory.
  pid_t Console = -1;
  std::string Parameters;
  Host.Console = [&](const std::string& P) {
    Parameters = P;
    const std::string Data = Zelvar->DataDirectory();
    std::vector<std::string> Args = {ZELVAR_BIN, "-nspace", "USER", "-x", "d ^DBGT", "--data", Data};
    std::vector<char*> Argv;
    for (std::string& A : Args) Argv.push_back(A.data());
    Argv.push_back(nullptr);
    posix_spawn_file_actions_t Files;
    posix_spawn_file_actions_init(&Files);
    posix_spawn_file_actions_addopen(&Files, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&Files, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn(&Console, ZELVAR_BIN, &Files, nullptr, Argv.data(), environ);
    posix_spawn_file_actions_destroy(&Files);
  };
  Host.Wait = [&]() -> long long {
    long long Id = 0;
    WaitFor([&] {
      Id = routines::StrToIntDef(Debugger.PollNextJob(), 0);
      return Id != 0;
    });
    return Id;
  };
  Host.AttachAnswer = TAttachChoice{atConsole, "-x \"d ^DBGT\"", 0};
  Debugger.Attach();
  EXPECT_EQ(Parameters, " -nspace USER -x \"d ^DBGT\"");
  ASSERT_GT(Console, 0);
  EXPECT_EQ(Debugger.State, dsStopped) << (Prompter.Texts().empty() ? "" : Prompter.Texts().back());
  EXPECT_EQ(Debugger.ExecRoutine, "DBGT");
  // Run to the end: the console program ends with the job.
  Starter.Execute("s ^DbgGo=1");
  Debugger.Run();
  ASSERT_TRUE(PollUntilStopped());
  EXPECT_EQ(Debugger.State, dsDetached);
  int Status = -1;
  ASSERT_TRUE(WaitFor([&] { return waitpid(Console, &Status, WNOHANG) == Console; }));
  EXPECT_TRUE(WIFEXITED(Status) && WEXITSTATUS(Status) == 0);
  EXPECT_EQ(Starter.Read("$g(^DbgOut(\"done\"))"), "1");
}

}  // namespace
}  // namespace orvane::debugger
