// Many jobs writing globals at once, each through its own TCP session to a whole server: every
// job SETs nodes of its own subtree and reads nodes of another job's, request after request,
// for a fixed time. Printed per job count (1, 4, 16, 50): the SETs per second of all jobs
// together and the slowest job's rate against the fastest's; then the rate of 16 jobs against
// that of one (goals: at least 1.5 on two cores, and every job within 2x of the fastest).
// The same run is made with every write committed on its own, the store's other mode, so the
// gain of sharing commits shows beside it.
// Each job count is run three times, taking turns; the best of each figure is printed.
// Also printed: the CPU time of the whole process per SET and its context switches per
// request, which a loaded machine disturbs less than the rates.
// Usage: bench_concurrency [--seconds S] [--sets N] [--jobs N]   (default 1 s per job count and
// trial, 100 SETs per request; --jobs: only 1 and N jobs; --profile N: see main)
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/InProcessServer.h"
#include "connection/TZelvarConnect.h"
#include "server/net/ServerLog.h"
#include "server/system/ServerEnvironment.h"

using namespace std::chrono;
using orvane::connection::TZelvarConnect;

namespace {

struct Point {
  double SetsPerSecond = 0;
  double SlowestToFastest = 0;
  int Errors = 0;
  // CPU time of the whole process (server and clients) per SET, and its context switches per
  // request: on a shared machine these tell more than the rate.
  double CpuMicrosPerSet = 0;
  double SwitchesPerRequest = 0;
  long Sets = 0;  // done by all jobs together
};

double CpuSeconds(const rusage& u) {
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// jobs sessions, all connected before the clock starts; each runs requests of setsPerRequest
// SETs (and as many reads of its neighbour's nodes) until the time is up.
Point Run(const orvane::bench::TInProcessServer& server, int jobs, double seconds, int setsPerRequest) {
  std::vector<std::unique_ptr<TZelvarConnect>> links;
  for (int j = 0; j < jobs; ++j) links.push_back(server.Connect());
  links[0]->Execute("k ^ZConc(" + std::to_string(jobs) + ")");
  std::vector<long> sets(static_cast<std::size_t>(jobs), 0);
  std::atomic<int> errors{0};
  std::atomic<bool> go{false}, stop{false};
  std::vector<std::thread> threads;
  for (int j = 0; j < jobs; ++j) {
    threads.emplace_back([&, j] {
      TZelvarConnect& c = *links[static_cast<std::size_t>(j)];
      const std::string base = "^ZConc(" + std::to_string(jobs) + "," + std::to_string(j) + ",";
      const std::string other = "^ZConc(" + std::to_string(jobs) + "," + std::to_string((j + 1) % jobs) + ",";
      while (!go.load()) std::this_thread::yield();
      long done = 0;
      try {
        while (!stop.load()) {
          // Own nodes done+1..done+n; the neighbour's nodes of the same numbers, which it
          // may or may not have written yet.
          c.Execute("s n=0 f i=" + std::to_string(done + 1) + ":1:" + std::to_string(done + setsPerRequest) +
                    " s " + base + "i)=i,n=n+$d(" + other + "i))");
          done += setsPerRequest;
        }
        // Every SET a reply confirmed is there.
        if (c.Read("$g(" + base + std::to_string(done) + "))") != std::to_string(done)) ++errors;
      } catch (const std::exception& e) {
        std::fprintf(stderr, "job %d: %s\n", j, e.what());
        ++errors;
      }
      sets[static_cast<std::size_t>(j)] = done;
    });
  }
  rusage before{}, after{};
  getrusage(RUSAGE_SELF, &before);
  auto start = steady_clock::now();
  go = true;
  std::this_thread::sleep_for(duration<double>(seconds));
  stop = true;
  for (auto& t : threads) t.join();
  double elapsed = duration<double>(steady_clock::now() - start).count();
  getrusage(RUSAGE_SELF, &after);
  for (auto& l : links) l->SetActive(false);
  Point p;
  long total = 0;
  for (long s : sets) total += s;
  auto [lo, hi] = std::minmax_element(sets.begin(), sets.end());
  p.SetsPerSecond = total / elapsed;
  p.Sets = total;
  p.SlowestToFastest = *hi > 0 ? static_cast<double>(*lo) / static_cast<double>(*hi) : 0;
  p.Errors = errors.load();
  if (total > 0) {
    p.CpuMicrosPerSet = (CpuSeconds(after) - CpuSeconds(before)) * 1e6 / static_cast<double>(total);
    const double switches = static_cast<double>((after.ru_nvcsw - before.ru_nvcsw) + (after.ru_nivcsw - before.ru_nivcsw));
    p.SwitchesPerRequest = switches * setsPerRequest / static_cast<double>(total);
  }
  return p;
}

std::map<int, Point> Measure(bool groupCommit, const std::vector<int>& counts, double seconds, int sets,
                             int trials = 3) {
  zelvar::system::ServerSettings settings;
  settings.GroupCommit = groupCommit;
  const orvane::bench::TInProcessServer server("zelvar-bench-conc", settings);
  std::map<int, Point> points;
  Run(server, 2, 0.2, sets);  // warm-up: routines parsed, store grown
  // The machine is shared: the best of a few trials is kept (rate and fairness each).
  for (int trial = 0; trial < trials; ++trial) {
    for (int jobs : counts) {
      Point p = Run(server, jobs, seconds, sets);
      Point& best = points[jobs];
      best.SetsPerSecond = std::max(best.SetsPerSecond, p.SetsPerSecond);
      best.SlowestToFastest = std::max(best.SlowestToFastest, p.SlowestToFastest);
      best.Errors += p.Errors;
      best.Sets += p.Sets;
      if (best.CpuMicrosPerSet == 0 || p.CpuMicrosPerSet < best.CpuMicrosPerSet) {
        best.CpuMicrosPerSet = p.CpuMicrosPerSet;
        best.SwitchesPerRequest = p.SwitchesPerRequest;
      }
    }
  }
  return points;
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = 1.0;
  int sets = 100;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--seconds") == 0) seconds = std::atof(argv[i + 1]);
    if (std::strcmp(argv[i], "--sets") == 0) sets = std::max(1, std::atoi(argv[i + 1]));
  }
  std::vector<int> counts = {1, 4, 16, 50};
  for (int i = 1; i + 1 < argc; i += 2) {
    // --jobs N: only that count beside the single job (for a profile of one count).
    if (std::strcmp(argv[i], "--jobs") == 0) counts = {1, std::max(2, std::atoi(argv[i + 1]))};
  }
  zelvar::net::SetLogLevel(zelvar::net::LogLevel::Warning);
  for (int i = 1; i + 1 < argc; i += 2) {
    // --profile N: one trial of N jobs with shared commits, and the SETs it made, so that a
    // profiler's count of instructions can be divided by them.
    if (std::strcmp(argv[i], "--profile") != 0) continue;
    const int jobs = std::max(1, std::atoi(argv[i + 1]));
    auto only = Measure(true, {jobs}, seconds, sets, 1);
    const Point& p = only[jobs];
    std::printf("%d jobs, shared commits: %.0f SETs/s (%.2f), %ld SETs, %.2f CPU us per SET, %.1f switches per request\n",
                jobs, p.SetsPerSecond, p.SlowestToFastest, p.Sets, p.CpuMicrosPerSet, p.SwitchesPerRequest);
    return p.Errors ? 1 : 0;
  }
  auto single = Measure(false, counts, seconds, sets);
  auto grouped = Measure(true, counts, seconds, sets);
  std::printf("%d SETs per request, best of 3 runs of %.1f s; SETs/s of all jobs (slowest job / fastest)\n",
              sets, seconds);
  std::printf("%6s %26s %26s %8s\n", "jobs", "own commits", "shared commits", "gain");
  int errors = 0;
  for (int jobs : counts) {
    const Point& a = single[jobs];
    const Point& b = grouped[jobs];
    char x[64], y[64];
    std::snprintf(x, sizeof x, "%10.0f (%.2f)", a.SetsPerSecond, a.SlowestToFastest);
    std::snprintf(y, sizeof y, "%10.0f (%.2f)", b.SetsPerSecond, b.SlowestToFastest);
    std::printf("%6d %26s %26s %8.2f\n", jobs, x, y, a.SetsPerSecond > 0 ? b.SetsPerSecond / a.SetsPerSecond : 0);
    errors += a.Errors + b.Errors;
  }
  std::printf("shared commits, whole process: %6s %14s %20s\n", "jobs", "CPU us per SET", "switches per request");
  for (int jobs : counts) {
    std::printf("%37d %14.2f %20.1f\n", jobs, grouped[jobs].CpuMicrosPerSet, grouped[jobs].SwitchesPerRequest);
  }
  auto ratio = [](std::map<int, Point>& m) { return m[1].SetsPerSecond > 0 ? m[16].SetsPerSecond / m[1].SetsPerSecond : 0; };
  auto fairness = [&](std::map<int, Point>& m) {
    double worst = 1;
    for (int jobs : counts) worst = std::min(worst, m[jobs].SlowestToFastest);
    return worst > 0 ? 1 / worst : 0;
  };
  std::printf("16 jobs / 1 job: own commits %.2f, shared commits %.2f (goal >= 1.50)\n", ratio(single), ratio(grouped));
  std::printf("fastest / slowest job, worst count: own commits %.2f, shared commits %.2f (goal <= 2.00)\n",
              fairness(single), fairness(grouped));
  if (errors) std::printf("ERRORS: %d (a confirmed SET missing or a failed request)\n", errors);
  return errors ? 1 : 0;
}
