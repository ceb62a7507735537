// bench_debugger: how long a step takes, from the step request to the stop being reported by
// the editor's polling, against its bound of one polling interval plus one round trip.
//
//   bench_debugger [--steps N]
//
// Runs the zelvar program that sits next to this one on a fresh data directory: a job started
// with JOB loops over a call; the debugger attaches, stops at a breakpoint and then steps over
// and into N times each, polling every 50 ms as the DebugWait timer does. A step counts from the
// request to the poll reply that reports the stop; prints the mean and the worst step and their
// ratios to the bound (below 1 meets it), and the time until the views are refreshed too.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/BenchSupport.h"
#include "connection/ScriptedPrompter.h"
#include "connection/TZelvarConnect.h"
#include "debugger/TZelvarDebugger.h"
#include "debugger/tests/DebuggerTestHosts.h"
#include "routines/RoutineIdentity.h"
#include "routines/TRoutineStore.h"
#include "testing/ServerSession.h"
#include "testing/TZelvarProcess.h"
#include "routines/tests/FakeDocuments.h"

using namespace orvane;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int PollMs = 50;

using bench::Ms;

}  // namespace

int main(int argc, char* argv[]) {
  int Steps = 20;
  for (int I = 1; I + 1 < argc; ++I)
    if (std::strcmp(argv[I], "--steps") == 0) Steps = std::max(1, std::atoi(argv[I + 1]));
  testing::TZelvarProcess Zelvar(bench::ProgramDir() + "/zelvar", "dev", "bench-password-1");
  if (Zelvar.Port() == 0) {
    std::fprintf(stderr, "bench_debugger: zelvar did not start: %s\n", Zelvar.Error().c_str());
    return 1;
  }
  connection::TZelvarConnect Editor, Starter;
  if (!testing::OpenSession(Editor, Zelvar) || !testing::OpenSession(Starter, Zelvar)) {
    std::fprintf(stderr, "bench_debugger: no session\n");
    return 1;
  }
  connection::TScriptedPrompter Prompter;
  routines::TRoutineStore Store(Editor, Prompter);
  std::string Date;
  Store.SaveRoutine("DBGB", "INT", "USER", Date,
                    {"DBGB ; stepped by the benchmark", "LOOP s i=$g(i)+1", " d STEP", " g:'$g(^DbgbStop) LOOP", " q",
                     "STEP s x=i", " s y=x*2", " q"});
  Starter.Execute("k ^DbgbStop j ^DBGB");
  const std::string Child = Starter.Read("$zchild");

  routines::tests::TFakeHost Documents;  // the routine windows the stops open
  debugger::tests::TRecordingDebuggerHost Host;
  Host.Stack = true;
  // The moment the poll's reply "7" arrives and the stop is reported.
  Clock::time_point Reported;
  Host.OnFlash = [&] { Reported = Clock::now(); };
  debugger::TZelvarDebugger Debugger(Store, Documents);
  Debugger.Host = &Host;
  Editor.Read("$v(\"dbg\",1001,\"" + Child + "\")");
  Debugger.ToggleBreakpoint("USER", "DBGB", 7);
  Debugger.SessionStarted(std::stoll(Child));

  // The DebugWait timer: a tick every PollMs while running.
  auto RunToStop = [&] {
    const auto Until = Clock::now() + std::chrono::seconds(10);
    while (Debugger.State == debugger::dsRunning && Clock::now() < Until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(PollMs));
      Debugger.PollTick();
    }
  };
  std::fprintf(stderr, "attached: state %d line %lld\n", int(Debugger.State), Debugger.ExecLine);
  Debugger.Run();
  RunToStop();
  std::fprintf(stderr, "first stop: state %d line %lld\n", int(Debugger.State), Debugger.ExecLine);
  if (Debugger.State != debugger::dsStopped) {
    std::fprintf(stderr, "bench_debugger: the job did not stop\n");
    return 1;
  }
  Debugger.ToggleBreakpoint("USER", "DBGB", 7);

  // One round trip of a debug request.
  const auto R0 = Clock::now();
  for (int I = 0; I < 200; ++I) Editor.Read("$v(\"dbg\",1000,\"" + Child + "\")");
  const double RoundTrip = Ms(Clock::now() - R0) / 200;

  std::vector<double> Times, Shown;
  for (int I = 0; I < 2 * Steps && Debugger.State == debugger::dsStopped; ++I) {
    const auto T0 = Clock::now();
    if (I % 2 == 0)
      Debugger.StepOver();
    else
      Debugger.StepInto();
    RunToStop();
    const auto T1 = Clock::now();
    if (getenv("BENCH_TRACE")) std::fprintf(stderr, "step %d: state %d line %lld\n", I, int(Debugger.State), Debugger.ExecLine);
    Times.push_back(Ms(Reported - T0));
    Shown.push_back(Ms(T1 - T0));
  }
  Starter.Execute("s ^DbgbStop=1");
  Debugger.Detach();
  if (Times.empty()) {
    std::fprintf(stderr, "bench_debugger: no step completed\n");
    return 1;
  }
  double Sum = 0, Worst = 0, ShownSum = 0;
  for (double T : Times) {
    Sum += T;
    Worst = std::max(Worst, T);
  }
  for (double T : Shown) ShownSum += T;
  const double Mean = Sum / static_cast<double>(Times.size());
  const double Bound = PollMs + RoundTrip;
  std::printf("debug request round trip   %8.3f ms\n", RoundTrip);
  std::printf("steps measured             %8zu\n", Times.size());
  std::printf("step, mean                 %8.2f ms   ratio to %d ms poll + round trip: %.2f\n", Mean, PollMs,
              Mean / Bound);
  std::printf("step, worst                %8.2f ms   ratio: %.2f\n", Worst, Worst / Bound);
  std::printf("step to views refreshed    %8.2f ms   (stack, execution point)\n",
              ShownSum / static_cast<double>(Shown.size()));
  return 0;
}
