/*
 * Builds the debugger's MDI list windows on one base, TDebugListView. The base owns a
 * single-selection QTreeWidget, closes on Esc and deletes itself when closed. Each form's Render
 * clears its list and rebuilds it from the debugger's Stack, SystemVariables, Watches or
 * Breakpoints, in that data's order. The stack and watch forms then use a row's index as the index
 * into that data. User commands go through Run, which hands them to the Guard callback when one is
 * set. The watch and breakpoint forms put their commands on the list as actions, so each one
 * serves both as a context-menu item and as a shortcut.
 */
#include "debugger/ui/TDebugViews.h"

#include <QAction>
#include <QIcon>
#include <QPixmap>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QTreeWidget>

#include "connection/TZelvarConnect.h"
#include "connection/ui/ActionHint.h"
#include "connection/ui/Latin1.h"
#include "debugger/TZelvarDebugger.h"
#include "debugger/ui/TDebugGlyphs.h"
#include "debugger/ui/TWatchEditForm.h"
#include "routines/RoutineIdentity.h"

namespace orvane::debugger::ui {

using connection::ui::FromQ;
using connection::ui::SetHint;
using connection::ui::ToQ;

namespace {
// Item data role that holds a breakpoint's line, which no column shows.
constexpr int LineRole = Qt::UserRole + 1;

}  // namespace

TDebugListView::TDebugListView(TZelvarDebugger& Debugger, const QString& Caption, const QString& ListName,
                               const QStringList& Columns, const QList<int>& Widths, QWidget* Parent)
    : QMdiSubWindow(Parent), FDebugger(Debugger) {
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(Caption);
  // The execution-point glyph, index 1, serves as the window icon.
  setWindowIcon(QIcon(QPixmap::fromImage(TDebugGlyphs::Gutter(1))));
  FList = new QTreeWidget(this);
  FList->setObjectName(ListName);
  FList->setRootIsDecorated(false);
  FList->setSelectionBehavior(QAbstractItemView::SelectRows);
  FList->setSelectionMode(QAbstractItemView::SingleSelection);
  FList->setEditTriggers(QAbstractItemView::NoEditTriggers);
  FList->setUniformRowHeights(true);
  FList->setHeaderLabels(Columns);
  for (int I = 0; I < Widths.size(); ++I) FList->setColumnWidth(I, Widths[I]);
  FList->installEventFilter(this);
  setWidget(FList);
  int Width = 24;
  for (int W : Widths) Width += W;
  // The window width is the column widths plus 24: for the call stack, 100 + 140 + 250 + 24 = 514.
  resize(Width, 200);
}

bool TDebugListView::eventFilter(QObject* Watched, QEvent* Event) {
  if (Watched == FList && Event->type() == QEvent::KeyPress &&
      static_cast<QKeyEvent*>(Event)->key() == Qt::Key_Escape) {
    close();
    // Esc is consumed here so the list does not handle it as well.
    return true;
  }
  return QMdiSubWindow::eventFilter(Watched, Event);
}

void TDebugListView::Run(const std::function<void()>& Command) {
  // Guard receives the command and is responsible for running it; without a Guard the command runs
  // directly.
  if (Guard)
    Guard(Command);
  else
    Command();
}

QTreeWidgetItem* TDebugListView::AddRow(const std::string& A, const std::string& B, const std::string& C) {
  auto* Row = new QTreeWidgetItem(FList, QStringList{ToQ(A), ToQ(B), ToQ(C)});
  return Row;
}

// ---- Call stack -------------------------------------------------------------------------------

TStackForm::TStackForm(TZelvarDebugger& Debugger, QWidget* Parent)
    : TDebugListView(Debugger, QStringLiteral("Call Stack"), QStringLiteral("lwStack"),
                     {QStringLiteral("Context"), QStringLiteral("Place"), QStringLiteral("M Code")}, {100, 140, 250},
                     Parent) {
  setObjectName(QStringLiteral("StackForm"));
  lwStack = FList;
  connect(lwStack, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* Item, int) {
    const int Row = lwStack->indexOfTopLevelItem(Item);
    // The clicked row's index is passed as the frame number, which holds because Render adds rows
    // in Stack order.
    Run([this, Row] { FDebugger.OpenStackFrame(Row); });
  });
  Render();
}

void TStackForm::Render() {
  lwStack->clear();
  for (const TStackFrame& F : FDebugger.Stack) AddRow(F.Context, F.Place, F.Code);
}

// ---- System variables -------------------------------------------------------------------------

TSVNForm::TSVNForm(TZelvarDebugger& Debugger, QWidget* Parent)
    : TDebugListView(Debugger, QStringLiteral("System Variables"), QStringLiteral("lwSVN"),
                     {QStringLiteral("Name"), QStringLiteral("Value")}, {150, 300}, Parent) {
  setObjectName(QStringLiteral("SVNForm"));
  lwSVN = FList;
  Render();
}

void TSVNForm::Render() {
  // The selection is remembered by name, because the rows are rebuilt and their positions can
  // change.
  const QString Selected = lwSVN->currentItem() ? lwSVN->currentItem()->text(0) : QString();
  lwSVN->clear();
  for (const auto& [Name, Value] : FDebugger.SystemVariables) {
    QTreeWidgetItem* Row = AddRow(Name, Value);
    // The selection stays where it was across refreshes.
    if (!Selected.isEmpty() && Row->text(0) == Selected) lwSVN->setCurrentItem(Row);
  }
}

// ---- Watches ----------------------------------------------------------------------------------

TWatchesForm::TWatchesForm(TZelvarDebugger& Debugger, QWidget* Parent)
    : TDebugListView(Debugger, QStringLiteral("Watch List"), QStringLiteral("lwWatches"),
                     {QStringLiteral("Expression"), QStringLiteral("Value")}, {150, 250}, Parent) {
  setObjectName(QStringLiteral("WatchesForm"));
  lwWatches = FList;
  auto Make = [this](const char* Caption, const char* Hint, const QKeySequence& Keys) {
    auto* Item = new QAction(QLatin1String(Caption), this);
    SetHint(Item, Hint);
    Item->setShortcut(Keys);
    // The shortcut fires only while the list or one of its children has focus, so Insert and
    // Delete elsewhere are not taken.
    Item->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    lwWatches->addAction(Item);
    return Item;
  };
  miAdd = Make("&Add...", "Add| Add new watch as a MUMPS expression", QKeySequence(Qt::Key_Insert));
  miEdit = Make("Edit...", "Edit| Edit watch expression and display style", {});
  miDelete = Make("Delete...", "Delete| Delete selected watch", QKeySequence(Qt::Key_Delete));
  miDeleteAll = Make("Delete All...", "Delete All| Delete all defined watches", {});
  lwWatches->setContextMenuPolicy(Qt::ActionsContextMenu);
  connect(miAdd, &QAction::triggered, this, [this] { Run([this] { AddClick(); }); });
  connect(miEdit, &QAction::triggered, this, [this] { Run([this] { EditClick(); }); });
  connect(miDelete, &QAction::triggered, this, [this] { Run([this] { DeleteClick(); }); });
  connect(miDeleteAll, &QAction::triggered, this, [this] { Run([this] { DeleteAllClick(); }); });
  connect(lwWatches, &QTreeWidget::itemDoubleClicked, this, [this] { Run([this] { EditClick(); }); });
  // The default edit dialog returns false on cancel, leaving Expression and Style as they came in.
  // Being a member callback, it can be replaced.
  RunEditDialog = [this](std::string& Expression, int& Style) {
    TWatchEditForm Dialog(this);
    Dialog.SetWatch(ToQ(Expression), Style);
    if (Dialog.exec() != QDialog::Accepted) return false;
    Expression = FromQ(Dialog.edtExpression->text());
    Style = Dialog.Style();
    return true;
  };
  Render();
}

void TWatchesForm::Render() {
  // The selection is kept by position: if row 2 was selected and the first watch is removed, row 2
  // then shows the next watch. A position past the new end selects nothing.
  const int Current = lwWatches->currentIndex().row();
  lwWatches->clear();
  for (const auto& W : FDebugger.Watches) AddRow(W->Expression, W->ShownValue(FDebugger));
  if (Current >= 0 && Current < lwWatches->topLevelItemCount())
    lwWatches->setCurrentItem(lwWatches->topLevelItem(Current));
}

void TWatchesForm::AddClick() {
  std::string Expression;
  int Style = wsAsIs;
  if (!RunEditDialog(Expression, Style)) return;
  // A new expression is trimmed before it is stored; the style is cast back from the dialog's int.
  FDebugger.AddWatch(routines::Trim(Expression), static_cast<TWatchStyle>(Style));
  lwWatches->setCurrentItem(lwWatches->topLevelItem(lwWatches->topLevelItemCount() - 1));
}

void TWatchesForm::EditClick() {
  const int Row = lwWatches->currentItem() ? lwWatches->indexOfTopLevelItem(lwWatches->currentItem()) : -1;
  // The row is checked against Watches as well as the list, since it is used as an index into that
  // vector.
  if (Row < 0 || Row >= static_cast<int>(FDebugger.Watches.size())) return;
  const TWatch& W = *FDebugger.Watches[static_cast<std::size_t>(Row)];
  std::string Expression = W.Expression;
  int Style = W.Style;
  if (!RunEditDialog(Expression, Style)) return;
  FDebugger.EditWatch(static_cast<std::size_t>(Row), Expression, static_cast<TWatchStyle>(Style));
}

void TWatchesForm::DeleteClick() {
  const int Row = lwWatches->currentItem() ? lwWatches->indexOfTopLevelItem(lwWatches->currentItem()) : -1;
  if (Row < 0) return;
  // Any answer other than Yes leaves the watch in place.
  if (FDebugger.Prompter().Question("Remove this watch?", FromQ(windowTitle())) != connection::TMsgResult::Yes)
    return;
  FDebugger.DeleteWatch(static_cast<std::size_t>(Row));
}

void TWatchesForm::DeleteAllClick() {
  // An empty list asks nothing.
  if (lwWatches->topLevelItemCount() == 0) return;
  if (FDebugger.Prompter().Question("Remove all this watches?", FromQ(windowTitle())) !=
      connection::TMsgResult::Yes)
    return;
  FDebugger.DeleteAllWatches();
}

// ---- Breakpoints ------------------------------------------------------------------------------

TBreakpointsForm::TBreakpointsForm(TZelvarDebugger& Debugger, QWidget* Parent)
    : TDebugListView(Debugger, QStringLiteral("Breakpoint List"), QStringLiteral("lwBreakpoints"),
                     {QStringLiteral("Label"), QStringLiteral("Routine"), QStringLiteral("Database")}, {100, 100, 100},
                     Parent) {
  setObjectName(QStringLiteral("BreakpointsForm"));
  lwBreakpoints = FList;
  auto Make = [this](const char* Caption, const char* Hint, const QKeySequence& Keys) {
    auto* Item = new QAction(QLatin1String(Caption), this);
    SetHint(Item, Hint);
    Item->setShortcut(Keys);
    Item->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    lwBreakpoints->addAction(Item);
    return Item;
  };
  miOpenSource =
      Make("Open Source at Label", "Open Source| Goto source location of breakpoint", QKeySequence());
  QFont Bold = miOpenSource->font();
  Bold.setBold(true);
  miOpenSource->setFont(Bold);  // the default item
  miDelete = Make("Delete", "Delete| Delete selected breakpoint", QKeySequence(Qt::Key_Delete));
  miDeleteAll = Make("Delete All", "Delete All| Delete all defined breakpoints", {});
  lwBreakpoints->setContextMenuPolicy(Qt::ActionsContextMenu);
  connect(miOpenSource, &QAction::triggered, this, [this] { Run([this] { OpenSourceClick(); }); });
  connect(miDelete, &QAction::triggered, this, [this] { Run([this] { DeleteClick(); }); });
  connect(miDeleteAll, &QAction::triggered, this, [this] { Run([this] { DeleteAllClick(); }); });
  connect(lwBreakpoints, &QTreeWidget::itemDoubleClicked, this, [this] { Run([this] { OpenSourceClick(); }); });
  Render();
}

void TBreakpointsForm::Render() {
  lwBreakpoints->clear();
  for (const auto& B : FDebugger.Breakpoints) {
    // The first column reads label plus offset, for example "Start+3".
    QTreeWidgetItem* Row = AddRow(B->Label + "+" + std::to_string(B->Offset), B->Routine, B->Database);
    Row->setData(0, LineRole, QVariant::fromValue<qlonglong>(B->Line));
  }
}

void TBreakpointsForm::OpenSourceClick() {
  QTreeWidgetItem* Row = lwBreakpoints->currentItem();
  if (!Row || !OnOpenSource) return;
  // Column 2 holds the database and column 1 the routine; the line comes from LineRole.
  OnOpenSource(FromQ(Row->text(2)), FromQ(Row->text(1)), Row->data(0, LineRole).toLongLong());
}

void TBreakpointsForm::DeleteClick() {
  QTreeWidgetItem* Row = lwBreakpoints->currentItem();
  // Works only on a cntZelvar connection; toggling an existing breakpoint removes it.
  if (!Row || FDebugger.Connection().ConnectType() != connection::cntZelvar) return;
  FDebugger.ToggleBreakpoint(FromQ(Row->text(2)), FromQ(Row->text(1)), Row->data(0, LineRole).toLongLong());
}

void TBreakpointsForm::DeleteAllClick() {
  if (FDebugger.Connection().ConnectType() != connection::cntZelvar) return;
  struct TRowKey {
    std::string Database, Routine;
    long long Line;
  };
  // The keys are copied out of the rows before any toggle, then toggled from the last row to the
  // first. The list is cleared at the end.
  std::vector<TRowKey> Rows;
  for (int I = 0; I < lwBreakpoints->topLevelItemCount(); ++I) {
    QTreeWidgetItem* Row = lwBreakpoints->topLevelItem(I);
    Rows.push_back({FromQ(Row->text(2)), FromQ(Row->text(1)), Row->data(0, LineRole).toLongLong()});
  }
  for (auto It = Rows.rbegin(); It != Rows.rend(); ++It) FDebugger.ToggleBreakpoint(It->Database, It->Routine, It->Line);
  lwBreakpoints->clear();
}

}  // namespace orvane::debugger::ui
