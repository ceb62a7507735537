#include "global_editor/ui/TForm1.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFontDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QSignalBlocker>
#include <QSplitter>
#include <QStyle>
#include <QTabWidget>
#include <QTextDocument>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>

#include "connection/ui/HelpFile.h"
#include "connection/ui/Latin1.h"
#include "global_editor/Geutils.h"
#include "global_editor/ui/TDataOptionsForm.h"
#include "global_editor/ui/TDropDownComboBox.h"
#include "global_editor/ui/TGESettings.h"
#include "global_editor/ui/TQtGETree.h"

#ifndef ORVANE_VERSION
#define ORVANE_VERSION "0.1"
#endif

namespace orvane::global_editor::ui {

using connection::ui::FromQ;
using connection::ui::IsBytes;
using connection::ui::ToQ;

namespace {

constexpr int TopPanelHeight = 40;
constexpr int BottomPanelHeight = 103;

QToolButton* SpeedButton(QWidget* Parent, QStyle::StandardPixmap Icon, const QString& Hint) {
  auto* Button = new QToolButton(Parent);
  Button->setAutoRaise(true);
  Button->setIcon(Parent->style()->standardIcon(Icon));
  Button->setToolTip(Hint);
  Button->setFocusPolicy(Qt::NoFocus);
  return Button;
}

// The memo's text as typed: toPlainText would turn a no-break space (the byte 160) into a
// space.
QString MemoText(const QPlainTextEdit* Memo) {
  QString Text = Memo->document()->toRawText();
  Text.replace(QChar::ParagraphSeparator, QChar('\n'));
  Text.replace(QChar::LineSeparator, QChar('\n'));
  return Text;
}

QPlainTextEdit* Memo(QWidget* Parent) {
  auto* Edit = new QPlainTextEdit(Parent);
  Edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  Edit->setWordWrapMode(QTextOption::WrapAnywhere);
  return Edit;
}

}  // namespace

TForm1::TForm1(TGEServer& Server, connection::TPrompter& Prompter, QWidget* Parent)
    : QMainWindow(Parent), FServer(Server), FPrompter(Prompter) {
  setWindowTitle("Orvane Global Editor");
  resize(644, 533);

  TreeView = new QTreeWidget(this);
  TreeView->setHeaderHidden(true);
  TreeView->setIndentation(19);
  TreeView->setUniformRowHeights(true);
  TreeView->setSelectionMode(QAbstractItemView::SingleSelection);
  TreeView->setEditTriggers(QAbstractItemView::NoEditTriggers);
  TreeView->setTextElideMode(Qt::ElideNone);
  TreeView->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
  TreeView->header()->setStretchLastSection(false);
  TreeView->installEventFilter(this);
  FTree = std::make_unique<TQtGETree>(*TreeView);

  auto* Splitter = new QSplitter(Qt::Vertical, this);
  Splitter->addWidget(TreeView);
  Splitter->addWidget(CreateBottomPanel());
  Splitter->setStretchFactor(0, 1);
  Splitter->setStretchFactor(1, 0);
  Splitter->setChildrenCollapsible(false);
  Splitter->setSizes({533 - TopPanelHeight - BottomPanelHeight, BottomPanelHeight});

  auto* Central = new QWidget(this);
  auto* Layout = new QVBoxLayout(Central);
  Layout->setContentsMargins(0, 0, 0, 0);
  Layout->setSpacing(0);
  Layout->addWidget(CreateTopPanel());
  Layout->addWidget(Splitter, 1);
  setCentralWidget(Central);
  CreateMenus();

  Timer1 = new QTimer(this);
  Timer1->setSingleShot(true);
  Timer1->setInterval(10);
  connect(Timer1, &QTimer::timeout, this, &TForm1::Timer1Timer);

  connect(TreeView, &QTreeWidget::currentItemChanged, this,
          [this](QTreeWidgetItem* Current, QTreeWidgetItem*) { TreeViewChange(Current); });
  connect(TreeView, &QTreeWidget::itemClicked, this,
          [this](QTreeWidgetItem* Item, int) { TreeViewClick(Item); });
  connect(TreeView, &QTreeWidget::itemExpanded, this, &TForm1::TreeViewExpanding);
  connect(TreeView, &QTreeWidget::itemDoubleClicked, this,
          [this](QTreeWidgetItem* Item, int) { TreeViewDblClick(Item); });

  AskOptions = [this](int& FetchCount, int& CaptionLimit) {
    TDataOptionsForm Dialog(this);
    Dialog.SetValues(FetchCount, CaptionLimit);
    if (Dialog.exec() != QDialog::Accepted) return false;
    FetchCount = Dialog.FetchCount();
    CaptionLimit = Dialog.CaptionLimit();
    return true;
  };
  AskFont = [this](QFont& Font) {
    bool Ok = false;
    const QFont Chosen = QFontDialog::getFont(&Ok, Font, this);
    if (Ok) Font = Chosen;
    return Ok;
  };
  OpenDocument = [](const QString& Path) { return QDesktopServices::openUrl(QUrl::fromLocalFile(Path)); };
}

TForm1::~TForm1() {
  // The items go first, while the tree adapter that made them is still there.
  TreeView->clear();
}

QWidget* TForm1::CreateTopPanel() {
  auto* Panel = new QWidget(this);
  Panel->setFixedHeight(TopPanelHeight);
  auto* Layout = new QHBoxLayout(Panel);
  Layout->setContentsMargins(6, 4, 6, 4);

  auto* GlobalLabel = new QLabel("&Global Name:", Panel);
  cbGlobals = new TDropDownComboBox(Panel);
  cbGlobals->setEditable(true);
  cbGlobals->setInsertPolicy(QComboBox::NoInsert);
  cbGlobals->setMaxVisibleItems(20);
  cbGlobals->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  cbGlobals->setMinimumContentsLength(12);
  // Keys typed into an editable combo box reach the box, which hands them to its line edit
  // without the line edit's filters: Enter is caught on both.
  cbGlobals->installEventFilter(this);
  cbGlobals->lineEdit()->installEventFilter(this);
  GlobalLabel->setBuddy(cbGlobals);
  cbGlobals->OnDropDown = [this] { cbGlobalsDropDown(); };
  connect(cbGlobals, &QComboBox::activated, this, &TForm1::cbGlobalsSelect);

  sbReload = SpeedButton(Panel, QStyle::SP_BrowserReload, "Reload");
  sbNext = SpeedButton(Panel, QStyle::SP_ArrowDown, "Fetch next");
  connect(sbReload, &QToolButton::clicked, this, &TForm1::sbReloadClick);
  connect(sbNext, &QToolButton::clicked, this, &TForm1::sbNextClick);

  auto* DatabaseLabel = new QLabel("&Database:", Panel);
  cbDatabases = new TDropDownComboBox(Panel);
  cbDatabases->setMinimumContentsLength(10);
  cbDatabases->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  DatabaseLabel->setBuddy(cbDatabases);
  cbDatabases->OnDropDown = [this] { cbDatabasesDropDown(); };
  connect(cbDatabases, &QComboBox::currentIndexChanged, this, &TForm1::cbDatabasesChange);

  Layout->addWidget(GlobalLabel);
  Layout->addWidget(cbGlobals, 1);
  Layout->addWidget(sbReload);
  Layout->addWidget(sbNext);
  Layout->addSpacing(12);
  Layout->addWidget(DatabaseLabel);
  Layout->addWidget(cbDatabases);
  return Panel;
}

QWidget* TForm1::CreateBottomPanel() {
  auto* Panel = new QWidget(this);
  Panel->setMinimumHeight(60);
  auto* Layout = new QHBoxLayout(Panel);
  Layout->setContentsMargins(0, 2, 2, 2);
  Layout->setSpacing(2);

  PageControl1 = new QTabWidget(Panel);
  PageControl1->setDocumentMode(true);
  memoString = Memo(PageControl1);
  memoList = Memo(PageControl1);
  PageControl1->addTab(memoString, "As String");
  PageControl1->addTab(memoList, "As List");

  sbWrite = SpeedButton(Panel, QStyle::SP_DialogSaveButton, "Write Data");
  sbKill = SpeedButton(Panel, QStyle::SP_TrashIcon, "Kill Data");
  connect(sbWrite, &QToolButton::clicked, this, &TForm1::sbWriteClick);
  connect(sbKill, &QToolButton::clicked, this, &TForm1::sbKillClick);
  auto* Buttons = new QVBoxLayout;
  Buttons->setContentsMargins(0, 24, 0, 0);
  Buttons->addWidget(sbWrite);
  Buttons->addWidget(sbKill);
  Buttons->addStretch();

  Layout->addWidget(PageControl1, 1);
  Layout->addLayout(Buttons);
  return Panel;
}

void TForm1::CreateMenus() {
  QMenu* File = menuBar()->addMenu("&File");
  miReconnect = File->addAction("&Reconnect...", this, &TForm1::Reconnect1Click);
  miOptions = File->addAction("&Options...", this, &TForm1::Options1Click);
  miFont = File->addAction("&Font...", this, &TForm1::Font1Click);
  File->addSeparator();
  miExit = File->addAction("&Exit", this, &QWidget::close);

  QMenu* Data = menuBar()->addMenu("Data");
  miReload = Data->addAction("Reload", this, &TForm1::sbReloadClick);
  miReload->setShortcut(QKeySequence("Ctrl+R"));
  miFetchNext = Data->addAction("Fetch Next", this, &TForm1::sbNextClick);
  miFetchNext->setShortcut(QKeySequence("Ctrl+N"));
  Data->addSeparator();
  miWriteData = Data->addAction("Write Data", this, &TForm1::sbWriteClick);
  miWriteData->setShortcut(QKeySequence("Ctrl+W"));
  miKillData = Data->addAction("Kill Data", this, &TForm1::sbKillClick);
  miKillData->setShortcut(QKeySequence("Ctrl+K"));
  miAskBeforeKill = Data->addAction("Ask Before Kill", this, &TForm1::miAskBeforeKillClick);
  miAskBeforeKill->setCheckable(true);
  miAskBeforeKill->setChecked(FTree->Options.AskBeforeKill);
  connect(Data, &QMenu::aboutToShow, this, [this] { miAskBeforeKill->setChecked(FTree->Options.AskBeforeKill); });

  QMenu* View = menuBar()->addMenu("&View");
  miListCaptions = View->addAction("$&LIST Values as $LB(...)", this, &TForm1::miListCaptionsClick);
  miListCaptions->setCheckable(true);
  miListCaptions->setChecked(FTree->Options.ListCaptions);

  QMenu* Help = menuBar()->addMenu("&Help");
  miOrvaneToolsHelp = Help->addAction("Orvane Tools Help", this, &TForm1::miOrvaneToolsHelpClick);
  Help->addSeparator();
  miAbout = Help->addAction("&About...", this, &TForm1::About1Click);
}

// ---- TGEForm ---------------------------------------------------------------------------------

std::string TForm1::Caption() const { return FromQ(windowTitle()); }

void TForm1::ShowError(const std::string& Text) { FPrompter.Error(Text, Caption()); }

std::string TForm1::ReferenceText() const { return FromQ(cbGlobals->currentText()); }

void TForm1::SetReferenceText(const std::string& Text) { cbGlobals->setEditText(ToQ(Text)); }

std::string TForm1::StringText() const { return FromQ(MemoText(memoString)); }

void TForm1::SetStringText(const std::string& Text) { memoString->setPlainText(ToQ(Text)); }

std::string TForm1::ListText() const { return FromQ(MemoText(memoList)); }

void TForm1::SetListText(const std::string& Text) { memoList->setPlainText(ToQ(Text)); }

bool TForm1::ListPageActive() const { return PageControl1->currentWidget() == memoList; }

bool TForm1::Progress(const std::string& Text) {
  QString Label = ToQ(Text);
  Label.replace("\r\n", "\n");
  if (!FProgress) {
    FProgress = new QProgressDialog(Label, "Stop", 0, 0, this);
    FProgress->setWindowTitle(windowTitle());
    FProgress->setWindowModality(Qt::WindowModal);
    // Short work ends before the dialog would show.
    FProgress->setMinimumDuration(400);
    FProgress->setAutoReset(false);
    FProgress->setAutoClose(false);
    FProgress->setMinimumWidth(360);
  } else {
    FProgress->setLabelText(Label);
  }
  // Painting (the tree cleared, the matches so far) and the Stop button get their turn; every
  // other command waits, as its handler finds this one running.
  QCoreApplication::processEvents();
  return !FProgress->wasCanceled();
}

void TForm1::ProgressDone() {
  if (!FProgress) return;
  FProgress->close();
  FProgress->deleteLater();
  FProgress = nullptr;
}

bool TForm1::ConfirmKill(const std::string& Reference) {
  QMessageBox Box(QMessageBox::Question, windowTitle(),
                  ToQ("Kill " + Reference + " and all nodes below it?"),
                  QMessageBox::Yes | QMessageBox::No, this);
  Box.setDefaultButton(QMessageBox::No);
  Box.setEscapeButton(QMessageBox::No);
  auto* DontAsk = new QCheckBox("Don't ask again", &Box);
  Box.setCheckBox(DontAsk);
  // The hourglass of the running command would stand over the question.
  QApplication::setOverrideCursor(Qt::ArrowCursor);
  const bool Yes = Box.exec() == QMessageBox::Yes;
  QApplication::restoreOverrideCursor();
  // Only a Yes can settle the question for good: a No with the box ticked would leave Kill
  // unable to kill anything.
  if (Yes && DontAsk->isChecked()) miAskBeforeKillClick(false);
  return Yes;
}

// ---- Settings --------------------------------------------------------------------------------

void TForm1::RestoreSettings() {
  TGESettings Settings;
  Settings.LoadOptions(FTree->Options);
  miListCaptions->setChecked(FTree->Options.ListCaptions);
  miAskBeforeKill->setChecked(FTree->Options.AskBeforeKill);
  Settings.LoadPlacement(*this);
  ApplyFont(Settings.LoadFont(font(), FCharSet));
}

void TForm1::ApplyFont(const QFont& Font) {
  memoString->setFont(Font);
  memoList->setFont(Font);
  TreeView->setFont(Font);
}

void TForm1::showEvent(QShowEvent* Event) {
  QMainWindow::showEvent(Event);
  if (FShown) return;
  FShown = true;
  PageControl1->setCurrentWidget(memoString);
  raise();
  activateWindow();
  Timer1->start();
}

void TForm1::closeEvent(QCloseEvent* Event) {
  TGESettings Settings;
  Settings.SaveOptions(FTree->Options);
  Settings.SavePlacement(*this);
  if (OnClose) OnClose();
  Event->accept();
}

bool TForm1::eventFilter(QObject* Watched, QEvent* Event) {
  if (Event->type() == QEvent::KeyPress) {
    const int Key = static_cast<QKeyEvent*>(Event)->key();
    const bool Enter = Key == Qt::Key_Return || Key == Qt::Key_Enter;
    if (Enter && (Watched == cbGlobals || Watched == cbGlobals->lineEdit())) {
      NameBoxEnter();
      return true;
    }
    if (Enter && Watched == TreeView && IsContinuationMarker(TQtGENode::From(TreeView->currentItem()))) {
      TreeViewDblClick(TreeView->currentItem());
      return true;
    }
    if (Key == Qt::Key_End && Watched == TreeView &&
        static_cast<QKeyEvent*>(Event)->modifiers() == Qt::NoModifier && TreeViewEnd())
      return true;
  }
  return QMainWindow::eventFilter(Watched, Event);
}

// ---- Handlers --------------------------------------------------------------------------------

bool TForm1::Guarded(const std::function<void()>& Body) {
  if (FBusy > 0) return false;
  ++FBusy;
  try {
    connection::THourglass Hourglass(FPrompter);
    Body();
  } catch (const std::exception& Error) {
    FPrompter.ShowException(Error.what());
  }
  --FBusy;
  return true;
}

bool TForm1::CheckBytes(const QString& Text, const char* What) {
  if (IsBytes(Text)) return true;
  ShowError(std::string("The ") + What +
            " holds characters outside the byte range 1 to 255, which the server cannot store.");
  return false;
}

void TForm1::Navigate(const std::string& Text) {
  Guarded([&] {
    int Key = KeyEnter;
    GEReferenceEditKeyDown(*this, Key, *FTree, FServer, Text);
  });
  ProgressDone();
}

bool TForm1::TreeViewEnd() {
  if (!IsContinuationMarker(LastShown(*FTree))) return false;
  Guarded([&] { GEFetchToEnd(*this, *FTree, FServer); });
  ProgressDone();
  return true;
}

void TForm1::miListCaptionsClick(bool Checked) {
  FTree->Options.ListCaptions = Checked;
  miListCaptions->setChecked(Checked);
  // Captions already shown follow on their next refresh; the selected one at once.
  if (TQtGENode::From(TreeView->currentItem())) Guarded([&] { GESelectionRefresh(*this, *FTree, FServer); });
}

void TForm1::miAskBeforeKillClick(bool Checked) {
  FTree->Options.AskBeforeKill = Checked;
  miAskBeforeKill->setChecked(Checked);
  TGESettings().SetInt("AskBeforeKill", Checked ? 1 : 0);
}

void TForm1::NameBoxEnter() {
  if (!CheckBytes(cbGlobals->currentText(), "reference")) return;
  Navigate(ReferenceText());
}

void TForm1::cbGlobalsDropDown() {
  Guarded([&] {
    const QSignalBlocker Blocker(cbGlobals);
    cbGlobals->clear();
    cbGlobals->clearEditText();
    for (const std::string& Name : GlobalNames(FServer)) cbGlobals->addItem(ToQ(Name));
  });
}

void TForm1::cbGlobalsSelect(int Index) {
  if (Index < 0) return;
  cbGlobals->setEditText(cbGlobals->itemText(Index));
  NameBoxEnter();
}

void TForm1::cbDatabasesDropDown() {
  if (cbDatabases->count() > 0) return;
  Guarded([&] {
    const QSignalBlocker Blocker(cbDatabases);
    cbDatabases->clear();
    std::string Current;
    for (const std::string& Name : NamespaceNames(FServer, Current)) cbDatabases->addItem(ToQ(Name));
    cbDatabases->setCurrentIndex(cbDatabases->findText(ToQ(Current)));
  });
}

void TForm1::cbDatabasesChange(int Index) {
  if (Index < 0) return;
  Guarded([&] {
    const std::string Name = FromQ(cbDatabases->itemText(Index));
    const std::string Reply = SwitchNamespace(FServer, Name);
    if (Reply.empty()) {
      // The pages and the selection belonged to a node of the old namespace.
      GEForgetSelection(*this, *FTree);
      return;
    }
    // Still in the old namespace: the selector says so again.
    const QString Current = ToQ(FServer.Read("$znspace"));
    {
      const QSignalBlocker Blocker(cbDatabases);
      cbDatabases->setCurrentIndex(cbDatabases->findText(Current));
    }
    ShowError("The namespace was not switched to " + Name + ":\r\n" + ReplyText(Reply));
  });
}

void TForm1::TreeViewChange(QTreeWidgetItem* Current) {
  // A change made by a mouse press is followed by a click on the same node.
  FChangedByPress = QApplication::mouseButtons() != Qt::NoButton ? Current : nullptr;
  Guarded([&] { GESelectionRefresh(*this, *FTree, FServer); });
}

void TForm1::TreeViewClick(QTreeWidgetItem* Item) {
  // A click that changed the selection was refreshed by the change already.
  if (Item == FChangedByPress) {
    FChangedByPress = nullptr;
    return;
  }
  FChangedByPress = nullptr;
  Guarded([&] { GESelectionRefresh(*this, *FTree, FServer); });
}

void TForm1::TreeViewExpanding(QTreeWidgetItem* Item) {
  Guarded([&] {
    const QSignalBlocker Blocker(TreeView);
    GEExpanding(*FTree, TQtGENode::From(Item), FServer);
  });
}

void TForm1::TreeViewDblClick(QTreeWidgetItem* Item) {
  Guarded([&] { GEContinuationDblClick(*this, *FTree, TQtGENode::From(Item), FServer); });
}

void TForm1::sbReloadClick() { NameBoxEnter(); }

void TForm1::sbNextClick() {
  Guarded([&] { GENextBtnClick(*this, *FTree, FServer); });
}

void TForm1::sbWriteClick() {
  if (!CheckBytes(cbGlobals->currentText(), "reference")) return;
  if (!CheckBytes(MemoText(ListPageActive() ? memoList : memoString), "value")) return;
  Guarded([&] { GEWrite(*this, *FTree, FServer); });
}

void TForm1::sbKillClick() {
  if (!CheckBytes(cbGlobals->currentText(), "reference")) return;
  Guarded([&] { GEKill(*this, *FTree, FServer); });
}

void TForm1::Options1Click() {
  int FetchCount = FTree->Options.Times, CaptionLimit = FTree->Options.MaxLen;
  if (!AskOptions || !AskOptions(FetchCount, CaptionLimit)) return;
  FTree->Options.Times = FetchCount;
  FTree->Options.MaxLen = CaptionLimit;
}

void TForm1::Font1Click() {
  QFont Font = memoString->font();
  if (!AskFont || !AskFont(Font)) return;
  ApplyFont(Font);
  TGESettings().SaveFont(Font, FCharSet);
}

void TForm1::Reconnect1Click() {
  if (FBusy > 0 || !OnReconnect) return;
  ++FBusy;
  bool Changed = false;
  try {
    Changed = OnReconnect();
  } catch (const std::exception& Error) {
    FPrompter.ShowException(Error.what());
  }
  --FBusy;
  if (!Changed) return;
  GEForgetSelection(*this, *FTree);
  // Another server or namespace: the selector is filled anew and shows where the session is.
  {
    const QSignalBlocker Blocker(cbDatabases);
    cbDatabases->clear();
  }
  Timer1->start();
}

void TForm1::About1Click() {
  FPrompter.Information("Orvane Client Utilities\r\nVersion " ORVANE_VERSION,
                        "About Orvane Global Editor");
}

void TForm1::miOrvaneToolsHelpClick() {
  connection::ui::OpenHelpFile(FPrompter, Caption(), OpenDocument, HelpDirectory);
}

void TForm1::Timer1Timer() {
  // Busy with another command (a message box of it is open): try again shortly.
  if (FBusy > 0) {
    Timer1->start(50);
    return;
  }
  Timer1->setInterval(10);
  cbDatabasesDropDown();
}

}  // namespace orvane::global_editor::ui
