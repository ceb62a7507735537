#include "RoutineCompiler.h"

#include "MacPreprocessor.h"
#include "engine/MError.h"
#include "engine/Routine.h"

namespace zelvar::system {

namespace {

std::string Place(const RoutineId& id, int line) {
  return id.FullName() + "(" + std::to_string(line) + ") : ";
}

std::string Summary(const RoutineId& id, int errors) {
  if (errors == 0) return "Compiled " + id.FullName() + "\r\n";
  return id.FullName() + ": " + std::to_string(errors) + (errors == 1 ? " error" : " errors") +
         "\r\n";
}

}  // namespace

int RoutineCompiler::Compile(std::string_view ns, const RoutineId& id, const Output& out) {
  out("Compiling routine " + id.FullName() + "\r\n");
  std::vector<std::string> lines;
  if (!FStore.Read(ns, id, lines)) {
    out(id.FullName() + " : routine does not exist\r\n");
    return 1;
  }
  if (id.Type == "INC") {
    out(id.FullName() + " is an include routine: nothing to compile\r\n");
    return 0;
  }
  int errors = 0;
  std::vector<int> sourceLine;
  RoutineId target = id;
  if (id.Type == "MAC") {
    MacPreprocessor mpp([&](const std::string& name) -> std::optional<std::vector<std::string>> {
      RoutineId inc{name, "INC"};
      if (!RoutineStore::IsValidName(name)) return std::nullopt;
      std::vector<std::string> text;
      if (!FStore.Read(ns, inc, text)) return std::nullopt;
      return text;
    });
    auto result = mpp.Run(lines);
    for (const auto& e : result.Errors) out(Place(id, e.Line) + e.Message + "\r\n");
    errors += static_cast<int>(result.Errors.size());
    if (errors > 0) {
      out(Summary(id, errors));
      return errors;
    }
    target.Type = "INT";
    std::string failure = FStore.Save(ns, target, result.Lines);
    if (!failure.empty()) {
      out(id.FullName() + " : " + failure + "\r\n");
      out(Summary(id, 1));
      return 1;
    }
    lines = std::move(result.Lines);
    sourceLine = std::move(result.SourceLine);
  }
  auto routine = engine::Routine::Parse(target.Name, lines, FSymbols);
  for (const auto& e : routine->Errors()) {
    int line = e.Line;
    const RoutineId* where = &target;
    if (!sourceLine.empty() && line >= 1 && line <= static_cast<int>(sourceLine.size())) {
      line = sourceLine[static_cast<std::size_t>(line - 1)];
      where = &id;
    }
    out(Place(*where, line) + e.Message + " (column " + std::to_string(e.Col) + ")\r\n");
    ++errors;
  }
  out(Summary(id, errors));
  return errors;
}

}  // namespace zelvar::system
