#pragma once
// What the debugger needs of the main window: its views (each at most once, created on demand),
// the repaint of the routine editors, the focus of an editor, the attention of the user, and
// the attach dialogs. The routine editor's main window implements it with its real windows;
// tests with a plain fake.
#include <string>

namespace orvane::routines {
class TRoutineDocument;
}

namespace orvane::debugger {

// The choice of the attach dialog.
// The order matters: it is the order of the dialog's buttons and the stored "AttachType".
enum TAttachType { atProcess = 0, atNextJob = 1, atConsole = 2, atJob = 3 };

struct TAttachChoice {
  TAttachType Choice = atProcess;
  std::string Options;      // console options or job argument
  long long ProcessId = 0;  // atProcess
};

class TDebuggerHost {
 public:
  virtual ~TDebuggerHost() = default;

  // ---- Views: they show the debugger's model; the *Changed calls re-render it ------------------
  virtual bool HasStackView() = 0;
  virtual void CreateStackView() = 0;  // creates it without filling it
  virtual void ShowStackView() = 0;    // shows it, brings it to the front and focuses it
  virtual bool HasSystemVariablesView() = 0;
  virtual bool HasWatchesView() = 0;
  virtual bool HasBreakpointsView() = 0;
  virtual void StackChanged() = 0;
  virtual void SystemVariablesChanged() = 0;
  virtual void WatchesChanged() = 0;
  virtual void BreakpointsChanged() = 0;

  // ---- Editors and the main window ---------------------------------------------------------------
  // Repaints every routine editor (execution line, breakpoint marks, read-only state).
  virtual void RepaintEditors() = 0;
  // Gives Document's editor the keyboard focus once the current command is over.
  virtual void FocusDocument(routines::TRoutineDocument* Document) = 0;
  // Draws the user's attention when the program is not the active one.
  virtual void FlashIfInactive() = 0;
  // Brings the main window to the front when it is not visible.
  virtual void BringToFrontIfHidden() = 0;

  // ---- Attach ----------------------------------------------------------------------------------
  // The attach dialog; false when cancelled.
  virtual bool RunAttachDialog(TAttachChoice& Choice) = 0;
  // The wait dialog: the attached process id, 0 when cancelled.
  virtual long long RunWaitDialog() = 0;
  // Starts the server's console program with Parameters (" -nspace NS " and the user's options).
  virtual void StartConsole(const std::string& Parameters) = 0;
};

}  // namespace orvane::debugger
