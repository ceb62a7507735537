// bench_load: `zelvar load` of a whole generated code base into a fresh data directory, beside
// its floor measured in the same run: the same lines written into LMDB in one transaction
// (keys encoded as the store encodes them, the map flushed to the disk at the end).
//
//   bench_load [--routines N] [--runs R] [--keep-output FILE] [--zelvar PATH]
//
// N routines (default 30,000) with the spread of a real namespace are generated once; each
// run loads all of them with one `zelvar load` (its report to /dev/null, or to FILE) and then
// writes the floor. Prints the median of R runs (default 3) with its spread, the goal and the
// ratio to the floor. --zelvar measures another build of the program (the one beside this
// benchmark by default).
#include <lmdb.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/corpus/RoutineCorpus.h"
#include "bench/support/BenchSupport.h"
#include "server/storage/KeyCodec.h"

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

namespace {

using orvane::bench::Seconds;
using orvane::bench::Spawn;

struct TRoutineText {
  std::string Name;
  std::string Global;
  std::vector<std::string> Lines;
};

// The routines as the load stores them, read before the clock starts: the floor is the store.
std::vector<TRoutineText> ReadAll(const std::vector<std::string>& Files) {
  std::vector<TRoutineText> All;
  All.reserve(Files.size());
  for (const std::string& File : Files) {
    fs::path P(File);
    TRoutineText R;
    R.Name = P.stem().string();
    const std::string Ext = P.extension().string();
    R.Global = Ext == ".mac" ? "rMAC" : Ext == ".inc" ? "rINC" : "ROUTINE";
    std::ifstream In(File, std::ios::binary);
    std::string Line;
    while (std::getline(In, Line)) R.Lines.push_back(Line);
    All.push_back(std::move(R));
  }
  return All;
}

// Every line under ^global(name,n), the date stamp and the top node, in one LMDB write
// transaction of a fresh environment opened as the store opens its own, then flushed.
double Floor(const std::string& Dir, const std::vector<TRoutineText>& All) {
  fs::create_directories(Dir);
  const auto Start = Clock::now();
  MDB_env* Env = nullptr;
  mdb_env_create(&Env);
  mdb_env_set_mapsize(Env, std::size_t{4} << 30);
  mdb_env_set_maxdbs(Env, 8);
  if (mdb_env_open(Env, Dir.c_str(), MDB_WRITEMAP | MDB_NOSYNC | MDB_NOTLS | MDB_NORDAHEAD, 0600) != 0) {
    std::fprintf(stderr, "bench_load: cannot open LMDB in %s\n", Dir.c_str());
    return 0;
  }
  MDB_txn* Txn = nullptr;
  mdb_txn_begin(Env, nullptr, 0, &Txn);
  MDB_dbi Dbi;
  mdb_dbi_open(Txn, "USER", MDB_CREATE, &Dbi);
  std::string Key;
  auto Put = [&](std::string_view Value) {
    MDB_val K{Key.size(), Key.data()};
    MDB_val V{Value.size(), const_cast<char*>(Value.data())};
    if (mdb_put(Txn, Dbi, &K, &V, 0) != 0) std::fprintf(stderr, "bench_load: mdb_put failed\n");
  };
  for (const TRoutineText& R : All) {
    std::size_t Size = 0;
    for (std::size_t I = 0; I < R.Lines.size(); ++I) {
      Key.clear();
      zelvar::storage::AppendStringSubscript(Key, R.Global);
      zelvar::storage::AppendSubscript(Key, R.Name);
      zelvar::storage::AppendSubscript(Key, std::to_string(I + 1));
      Put(R.Lines[I]);
      Size += R.Lines[I].size();
    }
    Key.clear();
    zelvar::storage::AppendStringSubscript(Key, R.Global);
    zelvar::storage::AppendSubscript(Key, R.Name);
    Put(std::to_string(R.Lines.size()) + "," + std::to_string(Size));
    zelvar::storage::AppendSubscript(Key, "0");
    Put("67000,3600.000001");
  }
  mdb_txn_commit(Txn);
  mdb_env_sync(Env, 1);
  mdb_env_close(Env);
  return Seconds(Clock::now() - Start);
}

}  // namespace

int main(int argc, char* argv[]) {
  std::size_t Count = 30000;
  int Runs = 3;
  std::string Output = "/dev/null";
  std::string Zelvar = fs::canonical("/proc/self/exe").parent_path().string() + "/zelvar";
  for (int I = 1; I + 1 < argc; I += 2) {
    const std::string Key = argv[I];
    if (Key == "--routines") Count = std::max<long>(1, std::atol(argv[I + 1]));
    else if (Key == "--runs") Runs = std::max(1, std::atoi(argv[I + 1]));
    else if (Key == "--keep-output") Output = argv[I + 1];
    else if (Key == "--zelvar") Zelvar = argv[I + 1];
  }
  if (::access(Zelvar.c_str(), X_OK) != 0) {
    std::fprintf(stderr, "bench_load: %s is missing (build the zelvar target)\n", Zelvar.c_str());
    return 1;
  }
  char Template[] = "/tmp/bench-load-XXXXXX";
  if (!::mkdtemp(Template)) return 1;
  const std::string Root = Template;
  const std::string Files = Root + "/files";
  fs::create_directories(Files);

  std::printf("generating %zu routines ...\n", Count);
  const bench_corpus::TCorpus Corpus = bench_corpus::Generate(Files, Count);
  std::printf("  %zu routines, %zu lines (%.1f a routine), %.1f MB, %zu over 1,000 lines\n", Corpus.Routines,
              Corpus.Lines, double(Corpus.Lines) / Corpus.Routines, Corpus.Bytes / 1e6, Corpus.LongRoutines);
  std::fflush(stdout);
  std::vector<std::string> Paths;
  for (const auto& Entry : fs::directory_iterator(Files)) Paths.push_back(Entry.path().string());
  std::sort(Paths.begin(), Paths.end());
  const std::vector<TRoutineText> All = ReadAll(Paths);

  std::vector<double> Loads, Floors;
  int Status = 0;
  for (int Run = 0; Run < Runs; ++Run) {
    const std::string Data = Root + "/data" + std::to_string(Run);
    // The store is created before the clock starts: the load, not `zelvar init`, is measured.
    if (!Spawn({Zelvar, "run", "--data", Data, "-x", "Q"}, "/dev/null")) {
      std::fprintf(stderr, "bench_load: cannot create the data directory %s\n", Data.c_str());
      return 1;
    }
    std::vector<std::string> Args = {Zelvar, "load", "--data", Data, "-nspace", "USER"};
    Args.insert(Args.end(), Paths.begin(), Paths.end());
    const auto Start = Clock::now();
    const bool Ok = Spawn(Args, Output);
    Loads.push_back(Seconds(Clock::now() - Start));
    if (!Ok) {
      std::fprintf(stderr, "bench_load: zelvar load failed (run with --keep-output FILE to see why)\n");
      Status = 1;
    }
    Floors.push_back(Floor(Root + "/floor" + std::to_string(Run), All));
    fs::remove_all(Data);
    fs::remove_all(Root + "/floor" + std::to_string(Run));
  }
  fs::remove_all(Root);
  std::sort(Loads.begin(), Loads.end());
  std::sort(Floors.begin(), Floors.end());
  const double Load = Loads[Loads.size() / 2];
  const double FloorTime = Floors[Floors.size() / 2];
  std::printf("zelvar load of %zu routines (median of %d, spread %.3f-%.3f s)\n", Count, Runs, Loads.front(),
              Loads.back());
  std::printf("  time %8.3f s   %.0f routines/s, %.1f MB/s\n", Load, Count / Load, Corpus.Bytes / 1e6 / Load);
  if (Count == 30000)
    std::printf("  goal <= 4 s: %s (stretch 2 s: %s)\n", Load <= 4 ? "met" : "missed", Load <= 2 ? "met" : "missed");
  std::printf("  floor: the same lines into LMDB in one transaction %.3f s (spread %.3f-%.3f s)\n", FloorTime,
              Floors.front(), Floors.back());
  std::printf("  ratio to the floor %.2f\n", Load / FloorTime);
  return Status;
}
