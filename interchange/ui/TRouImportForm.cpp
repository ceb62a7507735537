/*
 * Routine import wizard built on a QStackedWidget with three pages in order. The options page
 * holds the layout choice and a preview of the file's two header lines; the list page holds the
 * routines found in the file; the result page holds the import log. Next moves Options to List
 * through BuildList, and List to Result through RunImport. FFinished and FCancelRequest are shared
 * by the buttons, the close box and the running import. While an import runs, Close, Escape and
 * the close box only set FCancelRequest, which the import reads through its Cancelled callback.
 */
#include "interchange/ui/TRouImportForm.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QResizeEvent>
#include <QScrollBar>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <exception>

#include "connection/Prompter.h"
#include "connection/TZelvarConnect.h"
#include "connection/ui/Latin1.h"
#include "interchange/Transfer.h"

namespace orvane::interchange::ui {

using connection::ui::FromQ;
using connection::ui::ToQ;

namespace {
constexpr int PollIntervalMs = 15;
// FormatNames and FormatChoices label and map rbFormat by index, and the two Overwrite arrays do
// the same for rbOverwrite, so each pair must keep the same order.
const char* const FormatNames[3] = {"ANSI", "MSM", "Cache"};
constexpr TRoutineLayout FormatChoices[3] = {rlANSI, rlMSM, rlCache};
const char* const OverwriteNames[3] = {"Overwrite all", "Don't overwrite", "Ask about each to confirm"};
constexpr TOverwritePolicy OverwriteChoices[3] = {opOverwriteAll, opDontOverwrite, opAsk};

QLineEdit* ReadOnlyField(QWidget* Parent, const char* Name) {
  auto* Field = new QLineEdit(Parent);
  Field->setObjectName(QLatin1String(Name));
  Field->setReadOnly(true);
  return Field;
}
}  // namespace

// ---- TCheckListBox --------------------------------------------------------------------------------

TCheckListBox::TCheckListBox(QWidget* Parent) : QListWidget(Parent) {
  setViewMode(QListView::ListMode);
  setFlow(QListView::TopToBottom);
  // Top-to-bottom flow with wrapping fills one column before starting the next; UpdateGrid sets
  // the column width.
  setWrapping(true);
  setResizeMode(QListView::Adjust);
  setUniformItemSizes(true);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
}

void TCheckListBox::AddItem(const QString& Text, bool Checked) {
  auto* Item = new QListWidgetItem(Text, this);
  Item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
  Item->setCheckState(Checked ? Qt::Checked : Qt::Unchecked);
  UpdateGrid();
}

void TCheckListBox::SetAllChecked(bool Checked) {
  for (int I = 0; I < count(); ++I) item(I)->setCheckState(Checked ? Qt::Checked : Qt::Unchecked);
}

// Index must lie in 0..count()-1.
bool TCheckListBox::Checked(int Index) const { return item(Index)->checkState() == Qt::Checked; }

QStringList TCheckListBox::CheckedItems() const {
  QStringList Result;
  for (int I = 0; I < count(); ++I)
    if (Checked(I)) Result << item(I)->text();
  return Result;
}

void TCheckListBox::resizeEvent(QResizeEvent* Event) {
  QListWidget::resizeEvent(Event);
  UpdateGrid();
}

void TCheckListBox::UpdateGrid() {
  // Row height is the font height plus 4, at least 18. Column width is a third of the viewport, at
  // least 40, so a 300 pixel viewport gives 100 pixel cells in three columns.
  const int Row = qMax(fontMetrics().height() + 4, 18);
  const int Width = qMax(viewport()->width() / 3, 40);
  // setGridSize is called only on a real change, so a resize that keeps the same cell size causes
  // no relayout.
  if (gridSize() != QSize(Width, Row)) setGridSize(QSize(Width, Row));
}

// ---- TRouImportForm -------------------------------------------------------------------------------

TRouImportForm::TRouImportForm(connection::TZelvarConnect& Connection, connection::TPrompter& Prompter,
                               const std::string& FileName, const std::string& MainCaption, QWidget* Parent)
    : QDialog(Parent), FConnection(Connection), FPrompter(Prompter), FFileName(FileName), FMainCaption(MainCaption) {
  setObjectName(QStringLiteral("RouImportForm"));
  setWindowTitle(QStringLiteral("Routine Import"));
  setModal(true);
  Notebook = new QStackedWidget(this);
  Notebook->setObjectName(QStringLiteral("Notebook"));

  // Options
  pgOptions = new QWidget(Notebook);
  pgOptions->setObjectName(QStringLiteral("Options"));
  rgFormat = new QGroupBox(QStringLiteral("Select which routine format is used:"), pgOptions);
  rgFormat->setObjectName(QStringLiteral("rgFormat"));
  auto* FormatGroup = new QButtonGroup(this);
  auto* FormatLayout = new QHBoxLayout(rgFormat);
  for (int I = 0; I < 3; ++I) {
    rbFormat[I] = new QRadioButton(QLatin1String(FormatNames[I]), rgFormat);
    FormatGroup->addButton(rbFormat[I], I);
    FormatLayout->addWidget(rbFormat[I]);
  }
  FormatLayout->addStretch();
  // Checked before the idToggled connection exists, and the handler also requires FShown, so no
  // preview runs before the first show.
  rbFormat[0]->setChecked(true);
  edHeader = ReadOnlyField(pgOptions, "edHeader");
  edInfo = ReadOnlyField(pgOptions, "edInfo");
  auto* OptionsLayout = new QVBoxLayout(pgOptions);
  OptionsLayout->addWidget(rgFormat);
  OptionsLayout->addWidget(new QLabel(QStringLiteral("Routines exported with header:"), pgOptions));
  OptionsLayout->addWidget(edHeader);
  OptionsLayout->addWidget(new QLabel(QStringLiteral("Export information:"), pgOptions));
  OptionsLayout->addWidget(edInfo);
  OptionsLayout->addStretch();

  // List
  pgList = new QWidget(Notebook);
  pgList->setObjectName(QStringLiteral("List"));
  clbRoutines = new TCheckListBox(pgList);
  clbRoutines->setObjectName(QStringLiteral("clbRoutines"));
  rgOverwrite = new QGroupBox(QStringLiteral("If this routine[s] already exists:"), pgList);
  rgOverwrite->setObjectName(QStringLiteral("rgOverwrite"));
  auto* OverwriteGroup = new QButtonGroup(this);
  auto* OverwriteLayout = new QVBoxLayout(rgOverwrite);
  for (int I = 0; I < 3; ++I) {
    rbOverwrite[I] = new QRadioButton(QLatin1String(OverwriteNames[I]), rgOverwrite);
    OverwriteGroup->addButton(rbOverwrite[I], I);
    OverwriteLayout->addWidget(rbOverwrite[I]);
  }
  rbOverwrite[0]->setChecked(true);
  cbCompile = new QCheckBox(QStringLiteral("Compile routine[s] after import"), pgList);
  cbCompile->setObjectName(QStringLiteral("cbCompile"));
  cbCompile->setChecked(true);
  btnCheckAll = new QPushButton(QStringLiteral("Select All"), pgList);
  btnCheckAll->setObjectName(QStringLiteral("btnCheckAll"));
  btnUncheckAll = new QPushButton(QStringLiteral("Unselect All"), pgList);
  btnUncheckAll->setObjectName(QStringLiteral("btnUncheckAll"));
  auto* Checks = new QVBoxLayout;
  Checks->addWidget(btnCheckAll);
  Checks->addWidget(btnUncheckAll);
  Checks->addStretch();
  Checks->addWidget(cbCompile);
  auto* ListBottom = new QHBoxLayout;
  ListBottom->addWidget(rgOverwrite, 1);
  ListBottom->addLayout(Checks);
  auto* ListLayout = new QVBoxLayout(pgList);
  ListLayout->addWidget(new QLabel(QStringLiteral("List of available routines, select what to import:"), pgList));
  ListLayout->addWidget(clbRoutines, 1);
  ListLayout->addLayout(ListBottom);

  // Result
  pgResult = new QWidget(Notebook);
  pgResult->setObjectName(QStringLiteral("Result"));
  mmLog = new QPlainTextEdit(pgResult);
  mmLog->setObjectName(QStringLiteral("mmLog"));
  mmLog->setReadOnly(true);
  mmLog->setLineWrapMode(QPlainTextEdit::NoWrap);
  auto* ResultLayout = new QVBoxLayout(pgResult);
  ResultLayout->addWidget(new QLabel(QStringLiteral("Import result:"), pgResult));
  ResultLayout->addWidget(mmLog, 1);

  // Insertion order fixes the indexes PageIndex reports: 0 is options, 1 is list, 2 is result.
  Notebook->addWidget(pgOptions);
  Notebook->addWidget(pgList);
  Notebook->addWidget(pgResult);

  btnBack = new QPushButton(QStringLiteral("<< Back"), this);
  btnBack->setObjectName(QStringLiteral("btnBack"));
  btnNext = new QPushButton(QStringLiteral("Next >>"), this);
  btnNext->setObjectName(QStringLiteral("btnNext"));
  btnNext->setDefault(true);
  btnClose = new QPushButton(QStringLiteral("&Close"), this);
  btnClose->setObjectName(QStringLiteral("btnClose"));
  btnBack->setEnabled(false);
  auto* Buttons = new QHBoxLayout;
  Buttons->addStretch();
  Buttons->addWidget(btnBack);
  Buttons->addWidget(btnNext);
  Buttons->addSpacing(12);
  Buttons->addWidget(btnClose);
  auto* Layout = new QVBoxLayout(this);
  Layout->addWidget(Notebook, 1);
  Layout->addLayout(Buttons);
  resize(560, 400);

  connect(FormatGroup, &QButtonGroup::idToggled, this, [this](int, bool Checked) {
    if (Checked && FShown) rgFormatClick();
  });
  connect(btnNext, &QPushButton::clicked, this, &TRouImportForm::btnNextClick);
  connect(btnBack, &QPushButton::clicked, this, &TRouImportForm::btnBackClick);
  connect(btnClose, &QPushButton::clicked, this, &TRouImportForm::btnCloseClick);
  connect(btnCheckAll, &QPushButton::clicked, this, &TRouImportForm::btnCheckAllClick);
  connect(btnUncheckAll, &QPushButton::clicked, this, &TRouImportForm::btnUncheckAllClick);
  // Starts the clock PollCancel measures, so the first event pass comes at least PollIntervalMs
  // after construction.
  FLastPoll.start();
}

TRoutineLayout TRouImportForm::Layout() const {
  for (int I = 0; I < 3; ++I)
    if (rbFormat[I]->isChecked()) return FormatChoices[I];
  return rlANSI;
}

void TRouImportForm::SetLayout(TRoutineLayout Layout) {
  for (int I = 0; I < 3; ++I)
    if (FormatChoices[I] == Layout) rbFormat[I]->setChecked(true);
}

int TRouImportForm::PageIndex() const { return Notebook->currentIndex(); }
QString TRouImportForm::LogText() const { return mmLog->toPlainText(); }

void TRouImportForm::showEvent(QShowEvent* Event) {
  QDialog::showEvent(Event);
  // Only the first show runs FormShow; a later show keeps the page and the choices the user left.
  if (FShown) return;
  FShown = true;
  FormShow();
}

void TRouImportForm::FormShow() {
  FCancelRequest = false;
  // FFinished starts true, so Close and the close box close the dialog until an import begins.
  FFinished = true;
  Notebook->setCurrentWidget(pgOptions);
  try {
    const TRoutineFilePreview Preview = PreviewRoutineFile(FFileName);
    // A file without a known tag (a self-loading file, another system's) keeps the choice.
    if (Preview.Detected) SetLayout(*Preview.Detected);
  } catch (const std::exception&) {
    // rgFormatClick shows why the file cannot be read.
  }
  // Needed when the detected layout was already checked or nothing was detected, because then no
  // radio toggles. When SetLayout does toggle, the handler previews once and this call previews
  // again.
  rgFormatClick();
}

void TRouImportForm::rgFormatClick() {
  try {
    // The file is read again on each call, so the preview follows the file as it is now.
    const TRoutineFilePreview Preview = PreviewRoutineFile(FFileName);
    const TRoutineFileInfo Info = RoutineFileInfo(Layout(), Preview.Line1, Preview.Line2);
    edHeader->setText(ToQ(Info.Header));
    edInfo->setText(ToQ(Info.ExportInfo));
  } catch (const std::exception& Error) {
    // On failure the header field is empty and the info field holds the error text.
    edHeader->clear();
    edInfo->setText(ToQ(Error.what()));
  }
  edHeader->setCursorPosition(0);
  edInfo->setCursorPosition(0);
}

void TRouImportForm::btnNextClick() {
  if (Notebook->currentWidget() == pgOptions) {
    BuildList();
  } else if (Notebook->currentWidget() == pgList) {
    RunImport();
  }
}

void TRouImportForm::btnBackClick() {
  // Back works only from the list page. Options has no earlier page, and on Result the button is
  // disabled.
  if (Notebook->currentWidget() != pgList) return;
  Notebook->setCurrentWidget(pgOptions);
  btnBack->setEnabled(false);
}

void TRouImportForm::btnCloseClick() {
  // With no import running, this closes the dialog. During an import it only sets the flag that
  // the import's Cancelled callback returns.
  if (FFinished)
    QDialog::reject();
  else
    FCancelRequest = true;
}

void TRouImportForm::btnCheckAllClick() { clbRoutines->SetAllChecked(true); }
void TRouImportForm::btnUncheckAllClick() { clbRoutines->SetAllChecked(false); }

// Escape and other rejects take the same path, so they cannot close the dialog mid-import.
void TRouImportForm::reject() { btnCloseClick(); }

void TRouImportForm::closeEvent(QCloseEvent* Event) {
  if (FFinished) {
    QDialog::closeEvent(Event);
    return;
  }
  // The window's close box while the import runs asks it to stop, as the button does.
  FCancelRequest = true;
  // Ignoring the event keeps the window open; RunImport sets FFinished once the import has
  // returned.
  Event->ignore();
}

void TRouImportForm::BuildList() {
  TRoutineFileList List;
  {
    connection::THourglass Wait(FPrompter);
    try {
      // A listing failure shows the error and stays on the Options page, so the user can pick
      // another layout and try again.
      List = ListRoutineFile(FFileName, Layout());
    } catch (const std::exception& Error) {
      FPrompter.Error(Error.what(), FMainCaption);
      return;
    }
  }
  Notebook->setCurrentWidget(pgList);
  btnBack->setEnabled(true);
  clbRoutines->clear();
  // Each invalid name gets its own error message. Only valid headers are added, and all of them
  // start checked.
  for (const TRoutineHeader& Header : List.Invalid)
    FPrompter.Error("Routine \"" + Header.Item() + "\" is invalid name.", FMainCaption);
  for (const TRoutineHeader& Header : List.Routines) clbRoutines->AddItem(ToQ(Header.Item()), true);
}

void TRouImportForm::Log(const std::string& Text) {
  QString Line = ToQ(Text);
  // "\r\n" becomes "\n" and trailing newlines are dropped, since appendPlainText starts its own
  // paragraph. For example, "done\r\n" is logged as "done" with no empty line after it.
  Line.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  while (Line.endsWith(QLatin1Char('\n'))) Line.chop(1);
  mmLog->appendPlainText(Line);
  // Scrolls to the last line so the newest message stays in view.
  mmLog->verticalScrollBar()->setValue(mmLog->verticalScrollBar()->maximum());
}

bool TRouImportForm::PollCancel() {
  // Events run at most once per 15 ms. With progress reported every 5 ms, about every third call
  // processes events; the other calls just return the flag.
  if (FLastPoll.elapsed() >= PollIntervalMs) {
    QCoreApplication::processEvents();
    FLastPoll.restart();
  }
  return FCancelRequest;
}

void TRouImportForm::RunImport() {
  btnBack->setEnabled(false);
  btnNext->setEnabled(false);
  FCancelRequest = false;
  FFinished = false;
  btnClose->setText(QStringLiteral("&Cancel"));
  Notebook->setCurrentWidget(pgResult);
  mmLog->clear();
  // Lets the Result page and the Cancel caption paint before the import takes over the event loop.
  QCoreApplication::processEvents();

  TRoutineImportOptions Options;
  Options.Layout = Layout();
  for (const QString& Item : clbRoutines->CheckedItems()) Options.Selected.push_back(FromQ(Item));
  for (int I = 0; I < 3; ++I)
    if (rbOverwrite[I]->isChecked()) Options.Overwrite = OverwriteChoices[I];
  Options.Compile = cbCompile->isChecked();
  Options.AskOverwrite = [this](const std::string& Item) {
    switch (FPrompter.Message("Routine \"" + Item + "\" already exists. Owerwrite?", FMainCaption,
                              connection::TMsgIcon::Question, connection::TMsgButtons::YesNoCancel)) {
      case connection::TMsgResult::Yes: return oaYes;
      case connection::TMsgResult::No: return oaNo;
      // Cancel, and any other result such as closing the message box, becomes oaCancel.
      default: return oaCancel;
    }
  };
  TTransferControl Control;
  // Cancelled may be asked in the middle of a reply: it only reads the flag. Events (the
  // Cancel click, repaints of the log) run between replies, when progress is reported.
  Control.Cancelled = [this] { return FCancelRequest; };
  // The item and count are ignored here; each progress report is only a chance to run events.
  Control.OnProgress = [this](const std::string&, std::size_t) { PollCancel(); };

  try {
    if (Options.Selected.empty()) {
      // Nothing checked: nothing to import or compile (an empty selection means "all" to the
      // library).
      Log("All done.");
    } else {
      ImportRoutines(FConnection, FFileName, Options, [this](const std::string& Text) { Log(Text); }, Control);
    }
  } catch (const std::exception& Error) {
    // The error goes both into the log and into an error message, and the finishing steps below
    // run either way.
    Log(Error.what());
    FPrompter.Error(std::string("Error occured on routine import.\r\n") + Error.what(), FromQ(windowTitle()));
  }
  // Clears any Close click made during the run, then lets Close close the dialog again; Next stays
  // disabled.
  FCancelRequest = false;
  FFinished = true;
  btnClose->setText(QStringLiteral("&Close"));
}

}  // namespace orvane::interchange::ui
