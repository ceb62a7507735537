#include "routine_editor/ui/TMainForm.h"

#include <QAbstractItemView>
#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QRadioButton>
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
#include <QToolButton>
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
#include "debugger/TZelvarDebugger.h"
#include "routine_editor/TDocumentCommands.h"
#include "routine_editor/ui/TIcons.h"
#include "routine_editor/ui/TOptionsForm.h"
#include "routine_editor/ui/TOutputPane.h"
#include "routine_editor/ui/TRoutineEditor.h"
#include "routine_editor/ui/TRoutinePrinter.h"
#include "routine_editor/ui/TRoutinesForm.h"
#include "routine_editor/ui/TSearchDialogs.h"
#include "routine_editor/ui/TSearchInFiles.h"
#include "routine_editor/ui/TSettingsStore.h"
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
const char* const UnconnectedCaption = "Zelvar Routine Editor";
constexpr int StatusBarHeight = 19;

// "Short| Long": the short part is the tooltip, the long part goes to status panel 2.
void SetHint(QAction* Item, const char* Hint) {
  const QString Text = QString::fromLatin1(Hint);
  const int Bar = Text.indexOf(QLatin1Char('|'));
  const QString Short = Bar < 0 ? Text : Text.left(Bar).trimmed();
  const QString Long = Bar < 0 ? Text : Text.mid(Bar + 1).trimmed();
  if (!Short.isEmpty()) Item->setToolTip(Short);
  Item->setStatusTip(Long);
}
// The label box fills its list just before it drops down, by mouse or by keyboard.
class TLabelBox : public QComboBox {
 public:
  using QComboBox::QComboBox;
  std::function<void()> OnDropDown;
  void showPopup() override {
    if (OnDropDown) OnDropDown();
    QComboBox::showPopup();
  }
};
}  // namespace

// The update check and the debugger poll, as the routine operations pause them.
struct TMainForm::TTimerAdapter : routines::TPausableTimer {
  explicit TTimerAdapter(QTimer* T) : Timer(T) {}
  bool IsEnabled() const override { return Timer->isActive(); }
  void SetEnabled(bool Enabled) override {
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
  if (FSetup.Prompter) {
    FPrompter = FSetup.Prompter;
  } else {
    FOwnPrompter = std::make_unique<connection::ui::TQtPrompter>(this);
    FPrompter = FOwnPrompter.get();
  }

  // Settings first: everything below is built with them.
  FOptions = TEditorOptions::Load();
  FSearch = TSearchState::Load();
  FDefaultSynHighlighter = highlight::CreateDefaultSynHighlighter();
  LoadColours(*FDefaultSynHighlighter);

  FConnection = std::make_unique<connection::TZelvarConnect>();
  FConnection->SetConnectType(connection::cntZelvar);
  FNotifier = std::make_unique<connection::TQtSocketNotifierHook>();
  FConnection->SetNotifierHook(FNotifier.get());
  FWaitIndicator = std::make_unique<connection::ui::TWaitIndicator>(*FConnection, this);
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
  FSplitter->setStretchFactor(0, 1);
  FSplitter->setStretchFactor(1, 0);
  FSplitter->setCollapsible(0, false);
  FSplitter->setSizes({440, 103});
  setCentralWidget(FSplitter);
  QFont ListFont = FixedFont(FOptions.FontName, FOptions.FontSize);
  FOutput->SetListFont(ListFont);
  FOutput->OnGoToLine = [this](const routines::TSourceRef& Ref) {
    Guard([&] { GoToSourceLine(Ref.Name, Ref.Type, Ref.Line); });
  };

  auto MakeTimer = [this](const char* Name, int Interval, bool SingleShot) {
    auto* T = new QTimer(this);
    T->setObjectName(QLatin1String(Name));
    T->setInterval(Interval);
    T->setSingleShot(SingleShot);
    return T;
  };
  Timer1 = MakeTimer("Timer1", 20, true);
  ConnectTimer = MakeTimer("ConnectTimer", 200, true);
  ToFocus = MakeTimer("ToFocus", 5, true);
  CheckUpdate = MakeTimer("CheckUpdate", 3000, false);
  DebugWait = MakeTimer("DebugWait", 50, false);
  IdleTimer = MakeTimer("IdleTimer", 100, false);
  FCheckUpdateTimer = std::make_unique<TTimerAdapter>(CheckUpdate);
  FDebugWaitTimer = std::make_unique<TTimerAdapter>(DebugWait);

  FStore = std::make_unique<routines::TRoutineStore>(*FConnection, *FPrompter);
  FStore->Timers = {FCheckUpdateTimer.get(), FDebugWaitTimer.get()};
  FStore->CompileOutput = this;
  FStore->Settings.CompileOnSave = FOptions.CompileOnSave;
  FStore->Settings.ShowDateTime = FOptions.ShowDateTime;
  FStore->Caption = [this] { return Caption(); };
  FStore->DateTimeText = [] {
    const QLocale Locale;
    const QDateTime Now = QDateTime::currentDateTime();
    return FromQ(Locale.toString(Now.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
                 Locale.toString(Now.time(), QLocale::LongFormat));
  };
  FCommands = std::make_unique<TDocumentCommands>(*FStore, *this);
  FInterchange = std::make_unique<interchange::ui::TInterchangeCommands>(this, *FStore);
  FSearchInFiles = std::make_unique<TSearchInFiles>(TSearchInFiles::TWiring{
      this, FConnection.get(), FPrompter, FOutput, &FSearch, FStore->Timers, [this] { return Caption(); }, [this] {
        SetOutputVisible(true);
        FOutput->ShowPage(1);
      }});
  FCommands->AskBeforeReload = !FOptions.DontAskReload;

  CreateActions();
  CreateMenus();
  CreateToolBar();
  CreateStatusBar();
  FDebug = std::make_unique<TDebugCommands>(*this);
  FDebug->CreateMenu(mnDebug, ToolBar);
  FDebug->SetMenuShown(FOptions.ShowDebugMenu);
  LoadPlacement();

  connect(Timer1, &QTimer::timeout, this, [this] {
    Timer1->stop();
    statusBar()->repaint();
    routines::TTimerPause Pause(FStore->Timers);
    RunWelcome();
  });
  connect(ConnectTimer, &QTimer::timeout, this, [this] {
    ConnectTimer->stop();
    if (FConnection->Active()) {
      setWindowTitle(TitleText());
      QGuiApplication::setApplicationDisplayName(TitleText());
    }
  });
  connect(ToFocus, &QTimer::timeout, this, [this] {
    ToFocus->stop();
    if (FFocusTarget) FFocusTarget->SynEdit()->setFocus();
    FFocusTarget = nullptr;
  });
  connect(CheckUpdate, &QTimer::timeout, this, [this] { Guard([this] { FCommands->UpdateCheck(); }); });
  connect(IdleTimer, &QTimer::timeout, this, &TMainForm::IdleUpdate);
  connect(FMdiArea, &QMdiArea::subWindowActivated, this, [this](QMdiSubWindow*) {
    LabelBoxFollowActive();
    IdleUpdate();
  });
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
  FDebug.reset();
  FConnection->SetNotifierHook(nullptr);
  FConnection->OnTerminalOutput = nullptr;
  if (FConnection->Active()) FConnection->SetActive(false);
}

// ---- Building ---------------------------------------------------------------------------------

void TMainForm::CreateActions() {
  auto Make = [this](const char* Name, const char* Caption, const char* Hint, const QKeySequence& Keys = {},
                     const QString& Icon = QString()) {
    auto* Item = new QAction(QLatin1String(Caption), this);
    Item->setObjectName(QLatin1String(Name));
    if (!Keys.isEmpty()) Item->setShortcut(Keys);
    if (Hint) SetHint(Item, Hint);
    if (!Icon.isEmpty()) Item->setIcon(TIcons::Tool(Icon));
    return Item;
  };
  auto Run = [this](QAction* Item, std::function<void()> Body) {
    connect(Item, &QAction::triggered, this, [this, Body = std::move(Body)] { Guard(Body); });
  };

  miNew = Make("miNew", "&New", "New Routine| Create new editor window with empty routine", QKeySequence(Qt::CTRL | Qt::Key_N), "new");
  miOpen = Make("miOpen", "&Open...", "Open Routine| Open existing routine", QKeySequence(Qt::CTRL | Qt::Key_O), "open");
  miSave = Make("miSave", "&Save", "Save Routine| Save current routine to database", QKeySequence(Qt::CTRL | Qt::Key_S), "save");
  miSaveAs = Make("miSaveAs", "Save &As...", "Save As| Save current routine using different name");
  miSaveAll = Make("miSaveAll", "Save All", "Save All Routines| Save all modified routines to database", {}, "saveall");
  miImportRoutines = Make("miImportRoutines", "Import Routines...", "Import Routines| Select file on local computer to import routines.");
  miImportGlobals = Make("miImportGlobals", "Import Globals...", "Import Globals| Select file on local computer to import globals.");
  miImportBytecode = Make("miImportBytecode", "Import Bytecode...", "Import Bytecode| Select file on local computer to import bytecode.");
  miExportRoutines = Make("miExportRoutines", "Export Routines...", "Export Routines| Select routines and file on local computer to export to.");
  miExportGlobals = Make("miExportGlobals", "Export Globals...", "Export Globals| Select globals and file on local computer to export to.");
  miExportBytecode = Make("miExportBytecode", "Export Bytecode...", "Export Bytecode| Select bytecode and file on local computer to export to.");
  miReconnect = Make("miReconnect", "&Reconnect...", "Reconnect| Change current database connected to");
  miPrint = Make("miPrint", "Print...", "Print| Print current opened routine's text", QKeySequence(Qt::CTRL | Qt::Key_P), "print");
  miPrintPreview = Make("miPrintPreview", "Print Preview...", "Print| Preview current routine and print", {}, "preview");
  miExit = Make("miExit", "&Exit", "Exit| Exit Routine Editor");

  miUndo = Make("miUndo", "Undo", "Undo| Undo last text change", QKeySequence(Qt::CTRL | Qt::Key_Z), "undo");
  miRedo = Make("miRedo", "Redo", "Redo| Redo previous text change", QKeySequence(Qt::SHIFT | Qt::CTRL | Qt::Key_Z), "redo");
  miCut = Make("miCut", "Cut", "Cut| Cut current selection to clipboard", QKeySequence(Qt::CTRL | Qt::Key_X), "cut");
  miCopy = Make("miCopy", "Copy", "Copy| Copy current selection to clipboard", QKeySequence(Qt::CTRL | Qt::Key_C), "copy");
  miPaste = Make("miPaste", "Paste", "Paste| Paste to routine text from clipboard", QKeySequence(Qt::CTRL | Qt::Key_V), "paste");
  miSelectAll = Make("miSelectAll", "Select All", "Select All| Select entire routine text", QKeySequence(Qt::CTRL | Qt::Key_A));
  miSearch = Make("miSearch", "Search..", "Search| Search text in current routine", QKeySequence(Qt::CTRL | Qt::Key_F));
  miSearchInFiles = Make("miSearchInFiles", "Search in Files...", "Search in Files| Search text inside routines in database");
  miReplace = Make("miReplace", "Replace...", "Replace| Search and replace text in current routine", QKeySequence(Qt::CTRL | Qt::Key_R));
  miSearchAgain = Make("miSearchAgain", "Search Again", "Search Again| Continue search in text.", QKeySequence(Qt::Key_F3));

  miToolbar = Make("miToolbar", "Toolbar", "Toolbar| Show or hide toolbar");
  miOutputWindow = Make("miOutputWindow", "Output Window", "Tools| Show or hide compilation and search panels");
  miStatusBar = Make("miStatusBar", "Status Bar", "Status Bar| Show or hide status bar");
  miOtherSource = Make("miOtherSource", "Other Source...", "View Other Source| Switch to pair source (MAC->INT or INT->MAC)", QKeySequence(Qt::Key_F6));
  miShowSpecialChars = Make("miShowSpecialChars", "Show Special Chars", "Show Special| Show or hide special characters in rotine text");
  miOptions = Make("miOptions", "Options...", "Options| Show current editor options");
  miShowHints = Make("miShowHints", "Show hints", "Show Hints| Show or hide toolbar hints");
  for (QAction* Check : {miToolbar, miOutputWindow, miStatusBar, miShowSpecialChars, miShowHints}) Check->setCheckable(true);
  miToolbar->setChecked(true);
  miOutputWindow->setChecked(true);
  miStatusBar->setChecked(true);
  miShowSpecialChars->setChecked(FOptions.ShowSpecialChars);
  miShowHints->setChecked(FOptions.ShowHints);

  miCompileCurrent = Make("miCompileCurrent", "Compile Current", "Compile| Compile current routine to bytecode", QKeySequence(Qt::CTRL | Qt::Key_F9), "compile");
  miCompileAll = Make("miCompileAll", "Compile All", "Compile All| Compile all opened routines to bytecode");

  miTile = Make("miTile", "&Tile", "Tile| Show editor windows tiled");
  miCascade = Make("miCascade", "Cascade", "Cascade| Show editor windows cascading");
  miClose = Make("miClose", "Close", "Close| Close current editor window", QKeySequence(Qt::CTRL | Qt::Key_F4));
  miCloseAll = Make("miCloseAll", "Close All", "Close All| Close all opened editor windows");
  miWindowList = Make("miWindowList", "Window List...", "Window List | Show list of all opened windows with routines.", QKeySequence(Qt::Key_F11));

  miLanguageGuide = Make("miLanguageGuide", "Zelvar Language Guide", "|Show online documentation - Zelvar Language Guide.");
  miAdvancedGuide = Make("miAdvancedGuide", "Zelvar Advanced Guide", "|Show online documentation - Zelvar Advanced Guide.");
  miOrvaneHelp = Make("miOrvaneHelp", "Orvane Tools Help", "|Show online documentation -about Orvane Tools.");
  miAbout = Make("miAbout", "&About...", "About| Show information about Routine Editor");

  sbReload = Make("sbReload", "Reload", "Reload| Reload current routine from database ignoring made changes", {}, "reload");
  sbTools = Make("sbTools", "Output Window", "Tools| Show or hide compilation and search panels", {}, "tools");
  sbTools->setCheckable(true);
  sbTools->setChecked(true);

  // What start-up hides: the bytecode commands and the language guides, shown nowhere.
  for (QAction* Hidden : {miImportBytecode, miExportBytecode, miLanguageGuide, miAdvancedGuide}) {
    Hidden->setVisible(false);
    Hidden->setEnabled(false);
  }
  // Import, export and search in files come with their own subsystems.
  for (QAction* Later : {miImportRoutines, miImportGlobals, miExportRoutines, miExportGlobals, miSearchInFiles})
    Later->setEnabled(false);
  miSearchInFiles->setEnabled(true);

  for (QAction* Ready : {miImportRoutines, miImportGlobals, miExportRoutines, miExportGlobals}) Ready->setEnabled(true);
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
  Run(miSelectAll, [this] {
    if (TChildForm* Child = ActiveChild(); Child && QApplication::focusWidget() == Child->SynEdit())
      Child->SynEdit()->selectAll();
  });
  Run(miSearch, [this] { FindCommand(false); });
  Run(miReplace, [this] { FindCommand(true); });
  Run(miSearchAgain, [this] { SearchAgain(); });
  Run(miSearchInFiles, [this] { FSearchInFiles->Execute(); });
  connect(miToolbar, &QAction::toggled, this, [this](bool On) { ToolBar->setVisible(On); });
  connect(miOutputWindow, &QAction::triggered, this, [this](bool On) { SetOutputVisible(On); });
  connect(sbTools, &QAction::triggered, this, [this](bool On) { SetOutputVisible(On); });
  connect(miStatusBar, &QAction::toggled, this, &TMainForm::SetStatusBarVisible);
  Run(miOtherSource, [this] { FCommands->OtherSource(); });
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
  Run(sbReload, [this] {
    FCommands->Reload();
    if (FCommands->AskBeforeReload == FOptions.DontAskReload) {
      FOptions.DontAskReload = !FCommands->AskBeforeReload;
      TSettingsStore::WriteFlag(QStringLiteral("DontAskReload"), FOptions.DontAskReload);
    }
  });

  FWindowItems = new QActionGroup(this);
  FWindowItems->setExclusive(true);
}

void TMainForm::CreateMenus() {
  auto Menu = [this](const char* Name, const char* Caption, const char* Hint) {
    QMenu* M = menuBar()->addMenu(QLatin1String(Caption));
    M->setObjectName(QLatin1String(Name));
    M->setToolTipsVisible(false);
    SetHint(M->menuAction(), Hint);
    return M;
  };
  mnFile = Menu("mnFile", "&File", "File| File operations: open, save etc.");
  mnFile->addActions({miNew, miOpen, miSave, miSaveAs, miSaveAll});
  mnFile->addSeparator();
  mnImport = mnFile->addMenu(QStringLiteral("Import"));
  SetHint(mnImport->menuAction(), "Import| Import routines, globals or bytecode");
  mnImport->addActions({miImportRoutines, miImportGlobals, miImportBytecode});
  mnExport = mnFile->addMenu(QStringLiteral("Export"));
  SetHint(mnExport->menuAction(), "Export| Export routines, globals or bytecode");
  mnExport->addActions({miExportRoutines, miExportGlobals, miExportBytecode});
  mnFile->addSeparator();
  mnFile->addAction(miReconnect);
  mnFile->addSeparator();
  mnFile->addActions({miPrint, miPrintPreview});
  mnFile->addSeparator();
  miRecentlyUsed = mnFile->addMenu(QStringLiteral("Recently Used"));
  miRecentlyUsed->setObjectName(QStringLiteral("miRecentlyUsed"));
  SetHint(miRecentlyUsed->menuAction(), "Recently Used| Show most recently used routines list");
  mnFile->addSeparator();
  mnFile->addAction(miExit);
  connect(mnFile, &QMenu::aboutToShow, this, &TMainForm::FillRecentMenu);

  mnEdit = Menu("mnEdit", "&Edit", "Edit| Edit operations: copy, paste, search etc.");
  mnEdit->addActions({miUndo, miRedo});
  mnEdit->addSeparator();
  mnEdit->addActions({miCut, miCopy, miPaste, miSelectAll});
  mnEdit->addSeparator();
  mnEdit->addActions({miSearch, miSearchInFiles, miReplace, miSearchAgain});

  mnView = Menu("mnView", "&View", "View| Show additional information and options");
  mnView->addActions({miToolbar, miOutputWindow, miStatusBar});
  mnView->addSeparator();
  mnView->addActions({miOtherSource, miShowSpecialChars});
  mnView->addSeparator();
  mnView->addActions({miOptions, miShowHints});

  mnCompile = Menu("mnCompile", "&Compile", "Compile| Compile current opened routine (s)");
  mnCompile->addActions({miCompileCurrent, miCompileAll});

  // The debugger's menu: hidden and disabled at start-up; TDebugCommands fills it.
  mnDebug = Menu("mnDebug", "&Debug", "Debug| Run, stop, step debugged process.");
  mnDebug->menuAction()->setVisible(false);
  mnDebug->menuAction()->setEnabled(false);

  mnWindow = Menu("mnWindow", "&Window", "Windows| Show current editor windows");
  mnWindow->addActions({miTile, miCascade});
  mnWindow->addSeparator();
  mnWindow->addActions({miClose, miCloseAll});
  mnWindow->addSeparator();
  mnWindow->addAction(miWindowList);

  mnHelp = Menu("mnHelp", "&Help", "Help| Help on Zelvar Routine Editor");
  mnHelp->addActions({miLanguageGuide, miAdvancedGuide, miOrvaneHelp});
  mnHelp->addSeparator();
  mnHelp->addAction(miAbout);
}

void TMainForm::CreateToolBar() {
  ToolBar = addToolBar(QStringLiteral("ToolBar"));
  ToolBar->setObjectName(QStringLiteral("ToolBar"));
  ToolBar->setMovable(false);
  ToolBar->setIconSize(QSize(16, 16));
  ToolBar->addActions({miNew, miOpen, miSave, miSaveAll, miPrintPreview});
  ToolBar->addSeparator();
  ToolBar->addActions({miCut, miCopy, miPaste});
  ToolBar->addSeparator();
  ToolBar->addActions({miUndo, miRedo});
  ToolBar->addSeparator();
  ToolBar->addAction(sbTools);
  cbLabel = new TLabelBox(ToolBar);
  static_cast<TLabelBox*>(cbLabel)->OnDropDown = [this] { FillLabelBox(); };
  cbLabel->setObjectName(QStringLiteral("cbLabel"));
  cbLabel->setEditable(true);
  cbLabel->setInsertPolicy(QComboBox::NoInsert);
  cbLabel->setMaxVisibleItems(16);
  cbLabel->setMinimumWidth(160);
  QFont LabelFont = cbLabel->font();
  LabelFont.setPointSize(10);
  cbLabel->setFont(LabelFont);
  cbLabel->setToolTip(QStringLiteral("Go to Label + Offset"));
  cbLabel->setStatusTip(QStringLiteral("Enter label name and offset (optionally) to go to"));
  cbLabel->installEventFilter(this);
  ToolBar->addWidget(cbLabel);
  connect(cbLabel, &QComboBox::activated, this, [this](int) { Guard([this] { GoToLabel(FromQ(cbLabel->currentText())); }); });
  connect(cbLabel->lineEdit(), &QLineEdit::returnPressed, this,
          [this] { Guard([this] { GoToLabel(FromQ(cbLabel->currentText())); }); });
  ToolBar->addActions({miCompileCurrent, sbReload});
  // The debugger's buttons come last, added with the Debug menu.
  ToolBar->installEventFilter(this);
}

void TMainForm::CreateStatusBar() {
  QStatusBar* Bar = statusBar();
  Bar->setObjectName(QStringLiteral("StatusBar"));
  Bar->setSizeGripEnabled(false);
  Bar->setFixedHeight(StatusBarHeight);
  for (int I = 0; I < 3; ++I) {
    FPanels[I] = new QLabel(Bar);
    FPanels[I]->setObjectName(QStringLiteral("StatusPanel%1").arg(I));
    FPanels[I]->setFrameShape(QFrame::StyledPanel);
    FPanels[I]->setFrameShadow(QFrame::Sunken);
  }
  FPanels[0]->setAlignment(Qt::AlignCenter);
  FPanels[0]->setFixedWidth(80);
  FPanels[1]->setAlignment(Qt::AlignCenter);
  FPanels[1]->setFixedWidth(100);
  Bar->addWidget(FPanels[0]);
  Bar->addWidget(FPanels[1]);
  Bar->addWidget(FPanels[2], 1);
}

// ---- Placement and settings --------------------------------------------------------------------

void TMainForm::LoadPlacement() {
  const QByteArray Geometry = TSettingsStore::ReadPlacement(QString(), QStringLiteral("Geometry")).toByteArray();
  if (!Geometry.isEmpty()) restoreGeometry(Geometry);
  std::vector<std::string> Entries;
  for (const QString& E : TSettingsStore::ReadList(QString(), QStringLiteral("MRU"))) Entries.push_back(FromQ(E));
  FRecent.Assign(Entries);
}

void TMainForm::SavePlacement() {
  TSettingsStore::WritePlacement(QString(), QStringLiteral("Geometry"), saveGeometry());
  QStringList Entries;
  for (const std::string& E : FRecent.Entries()) Entries << ToQ(E);
  TSettingsStore::WriteList(QString(), QStringLiteral("MRU"), Entries);
}

void TMainForm::ShowHints(bool Show) {
  // Tool tips come from the tool bar's buttons and the label box: the filter silences them
  // while the setting is off.
  for (QWidget* Button : ToolBar->findChildren<QWidget*>()) Button->installEventFilter(this);
  ToolBar->setProperty("NoHints", !Show);
}

bool TMainForm::eventFilter(QObject* Watched, QEvent* Event) {
  if (Event->type() == QEvent::ToolTip && !FOptions.ShowHints) return true;
  return QMainWindow::eventFilter(Watched, Event);
}

bool TMainForm::event(QEvent* Event) {
  if (Event->type() == QEvent::StatusTip) {
    FPanels[2]->setText(static_cast<QStatusTipEvent*>(Event)->tip());
    return true;
  }
  return QMainWindow::event(Event);
}

void TMainForm::ApplyEditorSettings(TChildForm* Child) {
  Child->SynEdit()->ApplyOptions(FOptions, FOptions.ShowSpecialChars);
  Child->Lexer()->SetBaseFont(Child->SynEdit()->EditorFont());
}

// ---- Connection ------------------------------------------------------------------------------

QString TMainForm::TitleText() const {
  const std::string& Server = FConnection->Host().empty() ? FConnection->ServerAddress() : FConnection->Host();
  return QStringLiteral("Orvane Routine Editor @ ") + ToQ(Server) + QStringLiteral(" : ") +
         ToQ(FConnection->NameSpace());
}

connection::ui::TProfilePick TMainForm::PickProfileWithDialog() {
  connection::ui::TConnectForm Form(*FPrompter, this);
  Form.SetPreselected(FProfileInUse);
  connection::ui::TProfilePick Pick;
  if (Form.exec() != QDialog::Accepted) return Pick;
  Pick.Choice = Form.GetConnection(Pick.Profile) ? connection::ui::TProfileChoice::Selected
                                                 : connection::ui::TProfileChoice::NoSelection;
  return Pick;
}

connection::ui::TConnectFlow TMainForm::MakeFlow() {
  connection::ui::TConnectFlow Flow{*FConnection, *FPrompter, {}, {}, {}, {}, {}};
  Flow.PickProfile = FSetup.PickProfile ? FSetup.PickProfile : [this] { return PickProfileWithDialog(); };
  Flow.Caption = [this] { return Caption(); };
  Flow.BeforeAttempt = [this] { ConnectTimer->start(); };
  Flow.OnConnected = [this] {
    setWindowTitle(TitleText());
    QGuiApplication::setApplicationDisplayName(TitleText());
  };
  return Flow;
}

void TMainForm::ConnectionEstablished() {
  ConnectTimer->stop();
  setWindowTitle(TitleText());
  QGuiApplication::setApplicationDisplayName(TitleText());
  // Routines changed by another session are offered for reload while connected.
  CheckUpdate->start();
}

void TMainForm::ConnectAtStart() {
  auto Flow = MakeFlow();
  const auto Outcome = connection::ui::RunStartUpConnect(Flow);
  // A failed attempt inside the loop has been reported there and the dialog shown again; the
  // one-shot check only has something to say about the attempt that ended the loop.
  ConnectTimer->stop();
  if (Outcome == connection::ui::TConnectOutcome::Exit) {
    Terminate();
    return;
  }
  if (Outcome == connection::ui::TConnectOutcome::Connected) {
    FProfileInUse = Flow.ProfileName;
    ConnectionEstablished();
  }
  Timer1->start();
}

void TMainForm::miReconnectClick() {
  FDebug->DetachSession();
  if (FConnection->Active()) {
    try {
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
  Flow.CloseDocuments = [this] {
    for (TChildForm* Child : Children()) {
      // A text the lost server never received stays open, to be saved once connected again.
      if (Child->Modified()) continue;
      if (!Child->RoutineName.empty()) FRecent.Add(routines::FullRoutineName(Child->RoutineName, Child->RoutineType));
      Child->CloseNow();
    }
  };
  CheckUpdate->stop();
  const auto Outcome = connection::ui::RunReconnect(Flow);
  ConnectTimer->stop();
  if (Outcome == connection::ui::TConnectOutcome::Exit) {
    Terminate();
    return;
  }
  if (!FConnection->Active()) {
    close();
    return;
  }
  if (!Flow.ProfileName.empty()) FProfileInUse = Flow.ProfileName;
  ConnectionEstablished();
}

void TMainForm::Terminate() {
  FTerminating = true;
  if (FSetup.Terminate) {
    FSetup.Terminate();
    return;
  }
  hide();
  QCoreApplication::exit(0);
}

void TMainForm::showEvent(QShowEvent* Event) {
  QMainWindow::showEvent(Event);
  if (FShownOnce) return;
  FShownOnce = true;
  if (FSetup.ConnectOnShow) QTimer::singleShot(0, this, [this] { ConnectAtStart(); });
}

// ---- Welcome ----------------------------------------------------------------------------------

void TMainForm::RunWelcome() {
  if (FSetup.SkipWelcome || FOptions.DontShowWelcome) return;
  TWelcomeForm Welcome(this);
  for (const std::string& Entry : FRecent.Entries()) {
    const std::size_t Dot = Entry.rfind('.');
    const std::string Name = Dot == std::string::npos ? Entry : Entry.substr(0, Dot);
    const std::string Ext = Dot == std::string::npos ? std::string() : Entry.substr(Dot);
    Welcome.lbRoutines->addItem(ToQ(Name + "." + routines::NormalizeRoutineType(Ext)));
  }
  Welcome.exec();
  FOptions.DontShowWelcome = Welcome.cbNoShow->isChecked();
  TSettingsStore::WriteFlag(QStringLiteral("DontShowWelcome"), FOptions.DontShowWelcome);
  Guard([&] {
    switch (Welcome.Choice()) {
      case TWelcomeForm::TChoice::New: FCommands->New(); break;
      case TWelcomeForm::TChoice::Open: FCommands->Open(); break;
      case TWelcomeForm::TChoice::Recent: {
        const std::string Entry = FromQ(Welcome.RecentEntry());
        const std::size_t Dot = Entry.rfind('.');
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
  const QList<QMdiSubWindow*> Windows = FMdiArea->subWindowList(QMdiArea::StackingOrder);
  // Topmost first, as the frame lists its children.
  for (auto It = Windows.rbegin(); It != Windows.rend(); ++It)
    if (auto* Child = qobject_cast<TChildForm*>(*It); Child && !Child->Closing()) Result << Child;
  return Result;
}

TChildForm* TMainForm::ActiveChild() const {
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
  auto* Child = new TChildForm;
  FMdiArea->addSubWindow(Child);
  QAction* Item = new QAction(QStringLiteral("Inserted"), mnWindow);
  Item->setCheckable(true);
  FWindowItems->addAction(Item);
  mnWindow->insertAction(miWindowList, Item);
  Child->SetWindowItem(Item);
  QPointer<TChildForm> Guarded(Child);
  connect(Item, &QAction::triggered, this, [Guarded] {
    if (Guarded) Guarded->BringToFront();
  });
  Child->OnCommand = [this](TChildForm* C, TPopupCommand Command) { ChildCommand(C, Command); };
  Child->OnCloseModified = [this](TChildForm* C) {
    // Not from inside the close event: the Close command may close this very window.
    QPointer<TChildForm> Target(C);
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
  Child->setGeometry(Cascade, Cascade, std::max(400, FMdiArea->width() * 3 / 4),
                     std::max(260, FMdiArea->height() * 3 / 4));
  Child->show();
  FMdiArea->setActiveSubWindow(Child);
  Child->SynEdit()->setFocus();
  return Child;
}

void TMainForm::DiscardDocument(TRoutineDocument* Document) {
  auto* Child = static_cast<TChildForm*>(Document);
  Child->OnClosing = nullptr;
  if (QAction* Item = Child->WindowItem()) delete Item;
  Child->CloseNow();
}

void TMainForm::CloseDocument(TRoutineDocument* Document) { static_cast<TChildForm*>(Document)->CloseNow(); }

void TMainForm::ChildClosing(TChildForm* Child) {
  if (!Child->RoutineName.empty()) FRecent.Add(routines::FullRoutineName(Child->RoutineName, Child->RoutineType));
  if (QAction* Item = Child->WindowItem()) Item->deleteLater();
  if (FFocusTarget == Child) FFocusTarget = nullptr;
}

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

std::string TMainForm::Caption() { return FromQ(windowTitle()); }

bool TMainForm::DebuggerStopped() const { return FDebug && FDebug->Debugger().State == debugger::dsStopped; }

void TMainForm::ShowCompilePage() {
  SetOutputVisible(true);
  FOutput->ShowPage(0);
}

void TMainForm::AppendCompileText(const std::string& Text) { FOutput->AppendCompileText(Text); }
bool TMainForm::CompileTextEmpty() const { return FOutput->CompileTextEmpty(); }

void TMainForm::SetOutputVisible(bool Visible) {
  FOutput->setVisible(Visible);
  miOutputWindow->setChecked(Visible);
  sbTools->setChecked(Visible);
}

void TMainForm::SetStatusBarVisible(bool Visible) {
  // Hidden it stays a thin line, as the frame keeps it.
  statusBar()->setFixedHeight(Visible ? StatusBarHeight : 1);
  for (QLabel* Panel : FPanels) Panel->setVisible(Visible);
  miStatusBar->setChecked(Visible);
}

// ---- Idle update ------------------------------------------------------------------------------

void TMainForm::IdleUpdate() {
  const std::string ConnectionNs = FConnection->NameSpace();
  TChildForm* Active = ActiveChild();
  for (TChildForm* Child : Children()) {
    Child->SetCaption(routines::DocumentCaption(Child->RoutineName, Child->RoutineType, Child->RoutineNamespace,
                                                ConnectionNs, Child->Modified()));
    if (Child == Active) {
      TRoutineEditor* Editor = Child->SynEdit();
      FPanels[0]->setText(QStringLiteral("%1 : %2").arg(Editor->CaretLine()).arg(Editor->CaretColumn()));
      if (QAction* Item = Child->WindowItem()) Item->setChecked(true);
      FPanels[1]->setText(Editor->isReadOnly() ? QStringLiteral("Read only")
                          : Editor->overwriteMode() ? QStringLiteral("Overwrite")
                                                    : QStringLiteral("Insert"));
    }
  }
  if (!Active) {
    FPanels[0]->clear();
    FPanels[1]->clear();
  }
  if (FDebug) FDebug->IdleUpdate();
  miRecentlyUsed->menuAction()->setEnabled(!FRecent.Empty());
}

void TMainForm::FillRecentMenu() {
  miRecentlyUsed->clear();
  for (const std::string& Entry : FRecent.Entries()) {
    QAction* Item = miRecentlyUsed->addAction(ToQ(Entry));
    connect(Item, &QAction::triggered, this, [this, Entry] { Guard([&] { FCommands->RecentClick(Entry, Entry); }); });
  }
  miRecentlyUsed->menuAction()->setEnabled(!FRecent.Empty());
}

// ---- Commands ---------------------------------------------------------------------------------

void TMainForm::Guard(const std::function<void()>& Command) {
  try {
    Command();
  } catch (const connection::EMConnectError& Error) {
    std::string Text = Error.what();
    // The session is gone (the server stopped or the network failed): say how to get it back.
    if (Error.ErrorCode == connection::ceNotConnected)
      Text += "\r\nUse Reconnect in the File menu to connect again.";
    FPrompter->ShowException(Text);
  } catch (const std::exception& Error) {
    FPrompter->ShowException(Error.what());
  }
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
        Child->SynEdit()->setFocus();
        EditCommand(Command);
        break;
      case TPopupCommand::Save: FCommands->Save(); break;
      case TPopupCommand::Search: FindCommand(false); break;
      case TPopupCommand::Replace: FindCommand(true); break;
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
  if (auto* Combo = qobject_cast<QComboBox*>(Focus)) Edit = Combo->lineEdit();  // the combo holds the focus for it
  if (Edit) {
    if (Command == TPopupCommand::Cut) Edit->cut();
    if (Command == TPopupCommand::Copy) Edit->copy();
    if (Command == TPopupCommand::Paste) Edit->paste();
  }
}

void TMainForm::FillLabelBox() {
  const QString Typed = cbLabel->currentText();
  cbLabel->clear();
  if (TChildForm* Child = ActiveChild()) {
    QStringList Labels;
    for (const std::string& Label : routines::LabelsOfLines(Child->Lines())) Labels << ToQ(Label);
    Labels.sort(Qt::CaseInsensitive);
    cbLabel->addItems(Labels);
  }
  cbLabel->setCurrentIndex(-1);
  cbLabel->setEditText(Typed);
}

void TMainForm::LabelBoxFollowActive() {
  TChildForm* Active = ActiveChild();
  if (Active == FLabelOwner) return;
  if (FLabelOwner) FLabelOwner->setProperty("LabelBoxText", cbLabel->currentText());
  cbLabel->clear();
  cbLabel->setEditText(Active ? Active->property("LabelBoxText").toString() : QString());
  FLabelOwner = Active;
}

void TMainForm::GoToLabel(const std::string& Text) {
  TChildForm* Child = ActiveChild();
  if (!Child) return;
  const int Line = routines::FindLabelLine(Child->Lines(), Text);
  if (Line < 0) return;
  Child->SynEdit()->GoToLine(Line + 1, true);
  Child->SynEdit()->setFocus();
}

void TMainForm::GoToLabelOfChild(TChildForm* Child) {
  const std::string Target = Child->SynEdit()->LabelTarget();
  if (Target.empty() || routines::SameText(Child->RoutineType, "INC")) return;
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
  FStore->OpenRoutine(*this, Routine, "MAC", Ns);
  TRoutineDocument* Found = FStore->FindRoutineWindow(*this, Routine, "MAC", Ns);
  if (!Found) {
    FStore->OpenRoutine(*this, Routine, "INT", Ns);
    Found = FStore->FindRoutineWindow(*this, Routine, "INT", Ns);
  }
  if (Found) GoToLabel(Label);
}

void TMainForm::GoToSourceLine(const std::string& Name, const std::string& Type, long long Line) {
  const std::string Ns = FConnection->NameSpace();
  FStore->OpenRoutine(*this, Name, Type, Ns);
  TRoutineDocument* Found = FStore->FindRoutineWindow(*this, Name, Type, Ns);
  if (!Found) return;
  auto* Child = static_cast<TChildForm*>(Found);
  Child->SynEdit()->GoToLine(Line, false);
  FFocusTarget = Child;
  ToFocus->start();
}

void TMainForm::FindCommand(bool Replace) {
  TChildForm* Child = ActiveChild();
  if (!Child) return;
  TSearchTextDialog Dialog(Replace, this);
  const auto Lines = [](const QString& Text) { return Text.split(QLatin1Char('\n'), Qt::SkipEmptyParts); };
  Dialog.SetSearchHistory(Lines(TSettingsStore::ReadText(QStringLiteral("SearchTextHistory"), QString())));
  if (Replace) Dialog.SetReplaceHistory(Lines(TSettingsStore::ReadText(QStringLiteral("ReplaceTextHistory"), QString())));
  const std::string Selected = Child->SynEdit()->SelectedBytes();
  if (!Selected.empty() && Selected.find('\n') == std::string::npos) Dialog.cbSearchText->setEditText(ToQ(Selected));
  Dialog.rbBackward->setChecked(TSettingsStore::ReadFlag(QStringLiteral("SearchBackwards"), false));
  Dialog.cbCaseSensitive->setChecked(FSearch.CaseSensitive);
  Dialog.cbWholeWords->setChecked(FSearch.WholeWords);
  Dialog.rbFromCaret->setChecked(FSearch.FromCursor);
  Dialog.rbEntireScope->setChecked(!FSearch.FromCursor);
  Dialog.rbSelectedOnly->setChecked(FSearch.InSelectionOnly);
  Dialog.rbGlobal->setChecked(!FSearch.InSelectionOnly);
  Dialog.cbRegularExpression->setChecked(FSearch.RegularExpression);
  if (Dialog.exec() != QDialog::Accepted) return;

  auto Remember = [](QComboBox* Box, const QString& Text, const char* Setting) {
    QStringList History;
    for (int I = 0; I < Box->count() && History.size() < 31; ++I) History << Box->itemText(I);
    History.removeAll(Text);
    History.prepend(Text);
    TSettingsStore::WriteText(QLatin1String(Setting), History.mid(0, 10).join(QLatin1Char('\n')));
  };
  const QString SearchText = Dialog.SearchText().trimmed();
  FSearch.LastSearchText = SearchText;
  Remember(Dialog.cbSearchText, SearchText, "SearchTextHistory");
  if (Replace) {
    FSearch.LastReplaceText = Dialog.ReplaceText();
    Remember(Dialog.cbReplaceText, Dialog.ReplaceText(), "ReplaceTextHistory");
  }
  FSearch.Backwards = Dialog.rbBackward->isChecked();
  FSearch.CaseSensitive = Dialog.cbCaseSensitive->isChecked();
  FSearch.WholeWords = Dialog.cbWholeWords->isChecked();
  FSearch.FromCursor = Dialog.rbFromCaret->isChecked();
  FSearch.NextFromCursor = FSearch.FromCursor;
  FSearch.InSelectionOnly = Dialog.rbSelectedOnly->isChecked();
  FSearch.RegularExpression = Dialog.cbRegularExpression->isChecked();
  FSearch.SaveOptions();
  if (SearchText.isEmpty()) {
    FPrompter->Message("The search string cannot be blank.", Caption(), TMsgIcon::Information, TMsgButtons::Ok);
    return;
  }
  DoSearch(Replace, FSearch.Backwards);
  FSearch.NextFromCursor = true;
}

void TMainForm::SearchAgain() {
  if (FSearch.LastSearchText.isEmpty()) {
    FindCommand(false);
    return;
  }
  DoSearch(false, FSearch.Backwards);
  FSearch.NextFromCursor = true;
}

void TMainForm::DoSearch(bool Replace, bool Backwards) {
  TChildForm* Child = ActiveChild();
  if (!Child) return;
  TRoutineEditor* Editor = Child->SynEdit();
  const std::string Text = FromQ(FSearch.LastSearchText);
  TSearchOptions Options;
  Options.Replace = Replace;
  Options.Backwards = Backwards;
  Options.CaseSensitive = FSearch.CaseSensitive;
  Options.EntireScope = !FSearch.NextFromCursor;
  Options.WholeWords = FSearch.WholeWords;
  Options.RegularExpression = FSearch.RegularExpression;
  if (FSearch.InSelectionOnly) {
    if (Editor->HasSelectedText() && Editor->SelectedBytes() != Text) {
      Options.SelectionOnly = true;
    } else {
      if (FPrompter->Message("There is no selection available, search whole text?", Caption(), TMsgIcon::Warning,
                             TMsgButtons::YesNo) != TMsgResult::Yes)
        return;
      FSearch.InSelectionOnly = false;
    }
  }
  Editor->OnReplaceText = [this, Editor, Text](const std::string&, int Line, int Column) {
    if (!FConfirmReplace) FConfirmReplace = new TConfirmReplaceDialog(this);
    FConfirmReplace->Prepare(ToQ(Text));
    // Near the match: below it, or above it when it is in the lowest third of the window.
    const long Position = Editor->SendScintilla(QsciScintillaBase::SCI_FINDCOLUMN, static_cast<unsigned long>(Line - 1),
                                                static_cast<long>(Column - 1));
    const QPoint Match = Editor->PointOfPosition(static_cast<int>(Position));
    const QRect Client(Editor->mapToGlobal(QPoint(0, 0)), Editor->size());
    const QSize Size = FConfirmReplace->sizeHint();
    int X = Size.width() > Client.width() ? Client.left() + (Client.width() - Size.width()) / 2
                                          : std::clamp(Match.x(), Client.left(), Client.right() - Size.width());
    int Y = Match.y() + Editor->LineHeight() + 4;
    if (Match.y() > Client.top() + Client.height() * 2 / 3) Y = Match.y() - Size.height() - 4;
    FConfirmReplace->move(X, Y);
    switch (FConfirmReplace->Ask()) {
      case TConfirmReplaceDialog::Yes: return TReplaceAction::Replace;
      case TConfirmReplaceDialog::No: return TReplaceAction::Skip;
      case TConfirmReplaceDialog::YesToAll: return TReplaceAction::ReplaceAll;
      default: return TReplaceAction::Cancel;
    }
  };
  int Found = 0;
  try {
    Found = Editor->SearchReplace(Text, FromQ(FSearch.LastReplaceText), Options);
  } catch (const std::exception& Error) {
    FPrompter->ShowException(Error.what());
  }
  Editor->OnReplaceText = nullptr;
  if (Found == 0) {
    FPrompter->Message("Search text \"" + Text + "\" not found.", Caption(), TMsgIcon::Information, TMsgButtons::Ok);
    int From = 0, FromIndex = 0, To = 0, ToIndex = 0;
    Editor->getSelection(&From, &FromIndex, &To, &ToIndex);
    if (From >= 0) {
      if (Backwards)
        Editor->setCursorPosition(From, FromIndex);
      else
        Editor->setCursorPosition(To, ToIndex);
    }
  }
  delete FConfirmReplace;
  FConfirmReplace = nullptr;
}

void TMainForm::miOptionsClick() {
  routines::TTimerPause Pause(FStore->Timers);
  TOptionsForm Dialog(this);
  Dialog.Preset(FOptions, *FDefaultSynHighlighter);
  if (Dialog.exec() != QDialog::Accepted) return;
  FOptions = Dialog.Result(FOptions);
  FOptions.SaveEditorOptions();
  FStore->Settings.CompileOnSave = FOptions.CompileOnSave;
  FStore->Settings.ShowDateTime = FOptions.ShowDateTime;
  FCommands->AskBeforeReload = !FOptions.DontAskReload;
  highlight::CopyColors(Dialog.PreviewHighlighter(), *FDefaultSynHighlighter);
  QFont ListFont = FixedFont(FOptions.FontName, FOptions.FontSize);
  ListFont.setBold(FOptions.FontStyle & 1);
  ListFont.setItalic(FOptions.FontStyle & 2);
  ListFont.setUnderline(FOptions.FontStyle & 4);
  ListFont.setStrikeOut(FOptions.FontStyle & 8);
  FOutput->SetListFont(ListFont);
  SaveColours(*FDefaultSynHighlighter);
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
  if (Windows.isEmpty()) return;
  TChildForm* Active = ActiveChild();
  for (TChildForm* Child : Windows) {
    auto* Entry = new QListWidgetItem(Child->windowTitle(), Dialog.lbWindows);
    Entry->setData(Qt::UserRole, QVariant::fromValue(static_cast<QObject*>(Child)));
    if (Child == Active) {
      Dialog.lbWindows->setCurrentItem(Entry);
      Dialog.lbWindows->scrollToItem(Entry, QAbstractItemView::PositionAtTop);
    }
  }
  const int Result = Dialog.exec();
  QListWidgetItem* Selected = Dialog.lbWindows->currentItem();
  if (!Selected || Result == QDialog::Rejected) return;
  QPointer<TChildForm> Target = qobject_cast<TChildForm*>(Selected->data(Qt::UserRole).value<QObject*>());
  if (!Target) return;
  Target->BringToFront();
  if (Result == TWindowsForm::CloseWindowResult) FCommands->CloseDocument(Target.data());
}

void TMainForm::miHelpClick(const QString& RelativePath) {
  if (RelativePath.endsWith(QLatin1String(connection::ui::kManualFileName))) {
    connection::ui::OpenHelpFile(*FPrompter, Caption(), OpenDocument, HelpDirectory);
    return;
  }
  // The language guides are not shipped (their items stay hidden): beside the program if at all.
  const QString Path = QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(RelativePath);
  if (OpenDocument)
    OpenDocument(Path);
  else
    QDesktopServices::openUrl(QUrl::fromLocalFile(Path));
}

// ---- Exit -------------------------------------------------------------------------------------

bool TMainForm::ExitPreparation() {
  FCommands->CloseAll();
  if (FCommands->ExitFlag == 0) return false;
  for (TChildForm* Child : Children()) {
    if (Child->Modified()) {
      // A save the server refused leaves its text here: ending now would lose it.
      FCommands->ExitFlag = 0;
      return false;
    }
    if (!Child->RoutineName.empty()) FRecent.Add(routines::FullRoutineName(Child->RoutineName, Child->RoutineType));
  }
  return true;
}

void TMainForm::miExitClick() {
  FDebug->DetachSession();
  FCommands->ExitFlag = 2;
  if (!ExitPreparation()) return;
  close();
}

void TMainForm::closeEvent(QCloseEvent* Event) {
  if (FTerminating) {
    Event->accept();
    return;
  }
  FCommands->ExitFlag = 1;
  bool Proceed = false;
  try {
    Proceed = ExitPreparation();
  } catch (const std::exception& Error) {
    FPrompter->ShowException(Error.what());
  }
  if (!Proceed) {
    Event->ignore();
    return;
  }
  SavePlacement();
  // A debugged process runs on without the debugger.
  FDebug->DetachSession();
  CheckUpdate->stop();
  IdleTimer->stop();
  Event->accept();
}

}  // namespace orvane::routine_editor
