// Measures, in one run and on this machine, against a whole server in this process:
//  1. A 1,000,000-turn loop in a JOB child, undebugged and with a debugger attached whose
//     breakpoints are elsewhere (a line that never runs, a "%" routine): the ratio.
//     Two loops: one line (the hook sees commands but no new line) and a dot block (a new
//     line every turn, each matched against the breakpoints).
//  2. A step: from the step request (1004 + 1010) to code 1000 answering "7", polled at
//     once; beside one request round trip and the debugger's 50 ms polling interval.
// The cost of the hook with no debugger attached is that of the run loop's attention test,
// which the engine makes anyway: bench_engine's ratios show it.
// Usage: bench_debug [ROUNDS]   (default 3; the best round of each kind counts)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/InProcessServer.h"
#include "server/net/ServerLog.h"
#include "connection/TZelvarConnect.h"

using namespace std::chrono;
using orvane::connection::TZelvarConnect;

namespace {

const std::vector<std::string> kRoutine = {
    "BENCH(kind) ; loops for the debugger benchmark",
    " f  q:$g(^BenchGo)  h 0.005",
    " s start=$zh",
    " i kind=1 s t=0 f i=1:1:1000000 s t=t+i,x(i#10)=i",
    " i kind=2 s t=0 f i=1:1:1000000 d",
    " . s t=t+i,x(i#10)=i",
    " s ^BenchOut=$zh-start",
    " q",
    "OTHER ; never runs",
    " s never=1",
    " q",
    "STEP ; a job to step through",
    " f i=1:1 d",
    " . s x=i",
};

std::string Dbg(TZelvarConnect& d, const std::string& args) { return d.Read("$v(\"dbg\"," + args + ")"); }

bool WaitState(TZelvarConnect& d, const std::string& pid, const std::string& want) {
  auto until = steady_clock::now() + seconds(5);
  while (steady_clock::now() < until)
    if (Dbg(d, "1000,\"" + pid + "\"") == want) return true;
  return false;
}

// Seconds the loop of this kind took inside the job; with a debugger attached when debugged.
double LoopSeconds(TZelvarConnect& a, TZelvarConnect& d, int kind, bool debugged) {
  a.Execute("k ^BenchOut,^BenchGo");
  std::string pid;
  if (debugged) {
    Dbg(d, "1014");
    a.Execute("j BENCH^BENCH(" + std::to_string(kind) + ")");
    pid = a.Read("$zchild");
    if (!WaitState(d, pid, "7")) return -1;
    Dbg(d, "1004," + pid + ",-3,\"OTHER\",1,10,\"USER\",\"BENCH\"");
    Dbg(d, "1004," + pid + ",-3,\"\",1,2,\"%SYS\",\"%srv\"");
    Dbg(d, "1010,\"" + pid + "\"");
  } else {
    a.Execute("j BENCH^BENCH(" + std::to_string(kind) + ")");
    pid = a.Read("$zchild");
  }
  a.Execute("s ^BenchGo=1");
  auto until = steady_clock::now() + seconds(120);
  while (steady_clock::now() < until) {
    std::string out = a.Read("$g(^BenchOut)");
    if (!out.empty()) {
      if (debugged) Dbg(d, "1002,\"" + pid + "\"");
      return std::stod(out);
    }
    std::this_thread::sleep_for(milliseconds(5));
  }
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  zelvar::net::SetLogSink([](zelvar::net::LogLevel, std::string_view) {});
  int status = 0;
  {
    orvane::bench::TInProcessServer server("zelvar-bench-debug");
    if (!server.Environment().Routines().Save("USER", {"BENCH", "INT"}, kRoutine).empty()) return 1;
    auto a = server.Connect("USER");
    auto d = server.Connect("USER");

    std::printf("1,000,000-turn loop in a JOB child, best of %d (seconds inside the job):\n", rounds);
    const char* names[] = {"", "one line   ", "dot block  "};
    for (int kind = 1; kind <= 2; ++kind) {
      double plain = 1e9, debugged = 1e9;
      for (int r = 0; r < rounds; ++r) {
        plain = std::min(plain, LoopSeconds(*a, *d, kind, false));
        debugged = std::min(debugged, LoopSeconds(*a, *d, kind, true));
      }
      double ratio = debugged / plain;
      std::printf("  %s undebugged %.3f  attached, breakpoints elsewhere %.3f  ratio %.2fx (goal <= 1.30x)%s\n",
                  names[kind], plain, debugged, ratio, ratio <= 1.3 ? "" : "  OVER");
      if (ratio > 1.3) status = 1;
    }

    // Round trip of one short request.
    const int trips = 2000;
    auto t0 = steady_clock::now();
    for (int i = 0; i < trips; ++i) a->Read("1");
    double rtt = duration<double, std::milli>(steady_clock::now() - t0).count() / trips;

    // Steps through a running loop.
    a->Execute("k ^BenchGo");
    Dbg(*d, "1014");
    a->Execute("j STEP^BENCH");
    std::string pid = a->Read("$zchild");
    if (!WaitState(*d, pid, "7")) std::printf("step: the job was not caught\n");
    std::vector<double> steps;
    for (int i = 0; i < 50; ++i) {
      auto s0 = steady_clock::now();
      Dbg(*d, "1004," + pid + ",-1,\"\",-1,-1,\"\",\"\"");
      Dbg(*d, "1010,\"" + pid + "\"");
      if (!WaitState(*d, pid, "7")) {
        std::printf("step %d: no stop (state %s)\n", i, Dbg(*d, "1000,\"" + pid + "\"").c_str());
        break;
      }
      steps.push_back(duration<double, std::milli>(steady_clock::now() - s0).count());
      Dbg(*d, "1005," + pid + ",-1,\"\",\"\"");
    }
    Dbg(*d, "1009,\"" + pid + "\"");
    std::sort(steps.begin(), steps.end());
    if (steps.empty()) {
      std::printf("step: no stop seen\n");
      status = 1;
    } else {
      double median = steps[steps.size() / 2], worst = steps.back();
      std::printf("step (request to stop seen), %zu steps: median %.3f ms, worst %.3f ms; "
                  "one round trip %.3f ms; goal < 50 ms + one round trip = %.3f ms%s\n",
                  steps.size(), median, worst, rtt, 50 + rtt, worst < 50 + rtt ? "" : "  OVER");
      if (worst >= 50 + rtt) status = 1;
    }
    a.reset();
    d.reset();
  }
  return status;
}
