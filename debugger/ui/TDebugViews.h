#pragma once
// The debugger's windows inside the main window's MDI area, each at most once: the call stack,
// the system variables, the watch list and the breakpoint list. They render the debugger's
// model (TZelvarDebugger) and send their commands back to it; Render() is called whenever the
// model changed.
#include <QMdiSubWindow>
#include <functional>
#include <string>

class QAction;
class QMenu;
class QTreeWidget;
class QTreeWidgetItem;

namespace orvane::debugger {
class TZelvarDebugger;
}

namespace orvane::debugger::ui {

// Runs a command of a view: the main window shows what it throws (a lost server).
using TCommandGuard = std::function<void(const std::function<void()>&)>;

// A report list in an MDI child: whole rows, read-only, Esc closes the window.
class TDebugListView : public QMdiSubWindow {
  Q_OBJECT

 public:
  TDebugListView(TZelvarDebugger& Debugger, const QString& Caption, const QString& ListName,
                 const QStringList& Columns, const QList<int>& Widths, QWidget* Parent = nullptr);
  virtual void Render() = 0;
  QTreeWidget* List() const { return FList; }
  TCommandGuard Guard;

 protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override;
  void Run(const std::function<void()>& Command);
  QTreeWidgetItem* AddRow(const std::string& A, const std::string& B, const std::string& C = std::string());

  TZelvarDebugger& FDebugger;
  QTreeWidget* FList;
};

class TStackForm : public TDebugListView {
  Q_OBJECT
 public:
  explicit TStackForm(TZelvarDebugger& Debugger, QWidget* Parent = nullptr);
  void Render() override;
  QTreeWidget* lwStack;
};

class TSVNForm : public TDebugListView {
  Q_OBJECT
 public:
  explicit TSVNForm(TZelvarDebugger& Debugger, QWidget* Parent = nullptr);
  void Render() override;
  QTreeWidget* lwSVN;
};

class TWatchesForm : public TDebugListView {
  Q_OBJECT
 public:
  explicit TWatchesForm(TZelvarDebugger& Debugger, QWidget* Parent = nullptr);
  void Render() override;
  void AddClick();
  void EditClick();
  void DeleteClick();
  void DeleteAllClick();
  QTreeWidget* lwWatches;
  QAction *miAdd, *miEdit, *miDelete, *miDeleteAll;
  // The watch dialog; false when cancelled (tests answer it without a window).
  std::function<bool(std::string& Expression, int& Style)> RunEditDialog;
};

class TBreakpointsForm : public TDebugListView {
  Q_OBJECT
 public:
  explicit TBreakpointsForm(TZelvarDebugger& Debugger, QWidget* Parent = nullptr);
  void Render() override;
  void OpenSourceClick();
  void DeleteClick();
  void DeleteAllClick();
  QTreeWidget* lwBreakpoints;
  QAction *miOpenSource, *miDelete, *miDeleteAll;
  // Opens the routine (INT, in Database) and puts the caret at Line.
  std::function<void(const std::string& Database, const std::string& Routine, long long Line)> OnOpenSource;
};

}  // namespace orvane::debugger::ui
