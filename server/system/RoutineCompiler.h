#pragma once
// Compiles stored routines and reports like a compiler: one line per problem in the form
// "NAME.TYPE(LINE) : message", then a summary. INT text is checked by the engine's parser;
// MAC text is preprocessed (includes from the INC routines of the namespace) into the INT
// routine of the same name, which is then checked, its errors pointing at the MAC lines.
// INC routines are include texts and have nothing to compile.
#include <functional>
#include <string>
#include <string_view>

#include "RoutineStore.h"

namespace zelvar::engine {
class Symbols;
}

namespace zelvar::system {

class RoutineCompiler {
 public:
  using Output = std::function<void(std::string_view text)>;

  RoutineCompiler(RoutineStore& store, engine::Symbols& symbols) : FStore(store), FSymbols(symbols) {}

  // The number of errors found (0: compiled). A missing routine is one error.
  int Compile(std::string_view ns, const RoutineId& id, const Output& out);

 private:
  RoutineStore& FStore;
  engine::Symbols& FSymbols;
};

}  // namespace zelvar::system
