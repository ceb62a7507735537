#pragma once
// The routine editor's side of the debugger: the Debug menu and its tool buttons with their
// idle enabling, the debugger's windows in the MDI area, the marks and the value hint of each
// routine editor, and the dialogs of attaching. The debugger itself (debugger/) does the work;
// this is its wiring into the main window, which it serves as TDebuggerHost.
#include <QObject>
#include <QPointer>
#include <memory>
#include <string>

#include "debugger/TDebuggerHost.h"

class QAction;
class QMenu;
class QToolBar;

namespace orvane::debugger {
class TZelvarDebugger;
namespace ui {
class TStackForm;
class TSVNForm;
class TWatchesForm;
class TBreakpointsForm;
class TDebugSupportPlugin;
}  // namespace ui
}  // namespace orvane::debugger

namespace orvane::routine_editor {

class TMainForm;
class TChildForm;

class TDebugCommands : public QObject, public debugger::TDebuggerHost {
  Q_OBJECT

 public:
  explicit TDebugCommands(TMainForm& Main);
  ~TDebugCommands() override;

  debugger::TZelvarDebugger& Debugger() { return *FDebugger; }

  // Fills the Debug menu and appends the four buttons to the tool bar (hidden until shown).
  void CreateMenu(QMenu* Menu, QToolBar* ToolBar);
  // Shows or hides the Debug menu and its buttons.
  void SetMenuShown(bool Shown);
  bool MenuShown() const { return FShown; }
  // Enables the Debug items by the debugger's state.
  void IdleUpdate();
  // The debugger's marks, gutter click and value hint for a new document window.
  void AttachDocument(TChildForm* Child);
  debugger::ui::TDebugSupportPlugin* PluginOf(TChildForm* Child) const;
  // The program ends or changes its connection: a debugged process runs on without the debugger.
  void DetachSession();

  // ---- Commands ------------------------------------------------------------------------------
  void miToggleBreakpointClick();
  void miViewBreakpointsClick();
  void miViewSVNClick();
  void miViewWatchesClick();
  void miAddWatchClick();
  void miRuntoCursorClick();

  QAction *miRunAttach, *miRunRun, *miPause, *miReset, *miDetach, *miToggleBreakpoint, *miViewBreakpoints,
      *miViewStack, *miViewSVN, *miViewWatches, *miAddWatch, *miStepOver, *miStepInto, *miRuntoCursor;
  QAction *sbRun, *sbPause, *sbF8, *sbF7, *DebugBevel = nullptr;
  QMenu* miDebug = nullptr;
  QPointer<debugger::ui::TStackForm> StackForm;
  QPointer<debugger::ui::TSVNForm> SVNForm;
  QPointer<debugger::ui::TWatchesForm> WatchesForm;
  QPointer<debugger::ui::TBreakpointsForm> BreakpointsForm;

  // ---- TDebuggerHost ---------------------------------------------------------------------------
  bool HasStackView() override { return !StackForm.isNull(); }
  void CreateStackView() override;
  void ShowStackView() override;
  bool HasSystemVariablesView() override { return !SVNForm.isNull(); }
  bool HasWatchesView() override { return !WatchesForm.isNull(); }
  bool HasBreakpointsView() override { return !BreakpointsForm.isNull(); }
  void StackChanged() override;
  void SystemVariablesChanged() override;
  void WatchesChanged() override;
  void BreakpointsChanged() override;
  void RepaintEditors() override;
  void FocusDocument(routines::TRoutineDocument* Document) override;
  void FlashIfInactive() override;
  void BringToFrontIfHidden() override;
  bool RunAttachDialog(debugger::TAttachChoice& Choice) override;
  long long RunWaitDialog() override;
  void StartConsole(const std::string& Parameters) override;

 private:
  void Show(QWidget* View);
  void AddView(QWidget* View);
  void RepaintRoutine(const std::string& Database, const std::string& Routine);

  TMainForm& FMain;
  std::unique_ptr<debugger::TZelvarDebugger> FDebugger;
  bool FShown = false;
};

}  // namespace orvane::routine_editor
