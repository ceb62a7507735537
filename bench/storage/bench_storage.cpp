// Storage speed: SET of N nodes ^A(i)=i, a $ORDER walk, $GET of each, a $QUERY walk, and
// KILL of the whole global, side by side with the same through GT.M when it is installed.
// Usage: bench_storage [N] [--no-gtm]
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "storage/Database.h"
#include "storage/KeyCodec.h"

using namespace zelvar::storage;
using Clock = std::chrono::steady_clock;

namespace {

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

std::string MakeTempDir(const char* tag) {
  std::string pattern = std::filesystem::temp_directory_path().string() + "/" + tag + "-XXXXXX";
  char* made = ::mkdtemp(pattern.data());
  return made ? made : "";
}

// Runs the same work through GT.M; returns phase -> seconds, empty when GT.M is missing.
std::map<std::string, double> RunGtm(long n) {
  std::map<std::string, double> times;
  const char* tool = "/work/shared/tools/gtm-run";
  if (::access(tool, X_OK) != 0) return times;
  std::string dir = MakeTempDir("bench-storage-gtm");
  if (dir.empty()) return times;
  std::string routine = dir + "/gbench.m";
  std::ofstream m(routine);
  m << "gbench ; storage benchmark\n"
       " k ^A s n=" << n << "\n"
       " s t=$zut f i=1:1:n s ^A(i)=i\n"
       " w \"set \",$zut-t,!\n"
       " s t=$zut,i=\"\",c=0 f  s i=$o(^A(i)) q:i=\"\"  s c=c+1\n"
       " w \"order \",$zut-t,!\n"
       " s t=$zut f i=1:1:n s x=$g(^A(i))\n"
       " w \"get \",$zut-t,!\n"
       " s t=$zut,r=\"^A\",c=0 f  s r=$q(@r) q:r=\"\"  s c=c+1\n"
       " w \"query \",$zut-t,!\n"
       " s t=$zut k ^A\n"
       " w \"kill \",$zut-t,!\n"
       " q\n";
  m.close();
  std::string cmd = "GTM_RUN_DIR=" + dir + "/db " + tool + " " + routine + " 2>&1";
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return times;
  char line[256];
  while (std::fgets(line, sizeof line, p)) {
    char name[32];
    double micros;
    if (std::sscanf(line, "%31s %lf", name, &micros) == 2) times[name] = micros / 1e6;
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
  std::map<std::string, double> ours;
  {
    auto db = Database::Open(dir + "/store");
    Namespace* ns = db->GetNamespace("USER");
    std::vector<std::string> subs(1);

    auto t0 = Clock::now();
    for (long i = 1; i <= n; ++i) {
      subs[0] = std::to_string(i);
      ns->Set("A", subs, subs[0]);
    }
    auto t1 = Clock::now();
    ours["set"] = Seconds(t0, t1);

    long count = 0;
    subs[0].clear();
    t0 = Clock::now();
    for (;;) {
      subs[0] = ns->Order("A", subs, 1);
      if (subs[0].empty()) break;
      ++count;
    }
    t1 = Clock::now();
    ours["order"] = Seconds(t0, t1);
    if (count != n) std::fprintf(stderr, "order walk saw %ld nodes, expected %ld\n", count, n);

    t0 = Clock::now();
    long bytes = 0;
    for (long i = 1; i <= n; ++i) {
      subs[0] = std::to_string(i);
      if (auto v = ns->Get("A", subs)) bytes += static_cast<long>(v->size());
    }
    t1 = Clock::now();
    ours["get"] = Seconds(t0, t1);

    std::vector<std::string> at, next;
    count = 0;
    t0 = Clock::now();
    while (ns->Query("A", at, 1, next)) {
      at.swap(next);
      ++count;
    }
    t1 = Clock::now();
    ours["query"] = Seconds(t0, t1);
    if (count != n) std::fprintf(stderr, "query walk saw %ld nodes, expected %ld\n", count, n);

    t0 = Clock::now();
    ns->Kill("A", {});
    t1 = Clock::now();
    ours["kill"] = Seconds(t0, t1);

    // The codec alone, as the interpreter uses it for local arrays.
    std::string key;
    t0 = Clock::now();
    for (long i = 1; i <= n; ++i) {
      key.clear();
      AppendSubscript(key, subs[0] = std::to_string(i));
    }
    t1 = Clock::now();
    ours["encode"] = Seconds(t0, t1);
    (void)bytes;
  }
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);

  std::map<std::string, double> theirs;
  if (gtm) theirs = RunGtm(n);

  std::printf("storage benchmark, %ld nodes ^A(i)=i\n", n);
  std::printf("%-8s %10s %12s %10s %12s %8s\n", "phase", "zelvar s", "us/node", "GT.M s", "us/node", "ratio");
  for (const char* phase : {"set", "order", "get", "query", "kill", "encode"}) {
    double z = ours[phase];
    std::printf("%-8s %10.3f %12.3f", phase, z, z * 1e6 / static_cast<double>(n));
    auto it = theirs.find(phase);
    if (it != theirs.end() && it->second > 0) {
      std::printf(" %10.3f %12.3f %8.2f\n", it->second, it->second * 1e6 / static_cast<double>(n), z / it->second);
    } else {
      std::printf(" %10s %12s %8s\n", "-", "-", "-");
    }
  }
  return 0;
}
