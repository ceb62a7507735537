// bench_parse: the parse half of `zelvar load` on one thread, for profiling the parser
// (perf stat -e instructions:u, callgrind) without the store and the threads around it.
//
//   bench_parse [--routines N] [--rounds R]
//
// N routines (default 3,000) of the load benchmark's corpus are generated and read once;
// each round parses all of them as the load does (MAC and INC with macros allowed) and
// counts the parse errors. Prints the best round's time and its lines a second.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/corpus/RoutineCorpus.h"
#include "server/engine/Routine.h"
#include "server/engine/Symbols.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

struct TSource {
  std::string Name;
  bool Macros = false;
  std::vector<std::string> Lines;
};

}  // namespace

int main(int argc, char* argv[]) {
  std::size_t Count = 3000;
  int Rounds = 3;
  for (int I = 1; I + 1 < argc; I += 2) {
    const std::string Key = argv[I];
    if (Key == "--routines") Count = std::max<long>(1, std::atol(argv[I + 1]));
    else if (Key == "--rounds") Rounds = std::max(1, std::atoi(argv[I + 1]));
  }
  char Template[] = "/tmp/bench-parse-XXXXXX";
  if (!::mkdtemp(Template)) return 1;
  const std::string Dir = Template;
  const bench_corpus::TCorpus Corpus = bench_corpus::Generate(Dir, Count);
  std::vector<TSource> All;
  for (const auto& Entry : fs::directory_iterator(Dir)) {
    TSource S;
    S.Name = Entry.path().stem().string();
    S.Macros = Entry.path().extension() != ".int";
    std::ifstream In(Entry.path(), std::ios::binary);
    std::string Line;
    while (std::getline(In, Line)) S.Lines.push_back(Line);
    All.push_back(std::move(S));
  }
  fs::remove_all(Dir);

  zelvar::engine::Symbols Symbols;
  double Best = 1e30;
  std::size_t Errors = 0;
  for (int Round = 0; Round < Rounds; ++Round) {
    Errors = 0;
    const auto Start = Clock::now();
    for (const TSource& S : All) {
      zelvar::engine::ParserOptions Options;
      Options.AllowMacros = S.Macros;
      auto Rou = zelvar::engine::Routine::Parse(S.Name, S.Lines, Symbols, Options);
      Errors += Rou->Errors().size();
    }
    Best = std::min(Best, std::chrono::duration<double>(Clock::now() - Start).count());
  }
  std::printf("parsed %zu routines, %zu lines, %zu errors: best of %d %.3f s, %.0f lines/s\n", Count, Corpus.Lines,
              Errors, Rounds, Best, Corpus.Lines / Best);
  return 0;
}
