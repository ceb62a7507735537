// zelvar load: stores routine source files in the routine directories of a namespace.
//
// A code base is tens of thousands of files: they are read, parsed and encoded as the store
// keys them on every core while this thread stores them, many routines to one store
// transaction, in a store opened for a bulk load (StoreOptions::BulkLoad). Each routine is still
// all or nothing: a file that cannot be read is reported and stores nothing, and a
// transaction that fails is retried routine by routine, so one bad routine costs only
// itself. The report is printed in the order the files were given, each routine's line
// once it is stored.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "server/engine/MError.h"
#include "server/engine/Parser.h"
#include "server/engine/Routine.h"
#include "server/engine/RoutineCache.h"
#include "server/engine/Symbols.h"
#include "server/storage/Database.h"
#include "apps/zelvar/DataDir.h"
#include "apps/zelvar/RoutineFiles.h"
#include "apps/zelvar/Verbs.h"

namespace zelvar::app {

namespace {

// Bytes of routine text collected before one transaction stores them.
constexpr std::size_t kBatchBytes = std::size_t{4} << 20;
// Files read ahead of the store at most: bounds the memory a huge load holds.
constexpr std::size_t kReadAhead = 4096;

// One file as the readers hand it to the store: its nodes ready to be written.
struct Prepared {
  std::string Path;
  std::string Name;
  std::string Type;
  storage::SubtreeWrite Write;
  std::size_t Lines = 0;
  std::string Error;   // the file could not be read: the message
  std::string Report;  // what the parser says about the text (stderr)
  std::size_t Bytes = 0;
};

// Takes the file's lines (the parse keeps their text).
std::string ParseReport(RoutineFile& file, engine::Symbols& symbols) {
  // Stored all the same, but say what will not run.
  engine::ParserOptions opt;
  opt.AllowMacros = file.Type != "INT";
  auto rou = engine::Routine::Parse(file.Name, std::move(file.Lines), symbols, opt);
  std::string report;
  for (const auto& e : rou->Errors())
    report += file.Name + "." + file.Type + "(" + std::to_string(e.Line) + ") : " + e.Message + " at column " +
              std::to_string(e.Col) + "\n";
  return report;
}

// Reads and parses files[i] for increasing i on a few threads; Take(i) waits for file i.
class Readers {
 public:
  explicit Readers(const std::vector<std::string>& paths) : FPaths(paths), FSlots(paths.size()) {
    unsigned n = std::max(1u, std::thread::hardware_concurrency());
    n = static_cast<unsigned>(std::min<std::size_t>(n, paths.size()));
    for (unsigned t = 0; t < n; ++t) FThreads.emplace_back([this] { Work(); });
  }
  ~Readers() {
    {
      std::lock_guard l(FMutex);
      FStop = true;
    }
    FChanged.notify_all();
    for (auto& t : FThreads) t.join();
  }
  Prepared Take(std::size_t i) {
    std::unique_lock l(FMutex);
    FChanged.wait(l, [&] { return FSlots[i].has_value(); });
    Prepared p = std::move(*FSlots[i]);
    FSlots[i].reset();
    FTaken = i + 1;
    l.unlock();
    FChanged.notify_all();
    return p;
  }

 private:
  void Work() {
    // Names interned by one thread's parses only; the parse trees are dropped at once.
    engine::Symbols symbols;
    for (;;) {
      std::size_t i;
      {
        std::unique_lock l(FMutex);
        FChanged.wait(l, [&] { return FStop || FNext >= FPaths.size() || FNext < FTaken + kReadAhead; });
        if (FStop || FNext >= FPaths.size()) return;
        i = FNext++;
      }
      Prepared p;
      p.Path = FPaths[i];
      RoutineFile file;
      if (ReadRoutineFile(p.Path, file, p.Error)) {
        for (const auto& line : file.Lines) p.Bytes += line.size() + 1;
        p.Write = engine::RoutineCache::LinesWrite(file.Global, file.Name, file.Lines);
        p.Lines = file.Lines.size();
        try {
          p.Report = ParseReport(file, symbols);
        } catch (const std::exception& e) {
          p.Report = file.Name + "." + file.Type + " : cannot be parsed: " + e.what() + "\n";
        }
        p.Name = std::move(file.Name);
        p.Type = std::move(file.Type);
      }
      {
        std::lock_guard l(FMutex);
        FSlots[i] = std::move(p);
      }
      FChanged.notify_all();
    }
  }

  const std::vector<std::string>& FPaths;
  std::vector<std::optional<Prepared>> FSlots;
  std::mutex FMutex;
  std::condition_variable FChanged;
  std::size_t FNext = 0;   // the next file a reader takes
  std::size_t FTaken = 0;  // files the store has taken
  bool FStop = false;
  std::vector<std::thread> FThreads;
};

// Routines waiting for their transaction, and the report lines that follow it.
class Store {
 public:
  Store(storage::Database& db, std::string ns) : FDb(db), FNamespace(std::move(ns)) {}

  // Takes the routine (or the read error) of p in its turn.
  void Add(Prepared p) {
    if (!p.Error.empty()) {
      FPending.push_back({std::move(p), "", false, {}});
      return;
    }
    // % routines live in %SYS, where every namespace finds them.
    std::string home = engine::RoutineCache::HomeNamespace(FNamespace, p.Name);
    FBytes += p.Bytes;
    FPending.push_back({std::move(p), std::move(home), true, {}});
    if (FBytes >= kBatchBytes) Flush();
  }

  // Stores what is pending and prints its report; the exit status so far.
  int Flush() {
    // One transaction per home namespace; a failed one is retried one routine at a time.
    std::map<std::string, std::vector<Item*>> homes;
    for (Item& item : FPending) {
      if (!item.Store) continue;
      if (!FDb.GetNamespace(item.Home)) {
        item.Failure = "no namespace " + item.Home;
        continue;
      }
      homes[item.Home].push_back(&item);
    }
    for (auto& [home, items] : homes) {
      storage::Namespace* space = FDb.GetNamespace(home);
      std::vector<storage::SubtreeWrite> writes;
      writes.reserve(items.size());
      for (Item* item : items) writes.push_back(std::move(item->P.Write));
      try {
        space->ReplaceSubtrees(writes);
      } catch (const MError&) {
        for (std::size_t i = 0; i < items.size(); ++i) {
          try {
            space->ReplaceSubtrees(std::span<const storage::SubtreeWrite>(&writes[i], 1));
          } catch (const MError& e) {
            items[i]->Failure = e.what();
          }
        }
      }
    }
    for (Item& item : FPending) Report(item);
    std::fflush(stdout);
    FPending.clear();
    FBytes = 0;
    return FStatus;
  }

 private:
  struct Item {
    Prepared P;
    std::string Home;
    bool Store = false;
    std::string Failure;
  };

  void Report(const Item& item) {
    const Prepared& p = item.P;
    // Both streams may go to one terminal or file: each line in its turn.
    if (!p.Error.empty() || !item.Failure.empty()) std::fflush(stdout);
    if (!p.Error.empty()) {
      std::fprintf(stderr, "zelvar load: %s\n", p.Error.c_str());
      FStatus = 1;
      return;
    }
    if (!item.Failure.empty()) {
      std::fprintf(stderr, "zelvar load: %s: %s\n", p.Path.c_str(), item.Failure.c_str());
      FStatus = 1;
      return;
    }
    std::printf("%s.%s loaded into %s (%zu lines)\n", p.Name.c_str(), p.Type.c_str(), item.Home.c_str(), p.Lines);
    if (!p.Report.empty()) {
      std::fflush(stdout);
      std::fputs(p.Report.c_str(), stderr);
    }
  }

  storage::Database& FDb;
  std::string FNamespace;
  std::vector<Item> FPending;
  std::size_t FBytes = 0;
  int FStatus = 0;
};

}  // namespace

int LoadMain(const CommandLine& c) {
  if (c.Args.empty()) {
    std::fprintf(stderr, "zelvar load: no files given\n");
    return 2;
  }
  storage::StoreOptions options;
  options.BulkLoad = true;
  auto db = OpenForNamespace(c, "load", options);
  if (!db) return 2;
  Store store(*db, c.Namespace);
  {
    Readers readers(c.Args);
    for (std::size_t i = 0; i < c.Args.size(); ++i) store.Add(readers.Take(i));
  }
  int status = store.Flush();
  // Success is reported only once everything stored is on the disk.
  try {
    db->Sync();
  } catch (const MError& e) {
    std::fprintf(stderr, "zelvar load: the store could not be written to the disk: %s\n", e.what());
    return 1;
  }
  return status;
}

}  // namespace zelvar::app
