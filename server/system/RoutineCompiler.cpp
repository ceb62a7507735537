#include "server/system/RoutineCompiler.h"

#include "server/system/MacPreprocessor.h"
#include "server/engine/MError.h"
#include "server/engine/Routine.h"
#include "server/engine/RoutineCache.h"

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
  auto missing = [&] {
    out(id.FullName() + " : routine does not exist\r\n");
    return 1;
  };
  if (id.Type == "INT") {
    auto routine = FRoutines.Get(ns, id.Name);
    if (!routine) return missing();
    return Report(id, *routine, {}, out);
  }
  std::vector<std::string> lines;
  if (!FStore.Read(ns, id, lines)) return missing();
  if (id.Type == "INC") {
    out(id.FullName() + " is an include routine: nothing to compile\r\n");
    return 0;
  }
  // MAC: preprocessed into the INT routine of the same name, which is then checked.
  MacPreprocessor mpp([&](const std::string& name) -> std::optional<std::vector<std::string>> {
    RoutineId inc{name, "INC"};
    if (!RoutineStore::IsValidName(name)) return std::nullopt;
    std::vector<std::string> text;
    if (!FStore.Read(ns, inc, text)) return std::nullopt;
    return text;
  });
  auto result = mpp.Run(lines);
  for (const auto& e : result.Errors) out(Place(id, e.Line) + e.Message + "\r\n");
  int errors = static_cast<int>(result.Errors.size());
  if (errors > 0) {
    out(Summary(id, errors));
    return errors;
  }
  RoutineId target{id.Name, "INT"};
  std::string failure = FStore.Save(ns, target, result.Lines);
  if (!failure.empty()) {
    out(id.FullName() + " : " + failure + "\r\n");
    out(Summary(id, 1));
    return 1;
  }
  auto routine = FRoutines.Get(ns, target.Name);
  if (!routine) return missing();
  return Report(id, *routine, result.SourceLine, out);
}

int RoutineCompiler::Report(const RoutineId& id, const engine::Routine& routine, const std::vector<int>& sourceLine,
                            const Output& out) {
  // Errors of a MAC routine point at its own lines, not at those of the INT made from it.
  RoutineId target{id.Name, "INT"};
  int errors = 0;
  for (const auto& e : routine.Errors()) {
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
