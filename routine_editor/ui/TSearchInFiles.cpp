/*
 * Runs the search-in-files command. It fills the routine search dialog from saved settings, checks
 * and saves the choices, then hands a request to the routine search, which writes its hits to the
 * search list of the output pane. A progress callback, throttled by RefreshInterval, refreshes the
 * pane. Once ProgressDelay has passed, the callback also shows a modal progress window, and its
 * Stop sets a flag that the search polls through StopRequested.
 */
#include "routine_editor/ui/TSearchInFiles.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "connection/Prompter.h"
#include "connection/TZelvarConnect.h"
#include "connection/ui/Latin1.h"
#include "routine_editor/dialogs/TSettingsStore.h"
#include "routine_editor/ui/TOutputPane.h"
#include "routine_editor/ui/TRoutineSearchDialog.h"
#include "routines/TRoutineSearch.h"

namespace orvane::routine_editor {

using connection::ui::FromQ;
using connection::ui::ToQ;

namespace {

// The search pane as the search writes it. Making the newest entry the selected one scrolls
// the list; with thousands of hits that is done when the window is next painted, not for
// every entry, which shows the same thing.
class TListPane : public routines::TSearchPane {
 public:
  explicit TListPane(QListWidget* List) : FList(List) {}
  bool HasEntries() const override { return FList->count() > 0; }
  // Adding an entry only records that a selection is wanted; Refresh or SelectLast applies it
  // once, however many entries asked for it.
  void AddEntry(const std::string& Entry, bool Select) override {
    FList->addItem(ToQ(Entry));
    if (Select) FSelectPending = true;
  }
  void SelectLast() override {
    FSelectPending = false;
    // An empty list has no row to select; the pending flag is still cleared.
    if (FList->count() == 0) return;
    FList->setCurrentRow(FList->count() - 1);
    FList->scrollToBottom();
  }
  void Refresh() {
    if (FSelectPending) SelectLast();
  }

 private:
  QListWidget* FList;
  bool FSelectPending = false;
};

// The main window's cursor shows the wait for as long as the search runs; the progress
// window keeps the arrow for its Stop button.
class TBusyWindow {
 public:
  // The wait cursor is held for the object's lifetime, so every return from Execute after it is
  // created restores the cursor. Copying is deleted so the cursor is unset only once.
  explicit TBusyWindow(QWidget* Window) : FWindow(Window) {
    if (FWindow) FWindow->setCursor(Qt::WaitCursor);
  }
  ~TBusyWindow() {
    if (FWindow) FWindow->unsetCursor();
  }
  TBusyWindow(const TBusyWindow&) = delete;
  TBusyWindow& operator=(const TBusyWindow&) = delete;

 private:
  QWidget* FWindow;
};

// Splits on LF only and drops empty lines, matching the LF join used when this history is written.
QStringList HistoryLines(const QString& Text) { return Text.split(QLatin1Char('\n'), Qt::SkipEmptyParts); }

}  // namespace

TSearchProgressForm::TSearchProgressForm(QWidget* Parent) : QDialog(Parent) {
  setObjectName(QStringLiteral("SearchProgressForm"));
  setWindowTitle(QStringLiteral("Search in Files"));
  // Application modal: while the window is shown, processing events cannot deliver input to other
  // windows.
  setWindowModality(Qt::ApplicationModal);
  lblRoutine = new QLabel(this);
  lblRoutine->setObjectName(QStringLiteral("lblRoutine"));
  lblRoutine->setTextFormat(Qt::PlainText);
  lblRoutine->setMinimumWidth(320);
  lblCount = new QLabel(this);
  lblCount->setObjectName(QStringLiteral("lblCount"));
  btnStop = new QPushButton(QStringLiteral("&Stop"), this);
  btnStop->setObjectName(QStringLiteral("btnStop"));
  btnStop->setDefault(true);
  QObject::connect(btnStop, &QPushButton::clicked, this, [this] { reject(); });
  auto* Buttons = new QHBoxLayout;
  Buttons->addStretch();
  Buttons->addWidget(btnStop);
  auto* Layout = new QVBoxLayout(this);
  Layout->addWidget(lblRoutine);
  Layout->addWidget(lblCount);
  Layout->addLayout(Buttons);
}

void TSearchProgressForm::Show(const QString& Routine, long long Searched, long long Found) {
  lblRoutine->setText(QStringLiteral("Searching in %1").arg(Routine));
  lblCount->setText(QStringLiteral("%1 routine/s searched, %2 occurrence/s found").arg(Searched).arg(Found));
  if (!isVisible()) show();
}

void TSearchProgressForm::reject() {
  // The window stays until the search has ended: the walk notices the request between two
  // requests to the server.
  FStop = true;
  btnStop->setEnabled(false);
  lblCount->setText(lblCount->text() + QStringLiteral(" - stopping"));
}

void TSearchInFiles::Execute() {
  // Pause lives until Execute returns, covering both the dialog and the whole search.
  routines::TTimerPause Pause(W.Timers);
  TSearchState& State = *W.Search;
  TRoutineSearchDialog Dialog(W.Window);
  // The search history is stored with LF separators; the mask history is stored as text that
  // SetMaskHistory splits itself.
  Dialog.SetSearchHistory(HistoryLines(TSettingsStore::ReadText(QStringLiteral("SearchTextHistory"), QString())));
  Dialog.SetMaskHistory(TSettingsStore::ReadText(QStringLiteral("SearchRoutinesMask"), QString()));
  if (Dialog.cbName->count() > 0) Dialog.cbName->setCurrentIndex(0);
  // If the saved type is not an item, findText gives -1 and no type is current, so the request
  // then carries no types.
  Dialog.cbType->setCurrentIndex(Dialog.cbType->findText(ToQ(State.RoutineType), Qt::MatchExactly | Qt::MatchCaseSensitive));
  Dialog.cbCaseSensitive->setChecked(State.CaseSensitive);
  Dialog.cbWholeWords->setChecked(State.WholeWords);
  Dialog.cbRegularExpression->setChecked(State.RegularExpression);
  // Tests answer through RunDialog; otherwise the command continues only when exec returns
  // Accepted.
  const bool Accepted = RunDialog ? RunDialog(Dialog) : Dialog.exec() == QDialog::Accepted;
  if (!Accepted) return;

  const QString SearchText = Dialog.SearchText();
  if (SearchText.trimmed().isEmpty()) {
    W.Prompter->Error("The search string cannot be blank.", W.Caption ? W.Caption() : std::string());
    return;
  }
  const QString Mask = Dialog.cbName->currentText().trimmed();
  // An empty mask ends the command without a message and without saving any setting.
  if (Mask.isEmpty()) return;

  TSettingsStore::WriteFlag(QStringLiteral("SearchCaseSensitive"), Dialog.cbCaseSensitive->isChecked());
  TSettingsStore::WriteFlag(QStringLiteral("SearchWholeWords"), Dialog.cbWholeWords->isChecked());
  TSettingsStore::WriteFlag(QStringLiteral("SearchRegularExpression"), Dialog.cbRegularExpression->isChecked());
  // Only the first 10 search texts are saved. done has already moved the new text to the top, so
  // it is always among them.
  TSettingsStore::WriteText(QStringLiteral("SearchTextHistory"), Dialog.SearchHistory().mid(0, 10).join(QLatin1Char('\n')));
  TSettingsStore::WriteText(QStringLiteral("SearchRoutinesMask"), Dialog.MaskHistory());
  TSettingsStore::WriteText(QStringLiteral("SearchRoutineType"), Dialog.cbType->currentText());
  State.CaseSensitive = Dialog.cbCaseSensitive->isChecked();
  State.WholeWords = Dialog.cbWholeWords->isChecked();
  State.LastSearchText = FromQ(SearchText);
  State.RegularExpression = Dialog.cbRegularExpression->isChecked();
  State.RoutineType = FromQ(Dialog.cbType->currentText());

  if (W.ShowSearchPage) W.ShowSearchPage();

  routines::TSearchRequest Request;
  Request.Text = FromQ(SearchText);
  Request.Mask = FromQ(Mask);
  // A type text that is no item (an old setting) selects nothing: the header and "Not found.".
  Request.Types = Dialog.cbType->currentIndex() < 0 ? std::vector<std::string>()
                                                    : routines::SearchTypesOf(FromQ(Dialog.cbType->currentText()));
  Request.CaseSensitive = State.CaseSensitive;
  Request.WholeWords = State.WholeWords;
  Request.RegularExpression = State.RegularExpression;

  // Locals are destroyed in reverse order: the search and the progress window go before the pane,
  // and the cursor is restored last.
  TBusyWindow Busy(W.Window);
  TListPane Pane(W.Output->lbSearch);
  TSearchProgressForm Progress(W.Window);
  routines::TRoutineSearch Search(*W.Connection);
  QElapsedTimer Clock;
  Clock.start();
  qint64 LastRefresh = 0;
  Search.OnProgress = [&](const routines::TSearchProgress& P) {
    const qint64 Now = Clock.elapsed();
    // Calls that come less than RefreshInterval after the last refresh do nothing. With the
    // defaults of 50 and 400, a call at 30 ms returns, one at 60 ms only refreshes the pane, and
    // one at 410 ms also shows the progress window.
    if (Now - LastRefresh < RefreshInterval) return;
    LastRefresh = Now;
    Pane.Refresh();
    if (Now < ProgressDelay) return;
    Progress.Show(ToQ(P.Name + "." + P.Type), P.Searched, P.MatchingLines);
    if (OnProgressShown) OnProgressShown(Progress);
    // Only under the modal progress window: input then cannot start another command.
    W.Prompter->ProcessEvents();
  };
  // The search asks this between server requests. It turns true once Stop, Escape or the close box
  // has called reject.
  Search.StopRequested = [&Progress] { return Progress.StopRequested(); };
  routines::SearchInRoutines(Search, Request, Pane);
  Progress.hide();
}

}  // namespace orvane::routine_editor
