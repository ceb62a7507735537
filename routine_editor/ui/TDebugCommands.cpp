/*
 * Connects the main window to the debugger. It owns the debugger and feeds it the store's timers,
 * the caption and a repaint on breakpoint changes. It builds the Debug menu and its toolbar
 * buttons, and IdleUpdate enables them according to the debugger state. Each document editor gets
 * a gutter plugin and a value hint; the debug views are created when first opened and kept as MDI
 * subwindows. Menu commands and callbacks run through FMain.Guard, and attaching uses stored
 * dialog settings and can start the console program in a terminal.
 */
#include "routine_editor/ui/TDebugCommands.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QFileInfo>
#include <QLineEdit>
#include <QMdiArea>
#include <QMenu>
#include <QProcess>
#include <QStandardPaths>
#include <QToolBar>
#include <QTreeWidget>

#include "connection/TZelvarConnect.h"
#include "connection/ui/ActionHint.h"
#include "connection/ui/Latin1.h"
#include "debugger/TZelvarDebugger.h"
#include "debugger/ui/TAttachForm.h"
#include "debugger/ui/TAttachWaitForm.h"
#include "debugger/ui/TDebugGlyphs.h"
#include "debugger/ui/TDebugSupportPlugin.h"
#include "debugger/ui/TDebugViews.h"
#include "debugger/ui/TValueHint.h"
#include "debugger/ui/TWatchEditForm.h"
#include "routine_editor/dialogs/TSettingsStore.h"
#include "routine_editor/ui/TChildForm.h"
#include "routine_editor/ui/TMainForm.h"
#include "routine_editor/ui/TRoutineEditor.h"
#include "routines/RoutineIdentity.h"
#include "routines/TRoutineStore.h"

namespace orvane::routine_editor {

using connection::ui::FromQ;
using connection::ui::SetHint;
using connection::ui::ToQ;
using debugger::dsDetached;
using debugger::dsRunning;
using debugger::dsStopped;
namespace dui = debugger::ui;

TDebugCommands::TDebugCommands(TMainForm& Main) : QObject(&Main), FMain(Main) {
  FDebugger = std::make_unique<debugger::TZelvarDebugger>(Main.Store(), Main);
  FDebugger->Host = this;
  // The store's timers are the update check and the debugger poll, in that order.
  FDebugger->CheckUpdate = Main.Store().Timers.at(0);
  FDebugger->DebugWait = Main.Store().Timers.at(1);
  // The caption is read from the main window on every call, so it follows later changes.
  FDebugger->Caption = [this] { return FMain.Caption(); };
  // A breakpoint change repaints only the gutter of that routine's INT window in that database.
  FDebugger->OnBreakpointChange = [this](debugger::TZelvarDebugger&, const std::string& Database, long long,
                                         const std::string& Routine) { RepaintRoutine(Database, Routine); };
  // Each DebugWait tick polls the debugger through Guard.
  connect(Main.DebugWait, &QTimer::timeout, this, [this] { FMain.Guard([this] { FDebugger->PollTick(); }); });
}

TDebugCommands::~TDebugCommands() {
  // Views never opened are still null, and deleting null does nothing.
  for (QWidget* View : std::initializer_list<QWidget*>{StackForm, SVNForm, WatchesForm, BreakpointsForm}) delete View;
}

void TDebugCommands::CreateMenu(QMenu* Menu, QToolBar* ToolBar) {
  miDebug = Menu;
  SetHint(Menu->menuAction(), "Debug| Run, stop, step debugged process.");
  // Every item starts disabled and runs its body through FMain.Guard; IdleUpdate enables items
  // later.
  auto Make = [this, Menu](const char* Name, const char* Caption, const char* Hint, const QKeySequence& Keys,
                           std::function<void()> Body) {
    QAction* Item = Menu->addAction(QLatin1String(Caption));
    Item->setObjectName(QLatin1String(Name));
    Item->setShortcut(Keys);
    SetHint(Item, Hint);
    Item->setEnabled(false);
    connect(Item, &QAction::triggered, this, [this, Body = std::move(Body)] { FMain.Guard(Body); });
    return Item;
  };
  // The lambdas keep a reference to the debugger, which lives as long as this object owns it.
  auto& D = *FDebugger;
  miRunAttach = Make("miRunAttach", "Attach to Process...", "Attach| Select what process to debug", {}, [&D] { D.Attach(); });
  Menu->addSeparator();
  miRunRun = Make("miRunRun", "&Run", "Run| Run debugged process", QKeySequence(Qt::Key_F9), [&D] { D.Run(); });
  miPause = Make("miPause", "Pause", "Pause| Pause debugged process at current execution point", {}, [&D] { D.Pause(); });
  miReset = Make("miReset", "Reset", "Reset| Halts debugged process and detach", QKeySequence(Qt::CTRL | Qt::Key_F2),
                 [&D] { D.Reset(); });
  miDetach = Make("miDetach", "Detach", "Detach| Detach from debugged process and continue execution without debugger",
                  {}, [&D] { D.Detach(); });
  Menu->addSeparator();
  miToggleBreakpoint = Make("miToggleBreakpoint", "Toggle Breakpoint",
                            "Breakpoint| Set or remove debugger break point in the source code",
                            QKeySequence(Qt::Key_F5), [this] { miToggleBreakpointClick(); });
  miViewBreakpoints = Make("miViewBreakpoints", "View Breakpoints...", "View Breakpoints| View currently defined breakpoints",
                           QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_B), [this] { miViewBreakpointsClick(); });
  miViewStack = Make("miViewStack", "View Stack...", "View Stack| View stack of debugged process",
                     QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_S), [&D] { D.ViewStack(); });
  miViewSVN = Make("miViewSVN", "View System Variables...", "View SVN| View process system variables",
                   QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_V), [this] { miViewSVNClick(); });
  miViewWatches = Make("miViewWatches", "View Watches...", "View Watches| View currently defined watches",
                       QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_W), [this] { miViewWatchesClick(); });
  miAddWatch = Make("miAddWatch", "Add Watch...", "Add Watch| Add new watch as a MUMPS expression",
                    QKeySequence(Qt::CTRL | Qt::Key_F5), [this] { miAddWatchClick(); });
  Menu->addSeparator();
  miStepOver = Make("miStepOver", "Step Over", "Step Over| Step debugged process over stack level",
                    QKeySequence(Qt::Key_F8), [&D] { D.StepOver(); });
  miStepInto = Make("miStepInto", "Step Into", "Step Into| Step debugged process into stack level",
                    QKeySequence(Qt::Key_F7), [&D] { D.StepInto(); });
  miRuntoCursor = Make("miRuntoCursor", "Run to Cursor", "Run to Cursor| Run debugged process until current location reached",
                       QKeySequence(Qt::Key_F4), [this] { miRuntoCursorClick(); });

  // A toolbar button only triggers its menu item, so the work runs once, through the item's Guard;
  // the button's own enabled state is set in IdleUpdate.
  auto Button = [this, ToolBar](const char* Name, const char* Icon, const char* Hint, QAction* Same) {
    QAction* B = ToolBar->addAction(dui::TDebugGlyphs::Tool(QLatin1String(Icon)), QLatin1String(Name));
    B->setObjectName(QLatin1String(Name));
    SetHint(B, Hint);
    B->setVisible(false);
    B->setEnabled(false);
    connect(B, &QAction::triggered, Same, &QAction::trigger);
    return B;
  };
  DebugBevel = ToolBar->addSeparator();
  DebugBevel->setVisible(false);
  sbRun = Button("sbRun", "run", "Run (F9)| Continue process to run", miRunRun);
  sbPause = Button("sbPause", "pause", "Pause| Pause debugged process at current execution point", miPause);
  sbF8 = Button("sbF8", "stepover", "Step Over (F8)| Step debugged process over stack level", miStepOver);
  sbF7 = Button("sbF7", "stepinto", "Step Into (F7)| Step debugged process into stack level", miStepInto);
  // Menu and buttons start hidden until the main window shows them.
  SetMenuShown(false);
}

void TDebugCommands::SetMenuShown(bool Shown) {
  FShown = Shown;
  // FShown is kept even before CreateMenu, so a later IdleUpdate still sees it.
  if (!miDebug) return;
  miDebug->menuAction()->setVisible(Shown);
  miDebug->menuAction()->setEnabled(Shown);
  for (QAction* A : {DebugBevel, sbRun, sbPause, sbF8, sbF7}) A->setVisible(Shown);
  IdleUpdate();
}

void TDebugCommands::IdleUpdate() {
  if (!miDebug) return;
  const auto State = FDebugger->State;
  const bool On = FShown;
  // Detached enables only Attach. Running enables Pause, Reset and Detach. Stopped enables Run,
  // the steps, Run to Cursor, Reset and Detach. When the menu is hidden, every item is disabled.
  miRunAttach->setEnabled(On && State == dsDetached);
  miReset->setEnabled(On && State != dsDetached);
  miDetach->setEnabled(On && State != dsDetached);
  for (QAction* A : {sbRun, miRunRun, sbF8, miStepOver, sbF7, miStepInto, miRuntoCursor})
    A->setEnabled(On && State == dsStopped);
  sbPause->setEnabled(On && State == dsRunning);
  miPause->setEnabled(On && State == dsRunning);
  // The views and breakpoints are what makes the shown menu usable at all.
  miToggleBreakpoint->setEnabled(On && FMain.ActiveChild() != nullptr);
  for (QAction* A : {miViewBreakpoints, miViewStack, miViewSVN, miViewWatches, miAddWatch}) A->setEnabled(On);
}

// ---- Documents --------------------------------------------------------------------------------

void TDebugCommands::AttachDocument(TChildForm* Child) {
  TRoutineEditor* Editor = Child->SynEdit();
  // The plugin and the hint are Qt children of the editor, so they go with it; PluginOf finds the
  // plugin again from there.
  auto* Plugin = new dui::TDebugSupportPlugin(Editor);
  Plugin->Flags = [this, Child](long long Line) {
    // Only INT routines get gutter flags; other types show none.
    if (!routines::SameText(Child->RoutineType, "INT")) return 0;
    return FDebugger->LineFlags(Child->RoutineNamespace, Child->RoutineName, Line);
  };
  Plugin->OnGutterClick = [this, Child](long long Line) {
    FMain.Guard([&] { FDebugger->ToggleBreakpointInDocument(*Child, Line); });
  };
  auto* Hint = new dui::TValueHint(Editor);
  // Hints are offered only while the process is stopped and the window holds a named routine.
  Hint->Active = [this, Child] { return FDebugger->State == dsStopped && !Child->RoutineName.empty(); };
  Hint->Evaluate = [this](const std::string& Expression, std::string& Value) {
    bool Found = false;
    // Found stays false unless EvaluateHint runs and returns true.
    FMain.Guard([&] { Found = FDebugger->EvaluateHint(Expression, Value); });
    return Found;
  };
}

dui::TDebugSupportPlugin* TDebugCommands::PluginOf(TChildForm* Child) const {
  // The plugin is looked up among the editor's direct children; a window without one gives null.
  return Child->SynEdit()->findChild<dui::TDebugSupportPlugin*>(QString(), Qt::FindDirectChildrenOnly);
}

void TDebugCommands::RepaintEditors() {
  for (TChildForm* Child : FMain.Children())
    if (auto* Plugin = PluginOf(Child)) Plugin->Refresh();
}

void TDebugCommands::RepaintRoutine(const std::string& Database, const std::string& Routine) {
  // Only an open INT window of that routine in that database is repainted.
  routines::TRoutineDocument* Found = FMain.Store().FindRoutineWindow(FMain, Routine, "INT", Database);
  if (auto* Child = dynamic_cast<TChildForm*>(Found))
    if (auto* Plugin = PluginOf(Child)) Plugin->Refresh();
}

void TDebugCommands::FocusDocument(routines::TRoutineDocument* Document) {
  auto* Child = dynamic_cast<TChildForm*>(Document);
  if (!Child) return;
  // Focus moves later, when the ToFocus timer fires; documents that are not child windows are
  // ignored.
  FMain.FFocusTarget = Child;
  FMain.ToFocus->start();
}

void TDebugCommands::FlashIfInactive() {
  // A duration of 0 keeps the alert until the main window is activated.
  if (!FMain.isActiveWindow()) QApplication::alert(&FMain, 0);
}

void TDebugCommands::BringToFrontIfHidden() {
  // A visible, unminimised window is left as it is.
  if (FMain.isVisible() && !FMain.isMinimized()) return;
  if (FMain.isMinimized()) FMain.showNormal();
  FMain.show();
  FMain.raise();
  FMain.activateWindow();
}

void TDebugCommands::DetachSession() {
  // Nothing to do when not attached.
  if (FDebugger->State == dsDetached) return;
  try {
    FDebugger->Detach();
  } catch (const std::exception&) {
    // The server is gone; there is nothing left to detach from.
  }
}

// ---- Views ------------------------------------------------------------------------------------

void TDebugCommands::AddView(QWidget* View) {
  // Views are assumed to be MDI subwindows. List views get the main window's Guard so their
  // commands share its error handling.
  auto* Sub = static_cast<QMdiSubWindow*>(View);
  if (auto* List = qobject_cast<dui::TDebugListView*>(Sub))
    List->Guard = [this](const std::function<void()>& Command) { FMain.Guard(Command); };
  FMain.MdiArea()->addSubWindow(Sub);
  Sub->show();
}

void TDebugCommands::Show(QWidget* View) {
  auto* Sub = static_cast<QMdiSubWindow*>(View);
  if (Sub->isMinimized()) Sub->showNormal();
  Sub->show();
  FMain.MdiArea()->setActiveSubWindow(Sub);
  Sub->raise();
  // For list views the list itself takes the keyboard focus.
  if (auto* List = qobject_cast<dui::TDebugListView*>(Sub)) List->List()->setFocus();
}

void TDebugCommands::CreateStackView() {
  StackForm = new dui::TStackForm(*FDebugger);
  AddView(StackForm);
}

void TDebugCommands::ShowStackView() {
  if (StackForm) Show(StackForm);
}

void TDebugCommands::StackChanged() {
  if (StackForm) StackForm->Render();
}
void TDebugCommands::SystemVariablesChanged() {
  if (SVNForm) SVNForm->Render();
}
void TDebugCommands::WatchesChanged() {
  if (WatchesForm) WatchesForm->Render();
}
void TDebugCommands::BreakpointsChanged() {
  if (BreakpointsForm) BreakpointsForm->Render();
}

// The breakpoints view is created once. Opening a source opens its INT routine with the store's
// timers paused and puts the line a third of the way down the screen.
void TDebugCommands::miViewBreakpointsClick() {
  if (!BreakpointsForm) {
    BreakpointsForm = new dui::TBreakpointsForm(*FDebugger);
    BreakpointsForm->OnOpenSource = [this](const std::string& Database, const std::string& Routine, long long Line) {
      routines::TTimerPause Pause(FMain.Store().Timers);
      routines::TRoutineDocument* Found = FMain.Store().OpenRoutine(FMain, Routine, "INT", Database);
      auto* Child = dynamic_cast<TChildForm*>(Found);
      if (!Child) return;
      TRoutineEditor* Editor = Child->SynEdit();
      Editor->GoToLine(Line, false);
      const long Visible = Editor->SendScintilla(QsciScintillaBase::SCI_LINESONSCREEN);
      Editor->SendScintilla(QsciScintillaBase::SCI_SETFIRSTVISIBLELINE,
                            static_cast<unsigned long>(std::max<long long>(0, Line - Visible / 3 + 1)));
      FocusDocument(Child);
    };
    AddView(BreakpointsForm);
  }
  Show(BreakpointsForm);
}

void TDebugCommands::miViewSVNClick() {
  if (!SVNForm) {
    SVNForm = new dui::TSVNForm(*FDebugger);
    AddView(SVNForm);
    // The system variables are fetched once, when the view is first created.
    FDebugger->RefreshSystemVariables();
  }
  Show(SVNForm);
}

void TDebugCommands::miViewWatchesClick() {
  if (!WatchesForm) {
    WatchesForm = new dui::TWatchesForm(*FDebugger);
    AddView(WatchesForm);
  }
  Show(WatchesForm);
}

void TDebugCommands::miAddWatchClick() {
  // The watch is the trimmed editor selection, shown as a string. With no selection the dialog
  // asks, and an empty or cancelled answer adds nothing.
  std::string Expression;
  int Style = debugger::wsAsString;
  if (TChildForm* Child = FMain.ActiveChild()) Expression = routines::Trim(Child->SynEdit()->SelectedBytes());
  if (Expression.empty()) {
    dui::TWatchEditForm Dialog(&FMain);
    if (Dialog.exec() != QDialog::Accepted) return;
    Expression = routines::Trim(FromQ(Dialog.edtExpression->text()));
    Style = Dialog.Style();
    if (Expression.empty()) return;
  }
  // The watches view is opened first, so the new watch appears in it.
  miViewWatchesClick();
  FDebugger->AddWatch(Expression, static_cast<debugger::TWatchStyle>(Style));
}

void TDebugCommands::miToggleBreakpointClick() {
  TChildForm* Child = FMain.ActiveChild();
  if (!Child) return;
  FDebugger->MenuToggleBreakpoint(Child, Child->SynEdit()->CaretLine());
}

void TDebugCommands::miRuntoCursorClick() {
  TChildForm* Child = FMain.ActiveChild();
  // Run to Cursor needs a window holding a named routine.
  if (!Child || Child->RoutineName.empty()) return;
  FDebugger->RunToCursor(Child, Child->SynEdit()->CaretLine());
}

// ---- Attach -----------------------------------------------------------------------------------

bool TDebugCommands::RunAttachDialog(debugger::TAttachChoice& Choice) {
  dui::TAttachSettings Settings;
  // Each setting falls back to its default, and the settings are written back only when the dialog
  // is accepted.
  Settings.RunConsoleOption = TSettingsStore::ReadText(QStringLiteral("RunConsoleOption"), Settings.RunConsoleOption);
  Settings.RunJobOption = TSettingsStore::ReadText(QStringLiteral("RunJobOption"), Settings.RunJobOption);
  Settings.AttachType = TSettingsStore::ReadInteger(QStringLiteral("AttachType"), 0);
  dui::TAttachForm Form(&FMain);
  if (!Form.RunDialog(*FDebugger, Settings, Choice)) return false;
  TSettingsStore::WriteText(QStringLiteral("RunConsoleOption"), Settings.RunConsoleOption);
  TSettingsStore::WriteText(QStringLiteral("RunJobOption"), Settings.RunJobOption);
  TSettingsStore::WriteInteger(QStringLiteral("AttachType"), Settings.AttachType);
  return true;
}

long long TDebugCommands::RunWaitDialog() {
  dui::TAttachWaitForm Wait(*FDebugger, &FMain);
  // Errors from the wait form are reported through the debugger's prompter.
  Wait.OnError = [this](const std::string& Text) { FDebugger->Prompter().ShowException(Text); };
  Wait.exec();
  // The process id is whatever the wait form set by the time it closed.
  return Wait.ProcessId;
}

void TDebugCommands::StartConsole(const std::string& Parameters) {
  // The console program beside the editor, else the one on PATH.
  QString Program = QCoreApplication::applicationDirPath() + QStringLiteral("/zelvar");
  if (!QFileInfo(Program).isExecutable()) Program = QStandardPaths::findExecutable(QStringLiteral("zelvar"));
  // With no program found, the bare name is left for QProcess to look up when it starts.
  if (Program.isEmpty()) Program = QStringLiteral("zelvar");
  // The user's options are split as a shell would split them but run by no shell.
  const QStringList Arguments = QProcess::splitCommand(ToQ(Parameters));
  // The job's terminal is its principal device: give it a terminal window when there is one.
  for (const char* Terminal : {"x-terminal-emulator", "xterm"}) {
    const QString Found = QStandardPaths::findExecutable(QLatin1String(Terminal));
    // A terminal is tried only when it is installed and DISPLAY is set.
    if (Found.isEmpty() || qEnvironmentVariableIsEmpty("DISPLAY")) continue;
    // The terminal runs the program with its arguments through -e; the first terminal that starts
    // ends the search.
    if (QProcess::startDetached(Found, QStringList{QStringLiteral("-e"), Program} + Arguments)) return;
  }
  // Without a terminal the program starts detached on its own, and a failure to start is not
  // reported.
  QProcess::startDetached(Program, Arguments);
}

}  // namespace orvane::routine_editor
