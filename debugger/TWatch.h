#pragma once
// A watch: an M expression evaluated in the stopped process, its last value (rendered in the
// chosen style) or the error the server reported instead.
#include <cstdint>
#include <string>

namespace orvane::debugger {

class TZelvarDebugger;

// The order matters: it is the order of the style buttons.
enum TWatchStyle : std::uint8_t { wsAsIs = 0, wsAsString = 1, wsAsList = 2 };

inline constexpr const char* NotAccessibleWatchText = "Process is not accessible.";

struct TWatch {
  std::string Expression;
  std::string Value;  // already rendered in Style
  std::string Error;  // empty while the value is valid
  TWatchStyle Style = wsAsString;

  // Asks the debugged process for the expression's value. A process that is gone ends the
  // session, silently.
  void Evaluate(TZelvarDebugger& Debugger);
  // The text of the watch's value column for the debugger's state.
  std::string ShownValue(const TZelvarDebugger& Debugger) const;
};

}  // namespace orvane::debugger
