#pragma once
// Reading the routine and line an output-pane entry names, for the jump to the source line.
#include <string>
#include <string_view>

namespace orvane::routines {

struct TSourceRef {
  std::string Name;  // empty when the entry names no routine
  std::string Type;
  long long Line = 0;
};

// Compiler lines "NAME.TYPE(LINE) : message"; "NAME.TYPE" alone gives line 0.
TSourceRef ParseCompileEntry(std::string_view Entry);
// Search results "File NAME.TYPE, line N: text"; separator and summary lines name nothing.
TSourceRef ParseSearchEntry(std::string_view Entry);

}  // namespace orvane::routines
