/*
 * Builds the bottom pane as two read-only lists in a stacked widget, compile output at index 0 and
 * search hits at index 1, switched by a tab bar. Both lists share one context menu whose actions
 * act only on the visible page, chosen through VisibleList. The compile list mirrors the
 * TCompileLog it owns: AppendCompileText rebuilds only the rows the log says have changed, and
 * Clear empties both together. GoToLine parses the selected entry with the parser that belongs to
 * the visible page and passes the resulting reference to the OnGoToLine callback, if one is set.
 */
#include "routine_editor/ui/TOutputPane.h"

#include <QApplication>
#include <QClipboard>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QStackedWidget>
#include <QTabBar>
#include <QVBoxLayout>

#include "connection/ui/Latin1.h"
#include "routines/RoutineIdentity.h"

namespace orvane::routine_editor {

using connection::ui::FromQ;
using connection::ui::ToQ;

TOutputPane::TOutputPane(QWidget* Parent) : QWidget(Parent) {
  setObjectName(QStringLiteral("BottomDocPanel"));
  NB = new QStackedWidget(this);
  NB->setObjectName(QStringLiteral("NB"));
  // Both lists get identical behaviour: a double-click and the menu's "Go to Line" both end in
  // GoToLine, which reads the visible list, and the double-clicked list is the visible one.
  auto MakeList = [this](const char* Name) {
    auto* List = new QListWidget(this);
    List->setObjectName(QLatin1String(Name));
    List->setSelectionMode(QAbstractItemView::SingleSelection);
    List->setUniformItemSizes(true);
    List->setContextMenuPolicy(Qt::CustomContextMenu);
    List->setEditTriggers(QAbstractItemView::NoEditTriggers);
    connect(List, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem*) { GoToLine(); });
    connect(List, &QWidget::customContextMenuRequested, this, [this, List](const QPoint& At) {
      // Right-clicking an item selects it first, so "Copy Line" and "Go to Line" act on the row
      // under the pointer; right-clicking blank space keeps the earlier selection.
      if (QListWidgetItem* Item = List->itemAt(At)) List->setCurrentItem(Item);
      pmSearchCompile->popup(List->viewport()->mapToGlobal(At));
    });
    return List;
  };
  lbCompile = MakeList("lbCompile");
  lbSearch = MakeList("lbSearch");
  // The page order must match the tab order: VisibleList, Clear and GoToLine all treat index 1 as
  // the search page and every other index as the compile page.
  NB->addWidget(lbCompile);
  NB->addWidget(lbSearch);
  TabSet1 = new QTabBar(this);
  TabSet1->setObjectName(QStringLiteral("TabSet1"));
  TabSet1->setShape(QTabBar::RoundedSouth);
  TabSet1->addTab(QStringLiteral("Compile"));
  TabSet1->addTab(QStringLiteral("Search"));
  TabSet1->setDrawBase(false);
  connect(TabSet1, &QTabBar::currentChanged, NB, &QStackedWidget::setCurrentIndex);

  pmSearchCompile = new QMenu(this);
  pmSearchCompile->addAction(QStringLiteral("Copy All"), this, &TOutputPane::CopyAll);
  pmSearchCompile->addAction(QStringLiteral("Copy Line"), this, &TOutputPane::CopyLine);
  pmSearchCompile->addSeparator();
  pmSearchCompile->addAction(QStringLiteral("Go to Line"), this, &TOutputPane::GoToLine);
  pmSearchCompile->addSeparator();
  pmSearchCompile->addAction(QStringLiteral("Clear"), this, &TOutputPane::Clear);

  auto* Layout = new QVBoxLayout(this);
  Layout->setContentsMargins(0, 0, 0, 0);
  Layout->setSpacing(0);
  Layout->addWidget(NB, 1);
  Layout->addWidget(TabSet1, 0, Qt::AlignLeft);
}

void TOutputPane::AppendCompileText(const std::string& Text) {
  const std::size_t Kept = FLog.Append(Text);
  const auto& Entries = FLog.Entries();
  lbCompile->setUpdatesEnabled(false);
  while (lbCompile->count() > static_cast<int>(Kept)) delete lbCompile->takeItem(lbCompile->count() - 1);
  // An entry shows at most its first MaxShown bytes: a runaway line must not stall the window
  // (Copy takes the whole text from the log).
  constexpr std::size_t MaxShown = 4096;
  // For example, an entry of 5000 bytes is shown as its first 4096 bytes followed by "...".
  for (std::size_t I = Kept; I < Entries.size(); ++I)
    lbCompile->addItem(Entries[I].size() > MaxShown ? ToQ(Entries[I].substr(0, MaxShown)) + QStringLiteral("...")
                                                    : ToQ(Entries[I]));
  lbCompile->setUpdatesEnabled(true);
  // Selecting and scrolling to the last row keeps the newest output in view.
  if (lbCompile->count() > 0) {
    lbCompile->setCurrentRow(lbCompile->count() - 1);
    lbCompile->scrollToBottom();
  }
}

void TOutputPane::AddSearchLine(const std::string& Line) {
  lbSearch->addItem(ToQ(Line));
  lbSearch->setCurrentRow(lbSearch->count() - 1);
}

void TOutputPane::ShowPage(int Index) {
  TabSet1->setCurrentIndex(Index);
  NB->setCurrentIndex(Index);
}

int TOutputPane::CurrentPage() const { return NB->currentIndex(); }

void TOutputPane::SetListFont(const QFont& Font) {
  lbCompile->setFont(Font);
  lbSearch->setFont(Font);
}

QListWidget* TOutputPane::VisibleList() const { return NB->currentIndex() == 1 ? lbSearch : lbCompile; }

QString TOutputPane::AllText() const {
  QStringList Lines;
  const QListWidget* List = VisibleList();
  for (int I = 0; I < List->count(); ++I) Lines << List->item(I)->text();
  // Rows are joined with '\n' plus one trailing line break; an empty list gives a null string.
  return Lines.isEmpty() ? QString() : Lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

QString TOutputPane::SelectedLine() const {
  const QListWidgetItem* Item = VisibleList()->currentItem();
  // The current item can exist without being selected, so selection is also required; otherwise a
  // null string is returned, which CopyLine tests with isNull.
  return (Item && Item->isSelected()) ? Item->text() : QString();
}

void TOutputPane::ToClipboard(const QString& Text) {
  // Both the 8-bit bytes and the same text as Unicode, so either kind of receiver finds it.
  auto* Data = new QMimeData;
  Data->setText(Text);
  // The clipboard takes ownership of Data, so it is allocated per call and never deleted here.
  Data->setData(QStringLiteral("text/plain;charset=ISO-8859-1"), QByteArray::fromStdString(FromQ(Text)));
  QApplication::clipboard()->setMimeData(Data);
}

void TOutputPane::CopyAll() { ToClipboard(AllText()); }

void TOutputPane::CopyLine() {
  const QString Line = SelectedLine();
  if (!Line.isNull()) ToClipboard(Line);
}

void TOutputPane::Clear() {
  // Only the visible page is cleared. The compile log is cleared together with its list because
  // AppendCompileText counts list rows against the log's entries.
  if (NB->currentIndex() == 1) {
    lbSearch->clear();
  } else {
    lbCompile->clear();
    FLog.Clear();
  }
}

void TOutputPane::GoToLine() {
  const QString Entry = SelectedLine();
  if (Entry.isEmpty()) return;
  const std::string Text = FromQ(Entry);
  const routines::TSourceRef Ref =
      NB->currentIndex() == 1 ? routines::ParseSearchEntry(Text) : routines::ParseCompileEntry(Text);
  // Only a routine name can be looked up; other text is ordinary output.
  if (Ref.Name.empty() || !routines::IsValidRoutineName(Ref.Name)) return;
  // The callback is optional; without one the jump is silently dropped.
  if (OnGoToLine) OnGoToLine(Ref);
}

}  // namespace orvane::routine_editor
