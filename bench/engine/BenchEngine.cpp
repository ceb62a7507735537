// Runs each M workload on this engine (in process, over a fresh LMDB store) and under GT.M
// (through gtm-run, timed inside M), and prints the times and their ratio. CPU time (user and
// system) is the measure compared: on a shared machine wall time mostly measures the
// neighbours. Wall times are printed too.
//   bench_engine [N] [--zelvar-only] [WORKLOAD...]
//     N iterations per workload (default 1000000); only the named workloads when given;
//     --zelvar-only skips GT.M (for profiling this engine alone).
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#define ZELVAR_PROFILE_TOGGLE() CALLGRIND_TOGGLE_COLLECT
#else
#define ZELVAR_PROFILE_TOGGLE()
#endif

#include "engine/BufferDevice.h"
#include "engine/Job.h"
#include "engine/Machine.h"
#include "engine/RoutineCache.h"
#include "storage/Database.h"
#include "storage/LockTable.h"

using namespace zelvar;
namespace fs = std::filesystem;

namespace {

struct Workload {
  const char* Name;
  const char* Setup;  // not timed
  const char* Code;   // timed; N stands for the count
  bool ZelvarOnly = false;  // the dialect's syntax, which GT.M does not run
};

struct Times {
  double Cpu = 0;
  double Wall = 0;
};

double CpuSeconds() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

std::string Fill(std::string code, long n) {
  std::size_t at;
  while ((at = code.find("%N")) != std::string::npos) code.replace(at, 2, std::to_string(n));
  return code;
}

std::string GtmRun() {
  std::vector<std::string> c;
  if (const char* e = std::getenv("ZELVAR_GTM_RUN")) c.push_back(e);
  c.push_back("/work/shared/tools/gtm-run");
  c.push_back(std::string(ZELVAR_SOURCE_DIR) + "/../shared/tools/gtm-run");
  for (auto& p : c)
    if (::access(p.c_str(), X_OK) == 0) return p;
  return {};
}

// GT.M: one routine that runs every workload and prints "name seconds" lines.
std::map<std::string, Times> RunGtm(const std::vector<Workload>& work, long n) {
  std::map<std::string, Times> times;
  std::string tool = GtmRun();
  if (tool.empty()) return times;
  fs::path dir = fs::temp_directory_path() / ("zelvar-bench-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  fs::path file = dir / "zbench.m";
  {
    std::ofstream m(file);
    m << "zbench ;\n";
    for (const auto& w : work) {
      m << " " << Fill(w.Setup, n) << "\n";
      m << " s zc0=$zgetjpi(\"\",\"CPUTIM\"),zt0=$zut " << Fill(w.Code, n) << "\n";
      m << " s zt1=$zut,zc1=$zgetjpi(\"\",\"CPUTIM\") w \"" << w.Name
        << " \",(zc1-zc0)/100,\" \",(zt1-zt0)/1000000,!\n";
    }
    m << " k ^ZBA q\n";
    m << "sq(x) q x*x\n";
  }
  std::string cmd = "GTM_RUN_DIR=" + (dir / "db").string() + " " + tool + " " + file.string() + " 2>&1";
  FILE* p = ::popen(cmd.c_str(), "r");
  char line[512];
  while (p && std::fgets(line, sizeof line, p)) {
    char name[64];
    double cpu, wall;
    if (std::sscanf(line, "%63s %lf %lf", name, &cpu, &wall) == 3) times[name] = Times{cpu, wall};
    else std::fprintf(stderr, "gtm: %s", line);
  }
  if (p) ::pclose(p);
  std::error_code ec;
  fs::remove_all(dir, ec);
  return times;
}

std::map<std::string, Times> RunZelvar(const std::vector<Workload>& work, long n) {
  std::map<std::string, Times> times;
  fs::path dir = fs::temp_directory_path() / ("zelvar-bench-db-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  {
    auto db = storage::Database::Open(dir.string());
    storage::LockTable locks;
    engine::Machine machine(*db, locks);
    engine::BufferDevice dev;
    engine::Job job(machine, dev, "USER");
    engine::RoutineCache::WriteLines(job.Space(), "ROUTINE", "zbench", {"zbench ;", "sq(x) q x*x"});
    for (const auto& w : work) {
      auto r = job.Execute(Fill(w.Setup, n));
      if (!r.Ok) std::fprintf(stderr, "zelvar %s setup: %s\n", w.Name, r.Error.c_str());
      double c0 = CpuSeconds();
      auto t0 = std::chrono::steady_clock::now();
      // Under callgrind --collect-atstart=no only the timed parts are counted (only those of
      // the workload named in ZELVAR_PROFILE when it is set).
      const char* profile = std::getenv("ZELVAR_PROFILE");
      bool counted = !profile || std::string(profile) == w.Name;
      if (counted) ZELVAR_PROFILE_TOGGLE();
      r = job.Execute(Fill(w.Code, n));
      if (counted) ZELVAR_PROFILE_TOGGLE();
      auto t1 = std::chrono::steady_clock::now();
      double c1 = CpuSeconds();
      if (!r.Ok) std::fprintf(stderr, "zelvar %s: %s\n", w.Name, r.Error.c_str());
      times[w.Name] = Times{c1 - c0, std::chrono::duration<double>(t1 - t0).count()};
    }
    job.Execute("k ^ZBA");
  }
  std::error_code ec;
  fs::remove_all(dir, ec);
  return times;
}

}  // namespace

int main(int argc, char** argv) {
  long n = 1000000;
  bool withGtm = true;
  std::vector<std::string> only;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--zelvar-only") withGtm = false;
    else if (!a.empty() && a[0] >= '0' && a[0] <= '9') n = std::atol(a.c_str());
    else only.push_back(a);
  }
  if (n <= 0) n = 1000000;
  const std::vector<Workload> all = {
      {"global-set", "k ^ZBA", "f i=1:1:%N s ^ZBA(i)=i"},
      {"global-order", "s k=\"\",c=0", "f  s k=$o(^ZBA(k)) q:k=\"\"  s c=c+1"},
      {"local-set", "k a", "f i=1:1:%N s a(i)=i"},
      {"local-order", "s k=\"\",c=0", "f  s k=$o(a(k)) q:k=\"\"  s c=c+1"},
      {"strings", "s y=\"\"", "f i=1:1:%N s x=\"ab^cd^\"_i,y=$p(x,\"^\",2)_$e(x,1,3)"},
      {"extrinsic", "s y=0", "f i=1:1:%N s y=$$sq^zbench(i)"},
      // The same loop in line syntax and in block syntax: their ratio is printed below.
      {"loop-line", "s x=0,y=0", "f i=1:1:%N s x=x+i i x#2 s y=y+1", true},
      {"loop-block", "s x=0,y=0", "f i=1:1:%N { s x=x+i if x#2 { s y=y+1 } }", true},
  };
  std::vector<Workload> shared;
  for (const auto& w : all) {
    bool want = only.empty();
    for (const auto& o : only) want |= o == w.Name;
    // A walk needs the nodes its set workload makes.
    for (const auto& o : only) want |= (o == "global-order" && std::string(w.Name) == "global-set") ||
                                       (o == "local-order" && std::string(w.Name) == "local-set");
    if (want) shared.push_back(w);
  }
  auto z = RunZelvar(shared, n);
  std::vector<Workload> forGtm;
  for (const auto& w : shared)
    if (!w.ZelvarOnly) forGtm.push_back(w);
  auto g = withGtm && !forGtm.empty() ? RunGtm(forGtm, n) : std::map<std::string, Times>{};
  std::printf("%ld iterations; CPU seconds (wall seconds)\n", n);
  std::printf("%-14s %20s %20s %8s\n", "workload", "zelvar", "gt.m", "ratio");
  for (const auto& w : shared) {
    Times zt = z[w.Name];
    auto it = g.find(w.Name);
    char a[64], b[64];
    std::snprintf(a, sizeof a, "%.3f (%.3f)", zt.Cpu, zt.Wall);
    if (it == g.end()) {
      std::printf("%-14s %20s %20s %8s\n", w.Name, a, "-", "-");
    } else {
      std::snprintf(b, sizeof b, "%.3f (%.3f)", it->second.Cpu, it->second.Wall);
      double gc = it->second.Cpu;
      std::printf("%-14s %20s %20s %8.2f\n", w.Name, a, b, gc > 0 ? zt.Cpu / gc : 0.0);
    }
  }
  if (z.count("loop-line") && z.count("loop-block") && z["loop-line"].Cpu > 0)
    std::printf("block syntax / line syntax: %.2f\n", z["loop-block"].Cpu / z["loop-line"].Cpu);
  return 0;
}
