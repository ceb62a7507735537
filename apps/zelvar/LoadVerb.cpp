// zelvar load: stores routine source files in the routine directories of a namespace.
#include <cstdio>

#include "engine/MError.h"
#include "engine/Parser.h"
#include "engine/Routine.h"
#include "engine/RoutineCache.h"
#include "engine/Symbols.h"
#include "storage/Database.h"
#include "zelvar/DataDir.h"
#include "zelvar/RoutineFiles.h"
#include "zelvar/Verbs.h"

namespace zelvar::app {

int LoadMain(const CommandLine& c) {
  if (c.Args.empty()) {
    std::fprintf(stderr, "zelvar load: no files given\n");
    return 2;
  }
  std::string error;
  auto db = OpenDataDir(c.DataDir.empty() ? DefaultDataDir() : c.DataDir, error);
  if (!db) {
    std::fprintf(stderr, "zelvar load: %s\n", error.c_str());
    return 2;
  }
  if (!db->HasNamespace(c.Namespace)) {
    std::fprintf(stderr, "zelvar load: no namespace %s\n", c.Namespace.c_str());
    return 2;
  }
  int status = 0;
  engine::Symbols symbols;
  for (const std::string& path : c.Args) {
    RoutineFile file;
    if (!ReadRoutineFile(path, file, error)) {
      std::fprintf(stderr, "zelvar load: %s\n", error.c_str());
      status = 1;
      continue;
    }
    // % routines live in %SYS, where every namespace finds them.
    std::string ns = engine::RoutineCache::HomeNamespace(c.Namespace, file.Name);
    storage::Namespace* space = db->GetNamespace(ns);
    if (!space) {
      std::fprintf(stderr, "zelvar load: no namespace %s\n", ns.c_str());
      status = 1;
      continue;
    }
    try {
      engine::RoutineCache::WriteLines(*space, file.Global, file.Name, file.Lines);
    } catch (const MError& e) {
      std::fprintf(stderr, "zelvar load: %s: %s\n", path.c_str(), e.what());
      status = 1;
      continue;
    }
    std::printf("%s.%s loaded into %s (%zu lines)\n", file.Name.c_str(), file.Type.c_str(), ns.c_str(),
                file.Lines.size());
    // Stored all the same, but say what will not run.
    engine::ParserOptions opt;
    opt.AllowMacros = file.Type != "INT";
    auto rou = engine::Routine::Parse(file.Name, file.Lines, symbols, opt);
    for (const auto& e : rou->Errors())
      std::fprintf(stderr, "%s.%s(%d) : %s at column %d\n", file.Name.c_str(), file.Type.c_str(), e.Line,
                   e.Message.c_str(), e.Col);
  }
  return status;
}

}  // namespace zelvar::app
