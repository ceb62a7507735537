#pragma once
// A breakpoint: identified by namespace, routine and line; the label and offset are worked out
// from the routine's text when it is set and travel to the server with it.
#include <string>

namespace orvane::debugger {

struct TBreakpoint {
  std::string Database;  // namespace
  std::string Routine;   // routine name without type
  std::string Label;
  long long Offset = 0;  // lines after Label
  long long Line = 0;    // 1-based line in the routine's text

  // The step breakpoint is reused this way: no place at all.
  void Reset() {
    Database.clear();
    Routine.clear();
    Label.clear();
    Offset = -1;
    Line = -1;
  }
};

}  // namespace orvane::debugger
