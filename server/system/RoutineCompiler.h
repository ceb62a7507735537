#pragma once
// Compiles stored routines and reports like a compiler: one line per problem in the form
// "NAME.TYPE(LINE) : message", then a summary. INT text is checked by the engine's parser;
// MAC text is preprocessed (includes from the INC routines of the namespace) into the INT
// routine of the same name, which is then checked, its errors pointing at the MAC lines.
// INC routines are include texts and have nothing to compile.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "server/system/RoutineStore.h"

namespace zelvar::engine {
class Routine;
class RoutineCache;
}  // namespace zelvar::engine

namespace zelvar::system {

class RoutineCompiler {
 public:
  using Output = std::function<void(std::string_view text)>;

  // The INT text is parsed through the engine's routine cache: what a compile parsed is what
  // the next call of the routine runs, and compiling an unchanged routine parses nothing.
  RoutineCompiler(RoutineStore& store, engine::RoutineCache& routines) : FStore(store), FRoutines(routines) {}

  // The number of errors found (0: compiled). A missing routine is one error.
  int Compile(std::string_view ns, const RoutineId& id, const Output& out);

 private:
  int Report(const RoutineId& id, const engine::Routine& routine, const std::vector<int>& sourceLine,
             const Output& out);

  RoutineStore& FStore;
  engine::RoutineCache& FRoutines;
};

}  // namespace zelvar::system
