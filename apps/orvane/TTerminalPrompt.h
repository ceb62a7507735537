#pragma once
// Questions asked on the controlling terminal (not stdin/stdout, which may be pipes).
#include <optional>
#include <string>

namespace orvane::cli {

class TTerminalPrompt {
 public:
  // The line the user types after Prompt, without its line end; nullopt when there is no
  // terminal to ask on. With Echo false the typed text is not shown.
  static std::optional<std::string> Ask(const std::string& Prompt, bool Echo);
};

}  // namespace orvane::cli
