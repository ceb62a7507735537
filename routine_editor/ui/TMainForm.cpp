/*
 * Builds and runs the routine editor's main window: an MDI area of routine documents above an
 * output pane, with the menus, tool bar, timers and the connection to the server. The constructor
 * loads the settings first. It then creates the connection, the routine store and the command
 * objects, which act back through this window as their document host, then the menus and the
 * debugger wiring, and finally it starts the idle timer. Menu commands run through Guard, which
 * turns exceptions into messages and then refreshes captions, status panels and Debug items
 * through IdleUpdate. Every close goes through ExitPreparation, which keeps the window open while
 * any text is still modified.
 */
#include "routine_editor/ui/TMainForm.h"

#include <QAbstractItemView>
#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiArea>
#include <QMenu>
#include <QMenuBar>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QScreen>
#include <QSplitter>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QTimer>
#include <QToolBar>
#include <QUrl>
#include <algorithm>
#include <exception>

#include "connection/EMConnectError.h"
#include "connection/TQtSocketNotifierHook.h"
#include "connection/TZelvarConnect.h"
#include "connection/ui/HelpFile.h"
#include "connection/ui/Latin1.h"
#include "connection/ui/TConnectForm.h"
#include "connection/ui/TQtPrompter.h"
#include "connection/ui/TWaitIndicator.h"
#include "highlight/SynHighlighterColors.h"
#include "highlight/SynHighlighterMumpsMAC.h"
#include "highlight/qsci/SynQsciLexer.h"
#include "interchange/ui/TInterchangeCommands.h"
#include "routine_editor/ui/TAboutForm.h"
#include "routine_editor/ui/TChildForm.h"
#include "routine_editor/ui/TDebugCommands.h"
#include "routine_editor/ui/TFindWindowHost.h"
#include "debugger/TZelvarDebugger.h"
#include "routine_editor/TDocumentCommands.h"
#include "routine_editor/TFindCommands.h"
#include "routine_editor/dialogs/TIcons.h"
#include "routine_editor/ui/TOptionsForm.h"
#include "routine_editor/ui/TOutputPane.h"
#include "routine_editor/ui/TRoutineEditor.h"
#include "routine_editor/ui/TRoutinePrinter.h"
#include "routine_editor/dialogs/TRoutinesForm.h"
#include "routine_editor/ui/TSearchInFiles.h"
#include "routine_editor/dialogs/TSettingsStore.h"
#include "routine_editor/ui/TWelcomeForm.h"
#include "routines/RoutineIdentity.h"
#include "routines/RoutineText.h"
#include "routines/TRoutineStore.h"

namespace orvane::routine_editor {

using connection::TMsgButtons;
using connection::TMsgIcon;
using connection::TMsgResult;
using connection::ui::FromQ;
using connection::ui::ToQ;
using routines::TRoutineDocument;

namespace {
// Shown until a connection gives TitleText a server and namespace.
const char* const UnconnectedCaption = "Zelvar Routine Editor";
}  // namespace

// The update check and the debugger poll, as the routine operations pause them.
struct TMainForm::TTimerAdapter : routines::TPausableTimer {
  // Lets the routine store pause and resume a QTimer through the TPausableTimer interface; it only
  // points at the timer, which belongs to the window.
  explicit TTimerAdapter(QTimer* T) : Timer(T) {}
  bool IsEnabled() const override { return Timer->isActive(); }
  void SetEnabled(bool Enabled) override {
    // Calling start on an active QTimer restarts its interval, so a call that changes nothing
    // returns early.
    if (Enabled == Timer->isActive()) return;
    if (Enabled)
      Timer->start();
    else
      Timer->stop();
  }
  QTimer* Timer;
};

TMainForm::TMainForm(TMainFormSetup Setup) : FSetup(std::move(Setup)) {
  setObjectName(QStringLiteral("MainForm"));
  setWindowTitle(QLatin1String(UnconnectedCaption));
  setWindowIcon(TIcons::Application());
  resize(788, 574);
  // A prompter supplied by the setup is used as given and not owned; otherwise the window makes
  // one and owns it.
  if (FSetup.Prompter) {
    FPrompter = FSetup.Prompter;
  } else {
    FOwnPrompter = std::make_unique<connection::ui::TQtPrompter>(this);
    FPrompter = FOwnPrompter.get();
  }

  // Settings first: everything below is built with them.
  FOptions = TEditorOptions::Load();
  FSearch = LoadSearchState();
  // This highlighter holds the colours that every new document's highlighters copy, and the stored
  // colours are applied to it once here.
  FDefaultSynHighlighter = highlight::CreateDefaultSynHighlighter();
  LoadColours(*FDefaultSynHighlighter);

  FConnection = std::make_unique<connection::TZelvarConnect>();
  FConnection->SetConnectType(connection::cntZelvar);
  // The hook is handed over as a raw pointer; the destructor clears it from the connection before
  // the window's members go.
  FNotifier = std::make_unique<connection::TQtSocketNotifierHook>();
  FConnection->SetNotifierHook(FNotifier.get());
  FWaitIndicator = std::make_unique<connection::ui::TWaitIndicator>(*FConnection, this);
  // Terminal output from the server is appended to the output pane's compile page.
  FConnection->OnTerminalOutput = [this](connection::TZelvarConnect&, const std::string& Text) {
    AppendCompileText(Text);
  };

  FMdiArea = new QMdiArea(this);
  FMdiArea->setObjectName(QStringLiteral("MdiArea"));
  FMdiArea->setBackground(palette().color(QPalette::Dark));
  FOutput = new TOutputPane(this);
  FSplitter = new QSplitter(Qt::Vertical, this);
  FSplitter->setObjectName(QStringLiteral("Splitter1"));
  FSplitter->addWidget(FMdiArea);
  FSplitter->addWidget(FOutput);
  // The document area takes all extra height and cannot be collapsed; the output pane can.
  FSplitter->setStretchFactor(0, 1);
  FSplitter->setStretchFactor(1, 0);
  FSplitter->setCollapsible(0, false);
  FSplitter->setSizes({440, 103});
  setCentralWidget(FSplitter);
  // At start-up the output lists get only the family and size; the FontStyle bits are applied to
  // them only after the Options dialog.
  QFont ListFont = FixedFont(FOptions.FontName, FOptions.FontSize);
  FOutput->SetListFont(ListFont);
  // A source reference chosen in the output pane opens that routine at its line, with any error
  // reported through Guard.
  FOutput->OnGoToLine = [this](const routines::TSourceRef& Ref) {
    Guard([&] { GoToSourceLine(Ref.Name, Ref.Type, Ref.Line); });
  };

  // Each timer is a child of the window, so Qt deletes it with the window.
  auto MakeTimer = [this](const char* Name, int Interval, bool SingleShot) {
    auto* T = new QTimer(this);
    T->setObjectName(QLatin1String(Name));
    T->setInterval(Interval);
    T->setSingleShot(SingleShot);
    return T;
  };
  // Timer1 runs the welcome once after the start-up connect, ConnectTimer refreshes the title
  // after an attempt begins, and ToFocus moves focus to an editor after GoToSourceLine.
  Timer1 = MakeTimer("Timer1", 20, true);
  ConnectTimer = MakeTimer("ConnectTimer", 200, true);
  ToFocus = MakeTimer("ToFocus", 5, true);
  CheckUpdate = MakeTimer("CheckUpdate", 3000, false);
  DebugWait = MakeTimer("DebugWait", 50, false);
  IdleTimer = MakeTimer("IdleTimer", 100, false);
  // Only CheckUpdate and DebugWait go into the store's Timers list, which TTimerPause takes below
  // around dialogs and routine operations.
  FCheckUpdateTimer = std::make_unique<TTimerAdapter>(CheckUpdate);
  FDebugWaitTimer = std::make_unique<TTimerAdapter>(DebugWait);

  FStore = std::make_unique<routines::TRoutineStore>(*FConnection, *FPrompter);
  FStore->Timers = {FCheckUpdateTimer.get(), FDebugWaitTimer.get()};
  FStore->CompileOutput = this;
  // The store keeps its own copy of these two options; miOptionsClick copies them again after each
  // change.
  FStore->Settings.CompileOnSave = FOptions.CompileOnSave;
  FStore->Settings.ShowDateTime = FOptions.ShowDateTime;
  FStore->Caption = [this] { return Caption(); };
  // Date in the locale's short format and time in its long format, separated by one space.
  FStore->DateTimeText = [] {
    const QLocale Locale;
    const QDateTime Now = QDateTime::currentDateTime();
    return FromQ(Locale.toString(Now.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
                 Locale.toString(Now.time(), QLocale::LongFormat));
  };
  FCommands = std::make_unique<TDocumentCommands>(*FStore, *this);
  FInterchange = std::make_unique<interchange::ui::TInterchangeCommands>(this, *FStore);
  // Search in files shares FSearch with the find commands, so options set in one are seen by the
  // other; its last callback shows the output pane's second page.
  FSearchInFiles = std::make_unique<TSearchInFiles>(TSearchInFiles::TWiring{
      this, FConnection.get(), FPrompter, FOutput, &FSearch, FStore->Timers, [this] { return Caption(); }, [this] {
        SetOutputVisible(true);
        FOutput->ShowPage(1);
      }});
  // AskBeforeReload is the inverse of the stored DontAskReload; the sbReload handler keeps the two
  // in step.
  FCommands->AskBeforeReload = !FOptions.DontAskReload;
  // The find host asks for the active child on every call, so it follows window switches without
  // being told.
  FFindHost = std::make_unique<TFindWindowHost>(
      this,
      [this]() -> TRoutineEditor* {
        TChildForm* Child = ActiveChild();
        return Child ? Child->SynEdit() : nullptr;
      },
      [this] { return Caption(); });
  FFind = std::make_unique<TFindCommands>(FSearch, *FFindHost, *FPrompter);

  // ConnectActions and CreateMenu use the menus, actions and tool bar, so they run after
  // BuildMenus.
  BuildMenus(this, this, FOptions.ShowSpecialChars, FOptions.ShowHints);
  ConnectActions();
  FDebug = std::make_unique<TDebugCommands>(*this);
  FDebug->CreateMenu(mnDebug, ToolBar);
  FDebug->SetMenuShown(FOptions.ShowDebugMenu);
  // Restores the saved geometry and the recent-routines list.
  LoadPlacement();

  // Stops itself first and repaints the status bar before the modal welcome, which then runs with
  // the store's timers paused.
  connect(Timer1, &QTimer::timeout, this, [this] {
    Timer1->stop();
    statusBar()->repaint();
    routines::TTimerPause Pause(FStore->Timers);
    RunWelcome();
  });
  // The title changes only if the connection is active by the time the timer fires; otherwise the
  // title is left as it is.
  connect(ConnectTimer, &QTimer::timeout, this, [this] {
    ConnectTimer->stop();
    if (FConnection->Active()) {
      setWindowTitle(TitleText());
      QGuiApplication::setApplicationDisplayName(TitleText());
    }
  });
  // ChildClosing clears FFocusTarget if that window closes before the timer fires, so a closed
  // window is never focused.
  connect(ToFocus, &QTimer::timeout, this, [this] {
    ToFocus->stop();
    if (FFocusTarget) FFocusTarget->SynEdit()->setFocus();
    FFocusTarget = nullptr;
  });
  // Each tick checks for routines changed elsewhere; errors become messages through Guard and do
  // not stop the timer.
  connect(CheckUpdate, &QTimer::timeout, this, [this] { Guard([this] { FCommands->UpdateCheck(); }); });
  connect(IdleTimer, &QTimer::timeout, this, &TMainForm::IdleUpdate);
  // The label box first saves its text for the window being left, then the captions and panels are
  // refreshed for the new active window.
  connect(FMdiArea, &QMdiArea::subWindowActivated, this, [this](QMdiSubWindow*) {
    LabelBoxFollowActive();
    IdleUpdate();
  });
  // Polls every 100 ms, so captions, status panels and the Debug items follow the editor without
  // explicit notifications.
  IdleTimer->start();

  ShowHints(FOptions.ShowHints);
  IdleUpdate();
}

TMainForm::~TMainForm() {
  // Documents first: their lexers listen to highlighters that go with them.
  for (TChildForm* Child : Children()) {
    Child->OnClosing = nullptr;
    Child->OnCloseModified = nullptr;
    delete Child;
  }
  // The debugger goes before the connection is unhooked and closed.
  FDebug.reset();
  FConnection->SetNotifierHook(nullptr);
  FConnection->OnTerminalOutput = nullptr;
  // Only an active connection is closed.
  if (FConnection->Active()) FConnection->SetActive(false);
}

// ---- Wiring -----------------------------------------------------------------------------------

void TMainForm::ConnectActions() {
  // Every action wired this way runs its body under Guard, so a failing command shows a message
  // and IdleUpdate still runs.
  auto Run = [this](QAction* Item, std::function<void()> Body) {
    connect(Item, &QAction::triggered, this, [this, Body = std::move(Body)] { Guard(Body); });
  };
  Run(miImportRoutines, [this] { miImportRoutinesClick(); });
  Run(miImportGlobals, [this] { miImportGlobalsClick(); });
  Run(miExportRoutines, [this] { miExportRoutinesClick(); });
  Run(miExportGlobals, [this] { miExportGlobalsClick(); });
  Run(miNew, [this] { FCommands->New(); });
  Run(miOpen, [this] { FCommands->Open(); });
  Run(miSave, [this] { FCommands->Save(); });
  Run(miSaveAs, [this] { FCommands->SaveAs(); });
  Run(miSaveAll, [this] { FCommands->SaveAll(); });
  Run(miReconnect, [this] { miReconnectClick(); });
  Run(miPrint, [this] { miPrintClick(); });
  Run(miPrintPreview, [this] { miPrintPreviewClick(); });
  Run(miExit, [this] { miExitClick(); });
  Run(miUndo, [this] { EditCommand(TPopupCommand::Undo); });
  Run(miRedo, [this] { EditCommand(TPopupCommand::Redo); });
  Run(miCut, [this] { EditCommand(TPopupCommand::Cut); });
  Run(miCopy, [this] { EditCommand(TPopupCommand::Copy); });
  Run(miPaste, [this] { EditCommand(TPopupCommand::Paste); });
  // Select all acts only when the active editor has the focus; from anywhere else it does nothing.
  Run(miSelectAll, [this] {
    if (TChildForm* Child = ActiveChild(); Child && QApplication::focusWidget() == Child->SynEdit())
      Child->SynEdit()->selectAll();
  });
  Run(miSearch, [this] { FFind->Find(false); });
  Run(miReplace, [this] { FFind->Find(true); });
  Run(miSearchAgain, [this] { FFind->SearchAgain(); });
  Run(miSearchInFiles, [this] { FSearchInFiles->Execute(); });
  connect(miToolbar, &QAction::toggled, this, [this](bool On) { ToolBar->setVisible(On); });
  // The menu item and the tool button both go through SetOutputVisible, which sets the check state
  // of both, so the two stay in step.
  connect(miOutputWindow, &QAction::triggered, this, [this](bool On) { SetOutputVisible(On); });
  connect(sbTools, &QAction::triggered, this, [this](bool On) { SetOutputVisible(On); });
  connect(miStatusBar, &QAction::toggled, this, &TMainForm::SetStatusBarVisible);
  Run(miOtherSource, [this] { FCommands->OtherSource(); });
  // Written to the store at once, outside SaveEditorOptions, and applied to every open document.
  connect(miShowSpecialChars, &QAction::toggled, this, [this](bool On) {
    FOptions.ShowSpecialChars = On;
    TSettingsStore::WriteFlag(QStringLiteral("ShowSpecialChars"), On);
    for (TChildForm* Child : Children()) ApplyEditorSettings(Child);
  });
  Run(miOptions, [this] { miOptionsClick(); });
  connect(miShowHints, &QAction::toggled, this, [this](bool On) {
    FOptions.ShowHints = On;
    TSettingsStore::WriteFlag(QStringLiteral("ShowHints"), On);
    ShowHints(On);
  });
  Run(miCompileCurrent, [this] { FCommands->CompileCurrent(); });
  Run(miCompileAll, [this] { FCommands->CompileAll(); });
  connect(miTile, &QAction::triggered, FMdiArea, &QMdiArea::tileSubWindows);
  connect(miCascade, &QAction::triggered, FMdiArea, &QMdiArea::cascadeSubWindows);
  Run(miClose, [this] { FCommands->Close(); });
  Run(miCloseAll, [this] { FCommands->CloseAll(); });
  Run(miWindowList, [this] { miWindowListClick(); });
  connect(miLanguageGuide, &QAction::triggered, this, [this] { miHelpClick(QStringLiteral("../doc/zelvarlang.pdf")); });
  connect(miAdvancedGuide, &QAction::triggered, this, [this] { miHelpClick(QStringLiteral("../doc/zelvaradv.pdf")); });
  connect(miOrvaneHelp, &QAction::triggered, this, [this] { miHelpClick(QStringLiteral("../doc/orvanetools.pdf")); });
  Run(miAbout, [this] { miAboutClick(); });
  // Reload may change AskBeforeReload. When AskBeforeReload has come to equal DontAskReload (both
  // false, say), DontAskReload becomes its inverse and is stored.
  Run(sbReload, [this] {
    FCommands->Reload();
    if (FCommands->AskBeforeReload == FOptions.DontAskReload) {
      FOptions.DontAskReload = !FCommands->AskBeforeReload;
      TSettingsStore::WriteFlag(QStringLiteral("DontAskReload"), FOptions.DontAskReload);
    }
  });

  // The recent menu is rebuilt every time the File menu opens, so it always shows the current
  // list.
  connect(mnFile, &QMenu::aboutToShow, this, &TMainForm::FillRecentMenu);
  OnLabelDropDown = [this] { FillLabelBox(); };
  // Picking an entry or pressing Enter in the label box moves to that label in the active
  // document.
  connect(cbLabel, &QComboBox::activated, this, [this](int) { Guard([this] { GoToLabel(FromQ(cbLabel->currentText())); }); });
  connect(cbLabel->lineEdit(), &QLineEdit::returnPressed, this,
          [this] { Guard([this] { GoToLabel(FromQ(cbLabel->currentText())); }); });

  // Exclusive, so exactly one window item in the Window menu is checked at a time.
  FWindowItems = new QActionGroup(this);
  FWindowItems->setExclusive(true);
}

// ---- Placement and settings --------------------------------------------------------------------

void TMainForm::LoadPlacement() {
  const QByteArray Geometry = TSettingsStore::ReadPlacement(QString(), QStringLiteral("Geometry")).toByteArray();
  // Empty geometry keeps the size the constructor set.
  if (!Geometry.isEmpty()) restoreGeometry(Geometry);
  std::vector<std::string> Entries;
  // FRecent is filled from the stored MRU list, in stored order.
  for (const QString& E : TSettingsStore::ReadList(QString(), QStringLiteral("MRU"))) Entries.push_back(FromQ(E));
  FRecent.Assign(Entries);
}

void TMainForm::SavePlacement() {
  TSettingsStore::WritePlacement(QString(), QStringLiteral("Geometry"), saveGeometry());
  QStringList Entries;
  for (const std::string& E : FRecent.Entries()) Entries << ToQ(E);
  TSettingsStore::WriteList(QString(), QStringLiteral("MRU"), Entries);
}

// Installs the filter on every button on each call; Qt keeps a single entry per filter object, so
// repeating the call does not stack filters.
void TMainForm::ShowHints(bool Show) {
  // Tool tips come from the tool bar's buttons and the label box: the filter silences them
  // while the setting is off.
  for (QWidget* Button : ToolBar->findChildren<QWidget*>()) Button->installEventFilter(this);
  ToolBar->setProperty("NoHints", !Show);
}

bool TMainForm::eventFilter(QObject* Watched, QEvent* Event) {
  // Swallowing the ToolTip event stops the tip from showing; every other event passes on.
  if (Event->type() == QEvent::ToolTip && !FOptions.ShowHints) return true;
  return QMainWindow::eventFilter(Watched, Event);
}

bool TMainForm::event(QEvent* Event) {
  if (Event->type() == QEvent::StatusTip) {
    // Status tips go to the third panel instead of Qt's default status message.
    StatusPanels[2]->setText(static_cast<QStatusTipEvent*>(Event)->tip());
    return true;
  }
  return QMainWindow::event(Event);
}

void TMainForm::ApplyEditorSettings(TChildForm* Child) {
  Child->SynEdit()->ApplyOptions(FOptions, FOptions.ShowSpecialChars);
  // Runs after ApplyOptions, so the lexer's base font is the font the editor has just been given.
  Child->Lexer()->SetBaseFont(Child->SynEdit()->EditorFont());
}

// ---- Connection ------------------------------------------------------------------------------

QString TMainForm::TitleText() const {
  // Uses the host name when it is set and the server address otherwise.
  const std::string& Server = FConnection->Host().empty() ? FConnection->ServerAddress() : FConnection->Host();
  return QStringLiteral("Orvane Routine Editor @ ") + ToQ(Server) + QStringLiteral(" : ") +
         ToQ(FConnection->NameSpace());
}

connection::ui::TProfilePick TMainForm::PickProfileWithDialog() {
  connection::ui::TConnectForm Form(*FPrompter, this);
  Form.SetPreselected(FProfileInUse);
  connection::ui::TProfilePick Pick;
  // A cancelled dialog returns a default-constructed pick.
  if (Form.exec() != QDialog::Accepted) return Pick;
  Pick.Choice = Form.GetConnection(Pick.Profile) ? connection::ui::TProfileChoice::Selected
                                                 : connection::ui::TProfileChoice::NoSelection;
  return Pick;
}

connection::ui::TConnectFlow TMainForm::MakeFlow() {
  connection::ui::TConnectFlow Flow{*FConnection, *FPrompter, {}, {}, {}, {}, {}};
  // A picker supplied by the setup replaces the connect dialog.
  Flow.PickProfile = FSetup.PickProfile ? FSetup.PickProfile : [this] { return PickProfileWithDialog(); };
  Flow.Caption = [this] { return Caption(); };
  // ConnectTimer starts before each attempt and is stopped when the flow ends.
  Flow.BeforeAttempt = [this] { ConnectTimer->start(); };
  Flow.OnConnected = [this] {
    setWindowTitle(TitleText());
    QGuiApplication::setApplicationDisplayName(TitleText());
  };
  return Flow;
}

void TMainForm::ConnectionEstablished() {
  // Shared by the start-up connect and the reconnect, and reached only on success.
  ConnectTimer->stop();
  setWindowTitle(TitleText());
  QGuiApplication::setApplicationDisplayName(TitleText());
  // Routines changed by another session are offered for reload while connected.
  CheckUpdate->start();
}

void TMainForm::ConnectAtStart() {
  auto Flow = MakeFlow();
  // The flow either exits the program, connects, or ends without a connection; only Exit returns
  // from here early.
  const auto Outcome = connection::ui::RunStartUpConnect(Flow);
  // A failed attempt inside the loop has been reported there and the dialog shown again; the
  // one-shot check only has something to say about the attempt that ended the loop.
  ConnectTimer->stop();
  if (Outcome == connection::ui::TConnectOutcome::Exit) {
    Terminate();
    return;
  }
  if (Outcome == connection::ui::TConnectOutcome::Connected) {
    // The profile in use is preselected the next time the connect dialog opens.
    FProfileInUse = Flow.ProfileName;
    ConnectionEstablished();
  }
  // The welcome follows whether or not a connection was made.
  Timer1->start();
}

void TMainForm::miReconnectClick() {
  // A debugged process is let go before the connection changes.
  FDebug->DetachSession();
  if (FConnection->Active()) {
    try {
      // A save error is reported and does not stop the reconnect by itself; the check below
      // decides.
      FCommands->SaveAll();
    } catch (const std::exception& Error) {
      FPrompter->ShowException(Error.what());
    }
    // While the server answers, a text it did not take stops the reconnect, as a cancel does.
    if (FConnection->Active())
      for (TChildForm* Child : Children())
        if (Child->Modified()) return;
  }
  auto Flow = MakeFlow();
  // The flow calls this to close the documents; unmodified routines go to the recent list before
  // their windows close.
  Flow.CloseDocuments = [this] {
    for (TChildForm* Child : Children()) {
      // A text the lost server never received stays open, to be saved once connected again.
      if (Child->Modified()) continue;
      if (!Child->RoutineName.empty()) FRecent.Add(routines::FullRoutineName(Child->RoutineName, Child->RoutineType));
      Child->CloseNow();
    }
  };
  // No update checks run while the connection changes; ConnectionEstablished starts them again
  // only on success.
  CheckUpdate->stop();
  const auto Outcome = connection::ui::RunReconnect(Flow);
  ConnectTimer->stop();
  if (Outcome == connection::ui::TConnectOutcome::Exit) {
    Terminate();
    return;
  }
  // A flow that neither exits nor leaves an active connection closes the window, which goes
  // through closeEvent.
  if (!FConnection->Active()) {
    close();
    return;
  }
  // An empty profile name keeps the profile recorded before.
  if (!Flow.ProfileName.empty()) FProfileInUse = Flow.ProfileName;
  ConnectionEstablished();
}

void TMainForm::Terminate() {
  // Set first, so the closeEvent that follows accepts without asking about documents.
  FTerminating = true;
  if (FSetup.Terminate) {
    FSetup.Terminate();
    return;
  }
  hide();
  // Ends the event loop with code 0.
  QCoreApplication::exit(0);
}

void TMainForm::showEvent(QShowEvent* Event) {
  QMainWindow::showEvent(Event);
  // Connects only on the first show; the zero-delay timer runs the connect after the show event
  // has returned.
  if (FShownOnce) return;
  FShownOnce = true;
  if (FSetup.ConnectOnShow) QTimer::singleShot(0, this, [this] { ConnectAtStart(); });
}

// ---- Welcome ----------------------------------------------------------------------------------

void TMainForm::RunWelcome() {
  if (FSetup.SkipWelcome || FOptions.DontShowWelcome) return;
  TWelcomeForm Welcome(this);
  for (const std::string& Entry : FRecent.Entries()) {
    // The part from the last dot goes through NormalizeRoutineType for display; an entry without a
    // dot gets an empty type.
    const std::size_t Dot = Entry.rfind('.');
    const std::string Name = Dot == std::string::npos ? Entry : Entry.substr(0, Dot);
    const std::string Ext = Dot == std::string::npos ? std::string() : Entry.substr(Dot);
    Welcome.lbRoutines->addItem(ToQ(Name + "." + routines::NormalizeRoutineType(Ext)));
  }
  Welcome.exec();
  // The "don't show" box is read and stored whichever way the dialog was closed.
  FOptions.DontShowWelcome = Welcome.cbNoShow->isChecked();
  TSettingsStore::WriteFlag(QStringLiteral("DontShowWelcome"), FOptions.DontShowWelcome);
  Guard([&] {
    switch (Welcome.Choice()) {
      case TWelcomeForm::TChoice::New: FCommands->New(); break;
      case TWelcomeForm::TChoice::Open: FCommands->Open(); break;
      case TWelcomeForm::TChoice::Recent: {
        const std::string Entry = FromQ(Welcome.RecentEntry());
        const std::size_t Dot = Entry.rfind('.');
        // The store's LastRoutineType is set from the entry's extension before the recent routine
        // is opened.
        FStore->LastRoutineType = routines::NormalizeRoutineType(Dot == std::string::npos ? "" : Entry.substr(Dot));
        FCommands->RecentClick(Entry, std::string());
        break;
      }
      case TWelcomeForm::TChoice::Nothing: break;
    }
  });
}

// ---- Documents --------------------------------------------------------------------------------

QList<TChildForm*> TMainForm::Children() const {
  QList<TChildForm*> Result;
  // StackingOrder runs from bottom to top, so the list is walked in reverse; windows already
  // closing are left out.
  const QList<QMdiSubWindow*> Windows = FMdiArea->subWindowList(QMdiArea::StackingOrder);
  // Topmost first, as the frame lists its children.
  for (auto It = Windows.rbegin(); It != Windows.rend(); ++It)
    if (auto* Child = qobject_cast<TChildForm*>(*It); Child && !Child->Closing()) Result << Child;
  return Result;
}

TChildForm* TMainForm::ActiveChild() const {
  // Null when there is no current window, when it is not a routine window, or when it is closing.
  auto* Child = qobject_cast<TChildForm*>(FMdiArea->currentSubWindow());
  return (Child && !Child->Closing()) ? Child : nullptr;
}

std::vector<TRoutineDocument*> TMainForm::Documents() {
  std::vector<TRoutineDocument*> Result;
  for (TChildForm* Child : Children()) Result.push_back(Child);
  return Result;
}

TRoutineDocument* TMainForm::ActiveDocument() { return ActiveChild(); }

TRoutineDocument* TMainForm::CreateDocument() {
  // The MDI area takes ownership of the new window.
  auto* Child = new TChildForm;
  FMdiArea->addSubWindow(Child);
  // Each document gets a checkable item in the exclusive Window menu group, placed before the
  // Window list item.
  QAction* Item = new QAction(QStringLiteral("Inserted"), mnWindow);
  Item->setCheckable(true);
  FWindowItems->addAction(Item);
  mnWindow->insertAction(miWindowList, Item);
  Child->SetWindowItem(Item);
  // The guarded pointer makes a click on the item do nothing once its window is gone.
  QPointer<TChildForm> Guarded(Child);
  connect(Item, &QAction::triggered, this, [Guarded] {
    if (Guarded) Guarded->BringToFront();
  });
  Child->OnCommand = [this](TChildForm* C, TPopupCommand Command) { ChildCommand(C, Command); };
  Child->OnCloseModified = [this](TChildForm* C) {
    // Not from inside the close event: the Close command may close this very window.
    QPointer<TChildForm> Target(C);
    // Deferred by one event-loop pass, and the guarded pointer skips the close if the window has
    // gone by then.
    QTimer::singleShot(0, this, [this, Target] {
      if (Target) Guard([&] { FCommands->CloseDocument(Target.data()); });
    });
  };
  Child->OnClosing = [this](TChildForm* C) { ChildClosing(C); };
  FDebug->AttachDocument(Child);
  ApplyEditorSettings(Child);
  for (highlight::TSynCustomHighlighter* H : Child->Highlighters()) highlight::CopyColors(*FDefaultSynHighlighter, *H);
  // Cascaded from the top left, each new window a step further in.
  const int Cascade = static_cast<int>(Children().size() - 1) % 8 * 24;
  // Each new window is offset 24 pixels more than the last, wrapping after 8: the third window
  // sits at (3 - 1) % 8 * 24 = 48, and the ninth is back at 0. Width and height are three quarters
  // of the area, but at least 400 by 260.
  Child->setGeometry(Cascade, Cascade, std::max(400, FMdiArea->width() * 3 / 4),
                     std::max(260, FMdiArea->height() * 3 / 4));
  Child->show();
  FMdiArea->setActiveSubWindow(Child);
  Child->SynEdit()->setFocus();
  return Child;
}

void TMainForm::DiscardDocument(TRoutineDocument* Document) {
  // Every document this host hands out comes from CreateDocument, so the cast holds.
  auto* Child = static_cast<TChildForm*>(Document);
  // OnClosing is cleared, so a discarded window is not added to the recent list, and its menu item
  // is deleted at once.
  Child->OnClosing = nullptr;
  if (QAction* Item = Child->WindowItem()) delete Item;
  Child->CloseNow();
}

void TMainForm::CloseDocument(TRoutineDocument* Document) { static_cast<TChildForm*>(Document)->CloseNow(); }

void TMainForm::ChildClosing(TChildForm* Child) {
  if (!Child->RoutineName.empty()) FRecent.Add(routines::FullRoutineName(Child->RoutineName, Child->RoutineType));
  // Here the menu item is deleted through the event loop rather than at once.
  if (QAction* Item = Child->WindowItem()) Item->deleteLater();
  if (FFocusTarget == Child) FFocusTarget = nullptr;
}

// Names receives the dialog's name text as typed; Type is both the preset and the result.
bool TMainForm::RunOpenDialog(std::string& Names, std::string& Type) {
  TOpenRoutineForm Dialog(*FStore, this);
  Dialog.SelectType(Type);
  if (Dialog.exec() != QDialog::Accepted) return false;
  Names = Dialog.NameText();
  Type = Dialog.TypeText();
  return true;
}

bool TMainForm::RunSaveAsDialog(std::string& Name, std::string& Type) {
  TSaveRoutineForm Dialog(*FStore, this);
  Dialog.SelectType(Type);
  Dialog.SetPresetName(Name);
  if (Dialog.exec() != QDialog::Accepted) return false;
  Name = Dialog.NameText();
  Type = Dialog.TypeText();
  return true;
}

// The caption used by prompts and the store is the current window title.
std::string TMainForm::Caption() { return FromQ(windowTitle()); }

// False while FDebug does not exist.
bool TMainForm::DebuggerStopped() const { return FDebug && FDebug->Debugger().State == debugger::dsStopped; }

void TMainForm::ShowCompilePage() {
  SetOutputVisible(true);
  FOutput->ShowPage(0);
}

void TMainForm::AppendCompileText(const std::string& Text) { FOutput->AppendCompileText(Text); }
bool TMainForm::CompileTextEmpty() const { return FOutput->CompileTextEmpty(); }

void TMainForm::SetOutputVisible(bool Visible) {
  // Keeps the menu item and the tool button checked to match, whoever made the change.
  FOutput->setVisible(Visible);
  miOutputWindow->setChecked(Visible);
  sbTools->setChecked(Visible);
}

void TMainForm::SetStatusBarVisible(bool Visible) {
  // Hidden it stays a thin line, as the frame keeps it.
  statusBar()->setFixedHeight(Visible ? StatusBarHeight : 1);
  // The panels are hidden along with the bar, so none of their text shows in the one-pixel line.
  for (QLabel* Panel : StatusPanels) Panel->setVisible(Visible);
  miStatusBar->setChecked(Visible);
}

// ---- Idle update ------------------------------------------------------------------------------

void TMainForm::IdleUpdate() {
  // Every caption is recomputed on each pass from the routine's name, type and namespace, the
  // connection's namespace and the modified flag.
  const std::string ConnectionNs = FConnection->NameSpace();
  TChildForm* Active = ActiveChild();
  for (TChildForm* Child : Children()) {
    Child->SetCaption(routines::DocumentCaption(Child->RoutineName, Child->RoutineType, Child->RoutineNamespace,
                                                ConnectionNs, Child->Modified()));
    if (Child == Active) {
      TRoutineEditor* Editor = Child->SynEdit();
      // The first panel shows the caret as line : column, the second the editing mode.
      StatusPanels[0]->setText(QStringLiteral("%1 : %2").arg(Editor->CaretLine()).arg(Editor->CaretColumn()));
      if (QAction* Item = Child->WindowItem()) Item->setChecked(true);
      StatusPanels[1]->setText(Editor->isReadOnly() ? QStringLiteral("Read only")
                          : Editor->overwriteMode() ? QStringLiteral("Overwrite")
                                                    : QStringLiteral("Insert"));
    }
  }
  // With no active routine window, both panels are emptied.
  if (!Active) {
    StatusPanels[0]->clear();
    StatusPanels[1]->clear();
  }
  if (FDebug) FDebug->IdleUpdate();
  miRecentlyUsed->menuAction()->setEnabled(!FRecent.Empty());
}

void TMainForm::FillRecentMenu() {
  miRecentlyUsed->clear();
  for (const std::string& Entry : FRecent.Entries()) {
    QAction* Item = miRecentlyUsed->addAction(ToQ(Entry));
    // Entry is captured by value, because the loop variable is gone when the item is triggered.
    connect(Item, &QAction::triggered, this, [this, Entry] { Guard([&] { FCommands->RecentClick(Entry, Entry); }); });
  }
  miRecentlyUsed->menuAction()->setEnabled(!FRecent.Empty());
}

// ---- Commands ---------------------------------------------------------------------------------

void TMainForm::Guard(const std::function<void()>& Command) {
  try {
    Command();
  } catch (const connection::EMConnectError& Error) {
    // A lost session gets a hint about Reconnect appended to the server's message.
    std::string Text = Error.what();
    // The session is gone (the server stopped or the network failed): say how to get it back.
    if (Error.ErrorCode == connection::ceNotConnected)
      Text += "\r\nUse Reconnect in the File menu to connect again.";
    FPrompter->ShowException(Text);
  } catch (const std::exception& Error) {
    FPrompter->ShowException(Error.what());
  }
  // Runs after success and after failure alike.
  IdleUpdate();
}

void TMainForm::ChildCommand(TChildForm* Child, TPopupCommand Command) {
  Guard([&] {
    switch (Command) {
      case TPopupCommand::Undo:
      case TPopupCommand::Redo:
      case TPopupCommand::Copy:
      case TPopupCommand::Cut:
      case TPopupCommand::Paste:
        // The editor is focused first because EditCommand acts on the editor only when the editor
        // has the focus.
        Child->SynEdit()->setFocus();
        EditCommand(Command);
        break;
      case TPopupCommand::Save: FCommands->Save(); break;
      case TPopupCommand::Search: FFind->Find(false); break;
      case TPopupCommand::Replace: FFind->Find(true); break;
      case TPopupCommand::Compile: FCommands->CompileCurrent(); break;
      case TPopupCommand::Close: FCommands->CloseDocument(Child); break;
      case TPopupCommand::GoToLabel: GoToLabelOfChild(Child); break;
    }
  });
}

void TMainForm::EditCommand(TPopupCommand Command) {
  QWidget* Focus = QApplication::focusWidget();
  TChildForm* Child = ActiveChild();
  if (Child && Focus == Child->SynEdit()) {
    TRoutineEditor* Editor = Child->SynEdit();
    // A read-only editor accepts only Copy; Undo, Redo, Cut and Paste do nothing.
    const bool Writable = !Editor->isReadOnly();
    switch (Command) {
      case TPopupCommand::Undo: if (Writable) Editor->undo(); break;
      case TPopupCommand::Redo: if (Writable) Editor->redo(); break;
      case TPopupCommand::Cut: if (Writable) Editor->cut(); break;
      case TPopupCommand::Paste: if (Writable) Editor->paste(); break;
      case TPopupCommand::Copy: Editor->copy(); break;
      default: break;
    }
    return;
  }
  // Another control has the focus: the clipboard commands go to it, the others do nothing.
  auto* Edit = qobject_cast<QLineEdit*>(Focus);
  // Checked after the line-edit test, so a focused combo sends the command to its own line edit.
  if (auto* Combo = qobject_cast<QComboBox*>(Focus)) Edit = Combo->lineEdit();  // the combo holds the focus for it
  if (Edit) {
    if (Command == TPopupCommand::Cut) Edit->cut();
    if (Command == TPopupCommand::Copy) Edit->copy();
    if (Command == TPopupCommand::Paste) Edit->paste();
  }
}

void TMainForm::FillLabelBox() {
  // The typed text is kept across the refill and put back afterwards.
  const QString Typed = cbLabel->currentText();
  cbLabel->clear();
  if (TChildForm* Child = ActiveChild()) {
    QStringList Labels;
    for (const std::string& Label : routines::LabelsOfLines(Child->Lines())) Labels << ToQ(Label);
    Labels.sort(Qt::CaseInsensitive);
    cbLabel->addItems(Labels);
  }
  // No item is selected after the refill, so the restored edit text is not replaced by the first
  // label.
  cbLabel->setCurrentIndex(-1);
  cbLabel->setEditText(Typed);
}

void TMainForm::LabelBoxFollowActive() {
  TChildForm* Active = ActiveChild();
  // The box is only switched when the active window has changed.
  if (Active == FLabelOwner) return;
  // The text goes into a dynamic property of the window it belongs to and comes back when that
  // window is active again.
  if (FLabelOwner) FLabelOwner->setProperty("LabelBoxText", cbLabel->currentText());
  cbLabel->clear();
  cbLabel->setEditText(Active ? Active->property("LabelBoxText").toString() : QString());
  FLabelOwner = Active;
}

void TMainForm::GoToLabel(const std::string& Text) {
  TChildForm* Child = ActiveChild();
  if (!Child) return;
  // FindLabelLine gives a 0-based line, or a negative value when the label is not found; GoToLine
  // takes 1-based lines.
  const int Line = routines::FindLabelLine(Child->Lines(), Text);
  if (Line < 0) return;
  Child->SynEdit()->GoToLine(Line + 1, true);
  Child->SynEdit()->setFocus();
}

void TMainForm::GoToLabelOfChild(TChildForm* Child) {
  const std::string Target = Child->SynEdit()->LabelTarget();
  // Nothing happens when there is no target under the cursor or the document is of type INC.
  if (Target.empty() || routines::SameText(Child->RoutineType, "INC")) return;
  // "TAG^ROU" splits into label "TAG" and routine "ROU"; "TAG" alone has no routine and is looked
  // up in this document.
  const std::size_t Caret = Target.find('^');
  const std::string Label = Target.substr(0, Caret);
  const std::string Routine = Caret == std::string::npos ? std::string() : Target.substr(Caret + 1);
  if (Routine.empty()) {
    GoToLabel(Label);
    return;
  }
  // Only a name that can be a routine is looked up on the server.
  if (!routines::IsValidRoutineName(Routine)) return;
  routines::TTimerPause Pause(FStore->Timers);
  const std::string Ns = Child->RoutineNamespace;
  // MAC is opened first and INT only if no MAC window appears, both in the document's namespace.
  FStore->OpenRoutine(*this, Routine, "MAC", Ns);
  TRoutineDocument* Found = FStore->FindRoutineWindow(*this, Routine, "MAC", Ns);
  if (!Found) {
    FStore->OpenRoutine(*this, Routine, "INT", Ns);
    Found = FStore->FindRoutineWindow(*this, Routine, "INT", Ns);
  }
  // GoToLabel searches the active window, so the jump lands in the routine just opened.
  if (Found) GoToLabel(Label);
}

void TMainForm::GoToSourceLine(const std::string& Name, const std::string& Type, long long Line) {
  // Uses the connection's current namespace, not the namespace of any open document.
  const std::string Ns = FConnection->NameSpace();
  FStore->OpenRoutine(*this, Name, Type, Ns);
  TRoutineDocument* Found = FStore->FindRoutineWindow(*this, Name, Type, Ns);
  if (!Found) return;
  auto* Child = static_cast<TChildForm*>(Found);
  Child->SynEdit()->GoToLine(Line, false);
  FFocusTarget = Child;
  // Focus moves when ToFocus fires, not here.
  ToFocus->start();
}

void TMainForm::miOptionsClick() {
  // The store's timers stay paused until the dialog is done.
  routines::TTimerPause Pause(FStore->Timers);
  TOptionsForm Dialog(this);
  Dialog.Preset(FOptions, *FDefaultSynHighlighter);
  if (Dialog.exec() != QDialog::Accepted) return;
  // Result is given the current options as its base; the new options are saved before they are
  // handed on.
  FOptions = Dialog.Result(FOptions);
  FOptions.SaveEditorOptions();
  FStore->Settings.CompileOnSave = FOptions.CompileOnSave;
  FStore->Settings.ShowDateTime = FOptions.ShowDateTime;
  FCommands->AskBeforeReload = !FOptions.DontAskReload;
  // The dialog's preview colours become the defaults, are saved, and are then copied into every
  // open document below.
  highlight::CopyColors(Dialog.PreviewHighlighter(), *FDefaultSynHighlighter);
  QFont ListFont = FixedFont(FOptions.FontName, FOptions.FontSize);
  // FontStyle is a bit set: 5 gives bold and underline.
  ListFont.setBold(FOptions.FontStyle & 1);
  ListFont.setItalic(FOptions.FontStyle & 2);
  ListFont.setUnderline(FOptions.FontStyle & 4);
  ListFont.setStrikeOut(FOptions.FontStyle & 8);
  FOutput->SetListFont(ListFont);
  SaveColours(*FDefaultSynHighlighter);
  // The Debug menu follows the new setting at once.
  FDebug->SetMenuShown(FOptions.ShowDebugMenu);
  for (TChildForm* Child : Children()) {
    ApplyEditorSettings(Child);
    for (highlight::TSynCustomHighlighter* H : Child->Highlighters()) highlight::CopyColors(*FDefaultSynHighlighter, *H);
  }
}

void TMainForm::miExportRoutinesClick() { FInterchange->miExportRoutinesClick(); }
void TMainForm::miImportRoutinesClick() { FInterchange->miImportRoutinesClick(); }
void TMainForm::miExportGlobalsClick() { FInterchange->miExportGlobalsClick(); }
void TMainForm::miImportGlobalsClick() { FInterchange->miImportGlobalsClick(); }

void TMainForm::miAboutClick() {
  routines::TTimerPause Pause(FStore->Timers);
  TAboutForm About(this);
  About.exec();
}

void TMainForm::miPrintClick() {
  TChildForm* Child = ActiveChild();
  if (!Child) return;
  TRoutinePrinter Printer;
  Printer.SetTitle(ToQ(Child->RoutineName));
  QPrintDialog Dialog(&Printer, this);
  if (Dialog.exec() != QDialog::Accepted) return;
  Printer.printRange(Child->SynEdit());
}

void TMainForm::miPrintPreviewClick() {
  TChildForm* Child = ActiveChild();
  if (!Child) return;
  TRoutinePrinter Printer;
  Printer.SetTitle(ToQ(Child->RoutineName));
  QPrintPreviewDialog Preview(&Printer, this);
  connect(&Preview, &QPrintPreviewDialog::paintRequested, this, [&Printer, Child](QPrinter*) {
    Printer.printRange(Child->SynEdit());
  });
  Preview.exec();
}

void TMainForm::miWindowListClick() {
  TWindowsForm Dialog(this);
  const QList<TChildForm*> Windows = Children();
  // With no routine windows the list dialog is not shown.
  if (Windows.isEmpty()) return;
  TChildForm* Active = ActiveChild();
  for (TChildForm* Child : Windows) {
    auto* Entry = new QListWidgetItem(Child->windowTitle(), Dialog.lbWindows);
    // Each list entry keeps a pointer to its window, so the choice does not depend on the title
    // text.
    Entry->setData(Qt::UserRole, QVariant::fromValue(static_cast<QObject*>(Child)));
    if (Child == Active) {
      Dialog.lbWindows->setCurrentItem(Entry);
      Dialog.lbWindows->scrollToItem(Entry, QAbstractItemView::PositionAtTop);
    }
  }
  const int Result = Dialog.exec();
  QListWidgetItem* Selected = Dialog.lbWindows->currentItem();
  // Nothing happens when the dialog was rejected or no entry is current.
  if (!Selected || Result == QDialog::Rejected) return;
  // The guarded pointer covers a window that closed while the dialog was open.
  QPointer<TChildForm> Target = qobject_cast<TChildForm*>(Selected->data(Qt::UserRole).value<QObject*>());
  if (!Target) return;
  Target->BringToFront();
  // The window is brought to the front before it is closed, so any save question refers to the
  // visible window.
  if (Result == TWindowsForm::CloseWindowResult) FCommands->CloseDocument(Target.data());
}

void TMainForm::miHelpClick(const QString& RelativePath) {
  // The manual goes through OpenHelpFile; any other path is resolved against the program's
  // directory.
  if (RelativePath.endsWith(QLatin1String(connection::ui::kManualFileName))) {
    connection::ui::OpenHelpFile(*FPrompter, Caption(), OpenDocument, HelpDirectory);
    return;
  }
  // The language guides are not shipped (their items stay hidden): beside the program if at all.
  const QString Path = QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(RelativePath);
  // The setup's opener is used when there is one, and the desktop handler otherwise.
  if (OpenDocument)
    OpenDocument(Path);
  else
    QDesktopServices::openUrl(QUrl::fromLocalFile(Path));
}

// ---- Exit -------------------------------------------------------------------------------------

bool TMainForm::ExitPreparation() {
  // CloseAll asks about and closes the documents; a zero ExitFlag afterwards stops the exit.
  FCommands->CloseAll();
  if (FCommands->ExitFlag == 0) return false;
  for (TChildForm* Child : Children()) {
    if (Child->Modified()) {
      // A save the server refused leaves its text here: ending now would lose it.
      FCommands->ExitFlag = 0;
      return false;
    }
    // Each remaining routine window goes to the recent list so that SavePlacement stores it.
    if (!Child->RoutineName.empty()) FRecent.Add(routines::FullRoutineName(Child->RoutineName, Child->RoutineType));
  }
  return true;
}

void TMainForm::miExitClick() {
  FDebug->DetachSession();
  // The Exit command sets 2 and closeEvent sets 1 before the same preparation; the close() below
  // runs through closeEvent, so the preparation runs once more.
  FCommands->ExitFlag = 2;
  if (!ExitPreparation()) return;
  close();
}

void TMainForm::closeEvent(QCloseEvent* Event) {
  // Terminate has already decided the exit, so no documents are asked about.
  if (FTerminating) {
    Event->accept();
    return;
  }
  FCommands->ExitFlag = 1;
  bool Proceed = false;
  // An error during preparation shows a message and keeps the window open.
  try {
    Proceed = ExitPreparation();
  } catch (const std::exception& Error) {
    FPrompter->ShowException(Error.what());
  }
  if (!Proceed) {
    Event->ignore();
    return;
  }
  // The geometry and recent list are saved only when the close goes ahead.
  SavePlacement();
  // A debugged process runs on without the debugger.
  FDebug->DetachSession();
  // No update checks or idle refreshes run once the window is closing.
  CheckUpdate->stop();
  IdleTimer->stop();
  Event->accept();
}

}  // namespace orvane::routine_editor
