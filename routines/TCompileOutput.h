#pragma once
// The compile pane as the routine operations write to it.
#include <string>

namespace orvane::routines {

class TCompileOutput {
 public:
  virtual ~TCompileOutput() = default;
  // Shows the output pane on its compile page.
  virtual void ShowCompilePage() = 0;
  // Appends text (server output or the program's own lines) to the compile pane.
  virtual void AppendCompileText(const std::string& Text) = 0;
  virtual bool CompileTextEmpty() const = 0;
};

}  // namespace orvane::routines
