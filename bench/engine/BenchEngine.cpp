// Runs each M workload on this engine (in process, over a fresh LMDB store) and under GT.M
// (through gtm-run, timed inside M), three times each, and prints the median times and the median
// ratio with its spread (lowest and highest of the three ratios). CPU time (user and system) is
// the measure compared: on a shared machine wall time mostly measures the neighbours. Each
// workload has its own iteration count, chosen so that it runs at least a second on both engines:
// GT.M's CPU timer ticks every 10 ms, and shorter runs swing by tens of percent.
//   bench_engine [--scale X] [--runs R] [--zelvar-only] [WORKLOAD...]
//     --scale multiplies every iteration count (0.1 for a quick look); --runs sets how many times
//     each engine runs (default 3); only the named workloads when given; --zelvar-only skips GT.M
//     (for profiling this engine alone).
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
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

#include "server/engine/BufferDevice.h"
#include "server/engine/Job.h"
#include "server/engine/Machine.h"
#include "server/engine/RoutineCache.h"
#include "server/storage/Database.h"
#include "server/storage/LockTable.h"

using namespace zelvar;
namespace fs = std::filesystem;

namespace {

// The walks go over a tree of this many nodes again and again (%R passes), so that their
// iteration count can grow without a setup that takes minutes.
constexpr long WalkNodes = 100000;

struct Workload {
  const char* Name;
  const char* Setup;  // not timed
  const char* Code;   // timed; %N stands for the count, %R for the passes over WalkNodes nodes
  long Count;         // iterations at scale 1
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

long Scaled(const Workload& w, double scale) {
  long n = static_cast<long>(static_cast<double>(w.Count) * scale);
  // Whole passes over the walked tree.
  if (n >= WalkNodes) n -= n % WalkNodes;
  return std::max(n, 1L);
}

std::string Fill(std::string code, long n) {
  const std::pair<const char*, long> marks[] = {{"%N", n}, {"%W", WalkNodes},
                                                {"%R", std::max(n / WalkNodes, 1L)}};
  for (const auto& [mark, value] : marks) {
    std::size_t at;
    while ((at = code.find(mark)) != std::string::npos) code.replace(at, 2, std::to_string(value));
  }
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

using Results = std::map<std::string, std::vector<Times>>;

// GT.M: one routine that runs every workload and prints "name seconds" lines; run `runs` times
// over one database.
void RunGtm(const std::vector<Workload>& work, double scale, int runs, Results& times) {
  std::string tool = GtmRun();
  if (tool.empty()) {
    std::fprintf(stderr, "bench_engine: gtm-run not found; GT.M columns left empty\n");
    return;
  }
  fs::path dir = fs::temp_directory_path() / ("zelvar-bench-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  fs::path file = dir / "zbench.m";
  {
    std::ofstream m(file);
    m << "zbench ;\n";
    for (const auto& w : work) {
      long n = Scaled(w, scale);
      m << " " << Fill(w.Setup, n) << "\n";
      m << " s zc0=$zgetjpi(\"\",\"CPUTIM\"),zt0=$zut " << Fill(w.Code, n) << "\n";
      m << " s zt1=$zut,zc1=$zgetjpi(\"\",\"CPUTIM\") w \"" << w.Name
        << " \",(zc1-zc0)/100,\" \",(zt1-zt0)/1000000,!\n";
      // GT.M's garbage collection of strings scans every live local: the arrays of one
      // workload must not slow the next.
      m << " k\n";
    }
    m << " k ^ZBA,^ZBW q\n";
    m << "sq(x) q x*x\n";
  }
  std::string cmd = "GTM_RUN_DIR=" + (dir / "db").string() + " " + tool + " " + file.string() + " 2>&1";
  for (int run = 0; run < runs; ++run) {
    FILE* p = ::popen(cmd.c_str(), "r");
    char line[512];
    while (p && std::fgets(line, sizeof line, p)) {
      char name[64];
      double cpu, wall;
      if (std::sscanf(line, "%63s %lf %lf", name, &cpu, &wall) == 3) times[name].push_back(Times{cpu, wall});
      else std::fprintf(stderr, "gtm: %s", line);
    }
    if (p) ::pclose(p);
  }
  std::error_code ec;
  fs::remove_all(dir, ec);
}

void RunZelvar(const std::vector<Workload>& work, double scale, Results& times) {
  fs::path dir = fs::temp_directory_path() / ("zelvar-bench-db-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  {
    // As zelvar serve opens it: SETs share commits, committed before anything leaves.
    storage::StoreOptions options;
    options.GroupCommit = true;
    auto db = storage::Database::Open(dir.string(), options);
    storage::LockTable locks;
    engine::Machine machine(*db, locks);
    engine::BufferDevice dev;
    engine::Job job(machine, dev, "USER");
    engine::RoutineCache::WriteLines(job.Space(), "ROUTINE", "zbench", {"zbench ;", "sq(x) q x*x"});
    for (const auto& w : work) {
      long n = Scaled(w, scale);
      auto r = job.Execute(Fill(w.Setup, n));
      if (!r.Ok) std::fprintf(stderr, "zelvar %s setup: %s\n", w.Name, r.Error.c_str());
      std::string code = Fill(w.Code, n);
      double c0 = CpuSeconds();
      auto t0 = std::chrono::steady_clock::now();
      // Under callgrind --collect-atstart=no only the timed parts are counted (only those of
      // the workload named in ZELVAR_PROFILE when it is set).
      const char* profile = std::getenv("ZELVAR_PROFILE");
      bool counted = !profile || std::string(profile) == w.Name;
      if (counted) ZELVAR_PROFILE_TOGGLE();
      r = job.Execute(code);
      if (counted) ZELVAR_PROFILE_TOGGLE();
      auto t1 = std::chrono::steady_clock::now();
      double c1 = CpuSeconds();
      if (!r.Ok) std::fprintf(stderr, "zelvar %s: %s\n", w.Name, r.Error.c_str());
      times[w.Name].push_back(Times{c1 - c0, std::chrono::duration<double>(t1 - t0).count()});
      job.Execute("k");  // as under GT.M: each workload starts without the locals of the last
    }
    job.Execute("k ^ZBA,^ZBW");
  }
  std::error_code ec;
  fs::remove_all(dir, ec);
}

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  std::size_t m = v.size() / 2;
  return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

std::vector<double> Cpu(const std::vector<Times>& t) {
  std::vector<double> v;
  for (const auto& x : t) v.push_back(x.Cpu);
  return v;
}

std::vector<double> Wall(const std::vector<Times>& t) {
  std::vector<double> v;
  for (const auto& x : t) v.push_back(x.Wall);
  return v;
}

}  // namespace

int main(int argc, char** argv) {
  double scale = 1;
  int runs = 3;
  bool withGtm = true;
  std::vector<std::string> only;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--zelvar-only") withGtm = false;
    else if (a == "--scale" && i + 1 < argc) scale = std::atof(argv[++i]);
    else if (a == "--runs" && i + 1 < argc) runs = std::atoi(argv[++i]);
    else if (!a.empty() && a[0] != '-') only.push_back(a);
    else {
      std::fprintf(stderr, "usage: bench_engine [--scale X] [--runs R] [--zelvar-only] [WORKLOAD...]\n");
      return 2;
    }
  }
  if (scale <= 0) scale = 1;
  if (runs <= 0) runs = 3;
  // The walks go over ^ZBW and a(), made in their setup (WalkNodes nodes each).
  const char* globalTree = "k ^ZBW f i=1:1:%W s ^ZBW(i)=i";
  const char* localTree = "k a f i=1:1:%W s a(i)=i";
  const std::string globalOrder = std::string(globalTree) + " s c=0";
  const std::string localOrder = std::string(localTree) + " s c=0";
  const std::vector<Workload> all = {
      {"global-set", "k ^ZBA", "f i=1:1:%N s ^ZBA(i)=i", 2000000},
      {"global-order", globalOrder.c_str(),
       "f p=1:1:%R s k=\"\" f  s k=$o(^ZBW(k)) q:k=\"\"  s c=c+1", 12000000},
      {"global-get", globalOrder.c_str(), "f p=1:1:%R s k=\"\" f  s k=$o(^ZBW(k)) q:k=\"\"  s c=c+$g(^ZBW(k))",
       6000000},
      {"global-query", globalOrder.c_str(), "f p=1:1:%R s r=\"^ZBW\" f  s r=$q(@r) q:r=\"\"  s c=c+1", 4000000},
      {"global-data", globalOrder.c_str(), "f i=1:1:%N s c=c+$d(^ZBW(i#%W+1))", 8000000},
      // A KILL of one node joins the group that SETs share.
      {"global-kill", "k ^ZBK f i=1:1:%N s ^ZBK(i)=i", "f i=1:1:%N k ^ZBK(i)", 2500000},
      {"local-set", "k b", "f i=1:1:%N s b(i)=i", 3000000},
      {"local-order", localOrder.c_str(), "f p=1:1:%R s k=\"\" f  s k=$o(a(k)) q:k=\"\"  s c=c+1",
       20000000},
      {"strings", "s y=\"\"", "f i=1:1:%N s x=\"ab^cd^\"_i,y=$p(x,\"^\",2)_$e(x,1,3)", 5000000},
      {"piece-record", "s r=\"Smith^John^12 High St^Springfield^IL^62701^555-1234^M^1970-01-02^ok\"",
       "f i=1:1:%N s j=i#10+1,x=$p(r,\"^\",j),y=$e(r,j,j+4),l=$l(x)", 8000000},
      {"concat", "s s=\"\"", "f i=1:1:%N s:i#200=0 s=\"\" s s=s_i_\",\"", 7000000},
      {"extrinsic", "s y=0", "f i=1:1:%N s y=$$sq^zbench(i)", 6000000},
      {"indirection", "k a2 s r=\"a2(1)\"", "f i=1:1:%N s @r=i,y=@r", 5000000},
      {"xecute", "s y=0", "f i=1:1:%N x \"s y=y+1\"", 40000000},
      {"lock", "l", "f i=1:1:%N l +^ZBL(1) l -^ZBL(1)", 3500000},
      {"list", "s c=0",
       "f i=1:1:%N s:i#10=1 l=\"\" s l=l_$lb(i) i i#10=0 s p=0 f  q:'$listnext(l,.p,.v)  s c=c+v",
       3000000, true},
      // The same loop in line syntax and in block syntax: their ratio is printed below.
      {"loop-line", "s x=0,y=0", "f i=1:1:%N s x=x+i i x#2 s y=y+1", 20000000, true},
      {"loop-block", "s x=0,y=0", "f i=1:1:%N { s x=x+i if x#2 { s y=y+1 } }", 20000000, true},
  };
  std::vector<Workload> chosen;
  for (const auto& w : all) {
    bool want = only.empty();
    for (const auto& o : only) want |= o == w.Name;
    if (want) chosen.push_back(w);
  }
  std::vector<Workload> forGtm;
  for (const auto& w : chosen)
    if (!w.ZelvarOnly) forGtm.push_back(w);
  Results z, g;
  for (int run = 0; run < runs; ++run) RunZelvar(chosen, scale, z);
  if (withGtm && !forGtm.empty()) RunGtm(forGtm, scale, runs, g);

  std::printf("median of %d runs; CPU seconds (wall seconds); ratio = zelvar / gt.m, lowest-highest\n", runs);
  std::printf("%-13s %10s %16s %16s %6s %12s\n", "workload", "iterations", "zelvar", "gt.m", "ratio",
              "spread");
  for (const auto& w : chosen) {
    const auto& zt = z[w.Name];
    char a[64], b[64] = "-", ratio[16] = "-", spread[32] = "";
    std::snprintf(a, sizeof a, "%.3f (%.3f)", Median(Cpu(zt)), Median(Wall(zt)));
    auto it = g.find(w.Name);
    if (it != g.end() && !it->second.empty()) {
      const auto& gt = it->second;
      std::snprintf(b, sizeof b, "%.3f (%.3f)", Median(Cpu(gt)), Median(Wall(gt)));
      // Ratios pair the i-th run of each engine.
      std::vector<double> r;
      for (std::size_t i = 0; i < std::min(zt.size(), gt.size()); ++i)
        if (gt[i].Cpu > 0) r.push_back(zt[i].Cpu / gt[i].Cpu);
      if (!r.empty()) {
        std::snprintf(ratio, sizeof ratio, "%.2f", Median(r));
        std::snprintf(spread, sizeof spread, "%.2f-%.2f", *std::min_element(r.begin(), r.end()),
                      *std::max_element(r.begin(), r.end()));
      }
    }
    std::printf("%-13s %10ld %16s %16s %6s %12s\n", w.Name, Scaled(w, scale), a, b, ratio, spread);
  }
  if (z.count("loop-line") && z.count("loop-block") && Median(Cpu(z["loop-line"])) > 0)
    std::printf("block syntax / line syntax: %.2f\n",
                Median(Cpu(z["loop-block"])) / Median(Cpu(z["loop-line"])));
  return 0;
}
