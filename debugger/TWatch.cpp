/*
 * Evaluates a watch expression with the routine-change timer paused. It sends one evaluate
 * request, then reads the server's error text, and the value only when there is no error. The
 * value is rendered per Style. Ending the session is left until after the pause so the restored
 * timer state stays right. ShownValue chooses the column text from the debugger's state.
 */
#include "debugger/TWatch.h"

#include "connection/TZelvarConnect.h"
#include "debugger/DebugText.h"
#include "debugger/TZelvarDebugger.h"
#include "global_editor/Geutils.h"

namespace orvane::debugger {

void TWatch::Evaluate(TZelvarDebugger& Debugger) {
  bool Lost = false;
  {
    routines::TTimerPause Pause{Debugger.CheckUpdate};
    connection::TZelvarConnect& C = Debugger.Connection();
    const std::string Reply = C.Read(EvaluateRequest(Debugger.ProcessId, Expression));
    Value.clear();
    // Only a "0" reply leads to reading dbgerr and dbg. Any other reply marks the watch not
    // accessible, and "1" also counts as the process being gone.
    if (Reply == "0") {
      Error = C.Read("dbgerr");
      if (Error.empty()) Value = C.Read("dbg");
    } else {
      Error = NotAccessibleWatchText;
      Lost = Reply == "1";
    }
  }
  if (Lost) {
    // After the pause: the end of the session turns the routine-change check back on.
    Debugger.WatchLostProcess();
    return;
  }
  if (!Error.empty()) return;
  // Rendering is done once here, so Value already holds display text, and ShownValue returns it as
  // is.
  if (Style == wsAsString) Value = global_editor::ViewAsText(Value);
  if (Style == wsAsList) Value = global_editor::ViewAsList(Value);
}

std::string TWatch::ShownValue(const TZelvarDebugger& Debugger) const {
  if (Debugger.State != dsStopped) return NotAccessibleWatchText;
  return Error.empty() ? Value : Error;
}

}  // namespace orvane::debugger
