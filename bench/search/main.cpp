// bench_search: Search in Files over a namespace of the size of a real code base, end to end
// through the client code (TRoutineSearch and the pane lines) and a real `zelvar serve` over
// loopback, against the request floor measured in the same run: the requests the search sent
// times the round trip of a raw loopback echo.
//
//   bench_search [--routines N] [--runs R] [--keep DIR]
//
// N routines (default 30,000) with the spread of a real namespace (about 107 lines and 4.3 KB
// on average, a few over 1,000 lines; half INT, a third MAC, the rest INC) are generated,
// loaded with `zelvar load` into a fresh data directory and served. Each run searches all
// types with the mask "*" for a rare string, then for a regular expression. Prints
// routines/s, MB/s, requests, the floor and the ratio, and the client's peak memory.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/corpus/RoutineCorpus.h"
#include "bench/support/BenchSupport.h"
#include "connection/TZelvarConnect.h"
#include "routines/TRoutineSearch.h"
#include "testing/ServerSession.h"
#include "testing/TZelvarProcess.h"

using namespace orvane;
using namespace bench_corpus;
using Clock = std::chrono::steady_clock;

namespace {

using bench::Seconds;

// ---- The namespace ------------------------------------------------------------------------

using bench::Spawn;

// `zelvar load` of every file in Dir into USER, in batches that fit a command line. Its report
// lists each file and names the lines the engine would not run: not this program's news.
bool Load(const std::string& Zelvar, const std::string& Data, const std::string& Dir) {
  std::vector<std::string> Files;
  for (const auto& Entry : std::filesystem::directory_iterator(Dir)) Files.push_back(Entry.path().string());
  std::sort(Files.begin(), Files.end());
  for (std::size_t First = 0; First < Files.size(); First += 2000) {
    std::vector<std::string> Args = {Zelvar, "load", "--data", Data, "-nspace", "USER"};
    Args.insert(Args.end(), Files.begin() + static_cast<std::ptrdiff_t>(First),
                Files.begin() + static_cast<std::ptrdiff_t>(std::min(Files.size(), First + 2000)));
    if (!Spawn(Args)) return false;
  }
  return true;
}

// ---- The floor ----------------------------------------------------------------------------

// The mean round trip of Bytes sent to a loopback peer that sends them back, one at a time.
double EchoRoundTrip(std::size_t Bytes, int Count) {
  bench::TEchoPeer Peer(false);
  bench::TEchoClient Echo(Peer.Port());
  Echo.RoundTrips(Count / 10, Bytes);  // warm-up
  return Echo.RoundTrips(Count, Bytes) / Count;
}

long PeakKilobytes() {
  std::ifstream Status("/proc/self/status");
  std::string Line;
  while (std::getline(Status, Line))
    if (Line.rfind("VmHWM:", 0) == 0) return std::atol(Line.c_str() + 6);
  return 0;
}

// ---- The search ---------------------------------------------------------------------------

struct TCountingPane : routines::TSearchPane {
  std::vector<std::string> Entries;
  bool HasEntries() const override { return !Entries.empty(); }
  void AddEntry(const std::string& Entry, bool) override { Entries.push_back(Entry); }
  void SelectLast() override {}
};

struct TRun {
  double Time = 0;
  long long Requests = 0, Searched = 0, Matching = 0;
  std::uint64_t Bytes = 0;
  std::string Last;
};

TRun SearchOnce(connection::TZelvarConnect& Connection, const std::string& Text, bool Regex) {
  routines::TRoutineSearch Search(Connection);
  routines::TSearchRequest Request;
  Request.Text = Text;
  Request.Mask = "*";
  Request.Types = routines::SearchTypesOf("ALL Types");
  Request.RegularExpression = Regex;
  TCountingPane Pane;
  const auto Start = Clock::now();
  routines::SearchInRoutines(Search, Request, Pane);
  TRun R;
  R.Time = Seconds(Clock::now() - Start);
  R.Requests = Search.Requests();
  R.Searched = Search.RoutinesSearched();
  R.Matching = Search.MatchingLines();
  R.Bytes = Search.BytesRead();
  R.Last = Pane.Entries.back();
  return R;
}

}  // namespace

int main(int argc, char* argv[]) {
  std::size_t Count = 30000;
  int Runs = 3;
  std::string Keep;
  for (int I = 1; I + 1 < argc; I += 2) {
    const std::string Key = argv[I];
    if (Key == "--routines") Count = std::max<long>(1, std::atol(argv[I + 1]));
    else if (Key == "--runs") Runs = std::max(1, std::atoi(argv[I + 1]));
    else if (Key == "--keep") Keep = argv[I + 1];
  }
  const std::string Zelvar =
      std::filesystem::canonical("/proc/self/exe").parent_path().string() + "/zelvar";
  if (::access(Zelvar.c_str(), X_OK) != 0) {
    std::fprintf(stderr, "bench_search: %s is missing (build the zelvar target)\n", Zelvar.c_str());
    return 1;
  }
  char Template[] = "/tmp/bench-search-XXXXXX";
  if (!::mkdtemp(Template)) return 1;
  const std::string Files = Template;

  std::printf("generating %zu routines ...\n", Count);
  std::fflush(stdout);
  auto Start = Clock::now();
  const TCorpus Corpus = Generate(Files, Count);
  std::printf("  %zu routines, %zu lines (%.1f a routine), %.1f MB (%.2f KB a routine), %zu over 1,000 lines; %.1f s\n",
              Corpus.Routines, Corpus.Lines, double(Corpus.Lines) / Corpus.Routines, Corpus.Bytes / 1e6,
              Corpus.Bytes / 1e3 / Corpus.Routines, Corpus.LongRoutines, Seconds(Clock::now() - Start));
  std::fflush(stdout);
  Start = Clock::now();
  bool Loaded = false;
  testing::TZelvarProcess Server(Zelvar, "bench", "bench-password-1", [&](const std::string& Data) {
    Loaded = Load(Zelvar, Data, Files);
    return Loaded;
  });
  std::filesystem::remove_all(Files);
  if (Server.Port() == 0) {
    std::fprintf(stderr, "bench_search: %s\n", Loaded ? Server.Error().c_str() : "zelvar load failed");
    return 1;
  }
  std::printf("  loaded with zelvar load and served in %.1f s\n", Seconds(Clock::now() - Start));

  connection::TZelvarConnect Connection;
  if (!testing::OpenSession(Connection, Server)) {
    std::fprintf(stderr, "bench_search: no session (not connected or sign-on refused)\n");
    return 1;
  }
  // One untimed search, as the echo below gets its warm-up: the server's pages and routine
  // cache are then as warm as in a user's second search.
  SearchOnce(Connection, RareText, false);

  int Status = 0;
  struct TCase {
    const char* Label;
    std::string Text;
    bool Regex;
    long long Expected;
  };
  const TCase Cases[] = {{"rare string", RareText, false, Corpus.RareLines},
                         {"regular expression", RegexText, true, Corpus.RegexLines}};
  for (const TCase& Case : Cases) {
    std::vector<TRun> Results;
    std::vector<double> Floors;
    for (int Run = 0; Run < Runs; ++Run) {
      Results.push_back(SearchOnce(Connection, Case.Text, Case.Regex));
      Floors.push_back(EchoRoundTrip(160, 20000));
    }
    std::sort(Results.begin(), Results.end(), [](const TRun& A, const TRun& B) { return A.Time < B.Time; });
    std::sort(Floors.begin(), Floors.end());
    const TRun& R = Results[Results.size() / 2];
    const double Echo = Floors[Floors.size() / 2];
    const double Floor = R.Requests * Echo;
    std::printf("search of all types, mask \"*\", %s \"%s\" (median of %d)\n", Case.Label, Case.Text.c_str(), Runs);
    std::printf("  %s\n", R.Last.c_str());
    std::printf("  time %8.3f s   goal <= 10 s: %s (stretch 5 s: %s)\n", R.Time, R.Time <= 10 ? "met" : "missed",
                R.Time <= 5 ? "met" : "missed");
    std::printf("  %lld routines searched, %.0f routines/s, %.1f MB, %.1f MB/s\n", R.Searched, R.Searched / R.Time,
                R.Bytes / 1e6, R.Bytes / 1e6 / R.Time);
    std::printf("  requests %lld, raw loopback echo round trip %.1f us, floor %.3f s\n", R.Requests, Echo * 1e6, Floor);
    std::printf("  ratio to the floor %.2f   goal <= 1.5: %s\n", R.Time / Floor, R.Time / Floor <= 1.5 ? "met" : "missed");
    // The server's own % routines are listed in every namespace, so the walk searches them too.
    if (R.Matching != Case.Expected || R.Searched < static_cast<long long>(Corpus.Routines)) {
      std::fprintf(stderr, "bench_search: expected %lld matching lines in %zu routines, got %lld in %lld\n",
                   Case.Expected, Corpus.Routines, R.Matching, R.Searched);
      Status = 1;
    }
  }
  std::printf("client peak memory %.1f MB (the namespace holds %.1f MB)\n", PeakKilobytes() / 1024.0,
              Corpus.Bytes / 1e6);
  Connection.SetActive(false);
  return Status;
}
