// Storage speed: SET of N nodes ^A(i)=i, a $ORDER walk, $GET of each, a $QUERY walk, and
// KILL of the whole global, side by side with the same through GT.M when it is installed.
// Wall-clock and CPU times both: on a shared machine the CPU ratio is the steadier one.
// GT.M's figures include its interpreter (and $QUERY there goes through indirection).
// Usage: bench_storage [N] [--no-gtm]
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "server/storage/Database.h"
#include "server/storage/KeyCodec.h"

using namespace zelvar::storage;
using Clock = std::chrono::steady_clock;

namespace {

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

double CpuSeconds() {
  timespec t{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

struct Times {
  double Wall = 0;
  double Cpu = 0;
};

// Times one phase: wall clock and CPU of this process.
class Phase {
 public:
  explicit Phase(Times& into) : FInto(into), FWall(Clock::now()), FCpu(CpuSeconds()) {}
  ~Phase() {
    FInto.Wall = Seconds(FWall, Clock::now());
    FInto.Cpu = CpuSeconds() - FCpu;
  }

 private:
  Times& FInto;
  Clock::time_point FWall;
  double FCpu;
};

std::string MakeTempDir(const char* tag) {
  std::string pattern = std::filesystem::temp_directory_path().string() + "/" + tag + "-XXXXXX";
  char* made = ::mkdtemp(pattern.data());
  return made ? made : "";
}

// Runs the same work through GT.M; returns phase -> times, empty when GT.M is missing.
std::map<std::string, Times> RunGtm(long n) {
  std::map<std::string, Times> times;
  const char* tool = "/work/shared/tools/gtm-run";
  if (::access(tool, X_OK) != 0) return times;
  std::string dir = MakeTempDir("bench-storage-gtm");
  if (dir.empty()) return times;
  std::string routine = dir + "/gbench.m";
  std::ofstream m(routine);
  // Each phase prints wall microseconds ($ZUT) and CPU hundredths of a second.
  m << "gbench ; storage benchmark\n"
       " k ^A s n=" << n << "\n"
       " s t=$zut,u=$zgetjpi(\"\",\"CPUTIM\") f i=1:1:n s ^A(i)=i\n"
       " w \"set \",$zut-t,\" \",$zgetjpi(\"\",\"CPUTIM\")-u,!\n"
       " s t=$zut,u=$zgetjpi(\"\",\"CPUTIM\"),i=\"\",c=0 f  s i=$o(^A(i)) q:i=\"\"  s c=c+1\n"
       " w \"order \",$zut-t,\" \",$zgetjpi(\"\",\"CPUTIM\")-u,!\n"
       " s t=$zut,u=$zgetjpi(\"\",\"CPUTIM\") f i=1:1:n s x=$g(^A(i))\n"
       " w \"get \",$zut-t,\" \",$zgetjpi(\"\",\"CPUTIM\")-u,!\n"
       " s t=$zut,u=$zgetjpi(\"\",\"CPUTIM\"),r=\"^A\",c=0 f  s r=$q(@r) q:r=\"\"  s c=c+1\n"
       " w \"query \",$zut-t,\" \",$zgetjpi(\"\",\"CPUTIM\")-u,!\n"
       " s t=$zut,u=$zgetjpi(\"\",\"CPUTIM\") k ^A\n"
       " w \"kill \",$zut-t,\" \",$zgetjpi(\"\",\"CPUTIM\")-u,!\n"
       " q\n";
  m.close();
  std::string cmd = "GTM_RUN_DIR=" + dir + "/db " + tool + " " + routine + " 2>&1";
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return times;
  char line[256];
  while (std::fgets(line, sizeof line, p)) {
    char name[32];
    double micros, ticks;
    if (std::sscanf(line, "%31s %lf %lf", name, &micros, &ticks) == 3) times[name] = {micros / 1e6, ticks / 100};
  }
  ::pclose(p);
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return times;
}

}  // namespace

int main(int argc, char** argv) {
  long n = 1000000;
  bool gtm = true;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--no-gtm") gtm = false;
    else n = std::atol(argv[i]);
  }
  if (n <= 0) n = 1000000;

  std::string dir = MakeTempDir("bench-storage");
  std::map<std::string, Times> ours;
  {
    auto db = Database::Open(dir + "/store");
    Namespace* ns = db->GetNamespace("USER");
    std::vector<std::string> subs(1);

    {
      Phase p(ours["set"]);
      for (long i = 1; i <= n; ++i) {
        subs[0] = std::to_string(i);
        ns->Set("A", subs, subs[0]);
      }
    }

    long count = 0;
    subs[0].clear();
    {
      Phase p(ours["order"]);
      for (;;) {
        subs[0] = ns->Order("A", subs, 1);
        if (subs[0].empty()) break;
        ++count;
      }
    }
    if (count != n) std::fprintf(stderr, "order walk saw %ld nodes, expected %ld\n", count, n);

    long found = 0;
    {
      Phase p(ours["get"]);
      for (long i = 1; i <= n; ++i) {
        subs[0] = std::to_string(i);
        if (ns->Get("A", subs)) ++found;
      }
    }
    if (found != n) std::fprintf(stderr, "get found %ld nodes, expected %ld\n", found, n);

    std::vector<std::string> at, next;
    count = 0;
    {
      Phase p(ours["query"]);
      while (ns->Query("A", at, 1, next)) {
        at.swap(next);
        ++count;
      }
    }
    if (count != n) std::fprintf(stderr, "query walk saw %ld nodes, expected %ld\n", count, n);

    {
      Phase p(ours["kill"]);
      ns->Kill("A", {});
    }

    // The same nodes as one batch (one transaction), as a routine save writes them: first
    // into an empty global, then again over the stored copy (nothing differs, nothing written).
    {
      WriteBatch batch;
      batch.Reserve(static_cast<std::size_t>(n) + 1);
      batch.Kill("A", {});
      for (long i = 1; i <= n; ++i) {
        subs[0] = std::to_string(i);
        batch.Set("A", subs, subs[0]);
      }
      {
        Phase p(ours["batch"]);
        ns->Apply(batch);
      }
      {
        Phase p(ours["rebatch"]);
        ns->Apply(batch);
      }
      ns->Kill("A", {});
    }

    // The codec alone, as the interpreter uses it for local arrays.
    std::string key;
    {
      Phase p(ours["encode"]);
      for (long i = 1; i <= n; ++i) {
        key.clear();
        AppendSubscript(key, subs[0] = std::to_string(i));
      }
    }
  }
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);

  std::map<std::string, Times> theirs;
  if (gtm) theirs = RunGtm(n);

  const double per = 1e6 / static_cast<double>(n);
  std::printf("storage benchmark, %ld nodes ^A(i)=i; times in seconds, us per node for Zelvar\n", n);
  std::printf("%-7s %9s %9s %9s %6s | %9s %9s %9s %6s\n", "phase", "wall", "us/node", "GT.M", "ratio", "cpu",
              "us/node", "GT.M", "ratio");
  for (const char* phase : {"set", "order", "get", "query", "kill", "batch", "rebatch", "encode"}) {
    const Times& z = ours[phase];
    auto it = theirs.find(phase);
    auto column = [&](double mine, double other) {
      if (it == theirs.end()) {
        std::printf(" %9s %6s", "-", "-");
      } else if (other <= 0) {
        std::printf(" %9.3f %6s", other, "-");
      } else {
        std::printf(" %9.3f %6.2f", other, mine / other);
      }
    };
    std::printf("%-7s %9.3f %9.3f", phase, z.Wall, z.Wall * per);
    column(z.Wall, it == theirs.end() ? 0 : it->second.Wall);
    std::printf(" | %9.3f %9.3f", z.Cpu, z.Cpu * per);
    column(z.Cpu, it == theirs.end() ? 0 : it->second.Cpu);
    std::printf("\n");
  }
  return 0;
}
