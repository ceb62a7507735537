// zelvar check: parses routine files without storing them and reports every error.
#include <cstdio>

#include "server/engine/Parser.h"
#include "server/engine/Routine.h"
#include "server/engine/Symbols.h"
#include "apps/zelvar/RoutineFiles.h"
#include "apps/zelvar/Verbs.h"

namespace zelvar::app {

int CheckMain(const CommandLine& c) {
  if (c.Args.empty()) {
    std::fprintf(stderr, "zelvar check: no files given\n");
    return 2;
  }
  engine::Symbols symbols;
  int status = 0;
  for (const std::string& path : c.Args) {
    RoutineFile file;
    std::string error;
    if (!ReadRoutineFile(path, file, error)) {
      std::fprintf(stderr, "zelvar check: %s\n", error.c_str());
      status = status ? status : 2;
      continue;
    }
    engine::ParserOptions opt;
    opt.AllowMacros = file.Type != "INT";
    auto rou = engine::Routine::Parse(file.Name, file.Lines, symbols, opt);
    for (const auto& e : rou->Errors()) {
      std::printf("%s.%s(%d) : %s at column %d\n", file.Name.c_str(), file.Type.c_str(), e.Line, e.Message.c_str(),
                  e.Col);
      status = 1;
    }
  }
  return status;
}

}  // namespace zelvar::app
