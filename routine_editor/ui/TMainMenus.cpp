/*
 * Builds the routine editor window's menus, tool bar and status bar in one pass. BuildMenus
 * creates every QAction first and then places them in the menu bar, the tool bar and the status
 * bar, so the later steps rely on the action pointers already being set. Several QAction objects
 * appear both in a menu and on the tool bar, so enabling, checking or hiding one changes it in
 * both places. All actions, menus and widgets are parented to the window or its bars, which own
 * them. The label box is a local QComboBox subclass that forwards its drop-down to the struct's
 * OnLabelDropDown callback.
 */
#include "routine_editor/ui/TMainMenus.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QToolBar>

#include "connection/ui/ActionHint.h"
#include "routine_editor/dialogs/TIcons.h"

namespace orvane::routine_editor {

using connection::ui::SetHint;

namespace {
// The label box fills its list just before it drops down, by mouse or by keyboard.
class TLabelBox : public QComboBox {
 public:
  using QComboBox::QComboBox;
  // Set by CreateToolBar; while it is empty, showPopup just opens the list as it is.
  std::function<void()> OnDropDown;
  // The callback runs before the base popup, so anything it puts into the list is already there
  // when the list is sized and shown.
  void showPopup() override {
    if (OnDropDown) OnDropDown();
    QComboBox::showPopup();
  }
};
}  // namespace

// Order matters: CreateMenus and CreateToolBar read the action pointers that CreateActions fills.
// Call this once per window, since a second call would add duplicate menus and a second tool bar.
void TMainMenus::BuildMenus(QMainWindow* Window, QObject* HintFilter, bool ShowSpecialChars, bool ShowHints) {
  CreateActions(Window, ShowSpecialChars, ShowHints);
  CreateMenus(Window);
  CreateToolBar(Window, HintFilter);
  CreateStatusBar(Window);
}

// ShowSpecialChars and ShowHints only set the starting checked state of their two toggles; every
// other checkable action starts checked.
void TMainMenus::CreateActions(QMainWindow* Window, bool ShowSpecialChars, bool ShowHints) {
  // Make parents each action to Window, which then owns it. It names the action so it can be found
  // by object name, and it skips the shortcut, hint or icon when that argument is empty or null.
  // Icon is a short key handed to TIcons::Tool, e.g. "save".
  auto Make = [Window](const char* Name, const char* Caption, const char* Hint, const QKeySequence& Keys = {},
                       const QString& Icon = QString()) {
    auto* Item = new QAction(QLatin1String(Caption), Window);
    Item->setObjectName(QLatin1String(Name));
    if (!Keys.isEmpty()) Item->setShortcut(Keys);
    if (Hint) SetHint(Item, Hint);
    if (!Icon.isEmpty()) Item->setIcon(TIcons::Tool(Icon));
    return Item;
  };

  // Each hint string has a bar between a short title and a longer sentence, and Make passes it to
  // SetHint as written.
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
  // Print Preview has the same short title as Print. Only the preview gets a tool bar button.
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
  // Only these five and sbTools are checkable; the rest are plain commands whose checked state is
  // never used.
  for (QAction* Check : {miToolbar, miOutputWindow, miStatusBar, miShowSpecialChars, miShowHints}) Check->setCheckable(true);
  // The tool bar, output panels and status bar are all shown at start, so their toggles start
  // checked. The two view options come from the caller.
  miToolbar->setChecked(true);
  miOutputWindow->setChecked(true);
  miStatusBar->setChecked(true);
  miShowSpecialChars->setChecked(ShowSpecialChars);
  miShowHints->setChecked(ShowHints);

  miCompileCurrent = Make("miCompileCurrent", "Compile Current", "Compile| Compile current routine to bytecode", QKeySequence(Qt::CTRL | Qt::Key_F9), "compile");
  miCompileAll = Make("miCompileAll", "Compile All", "Compile All| Compile all opened routines to bytecode");

  miTile = Make("miTile", "&Tile", "Tile| Show editor windows tiled");
  miCascade = Make("miCascade", "Cascade", "Cascade| Show editor windows cascading");
  miClose = Make("miClose", "Close", "Close| Close current editor window", QKeySequence(Qt::CTRL | Qt::Key_F4));
  miCloseAll = Make("miCloseAll", "Close All", "Close All| Close all opened editor windows");
  miWindowList = Make("miWindowList", "Window List...", "Window List | Show list of all opened windows with routines.", QKeySequence(Qt::Key_F11));

  // The help hints leave the part before the bar empty, unlike the others.
  miLanguageGuide = Make("miLanguageGuide", "Zelvar Language Guide", "|Show online documentation - Zelvar Language Guide.");
  miAdvancedGuide = Make("miAdvancedGuide", "Zelvar Advanced Guide", "|Show online documentation - Zelvar Advanced Guide.");
  miOrvaneHelp = Make("miOrvaneHelp", "Orvane Tools Help", "|Show online documentation -about Orvane Tools.");
  miAbout = Make("miAbout", "&About...", "About| Show information about Routine Editor");

  // The sb actions are placed only on the tool bar, in no menu.
  sbReload = Make("sbReload", "Reload", "Reload| Reload current routine from database ignoring made changes", {}, "reload");
  // sbTools and miOutputWindow share a caption and hint, but they are two separate QAction
  // objects, so checking one does not change the other.
  sbTools = Make("sbTools", "Output Window", "Tools| Show or hide compilation and search panels", {}, "tools");
  sbTools->setCheckable(true);
  sbTools->setChecked(true);

  // What start-up hides: the bytecode commands and the language guides, shown nowhere.
  for (QAction* Hidden : {miImportBytecode, miExportBytecode, miLanguageGuide, miAdvancedGuide}) {
    // Each is both hidden and disabled, so showing one again needs both setVisible(true) and
    // setEnabled(true).
    Hidden->setVisible(false);
    Hidden->setEnabled(false);
  }
}

// Menus are appended in call order, which is their left-to-right order on the bar. The Menu helper
// switches item tooltips off and sets the hint on the menu's own action.
void TMainMenus::CreateMenus(QMainWindow* Window) {
  auto Menu = [Window](const char* Name, const char* Caption, const char* Hint) {
    QMenu* M = Window->menuBar()->addMenu(QLatin1String(Caption));
    M->setObjectName(QLatin1String(Name));
    M->setToolTipsVisible(false);
    SetHint(M->menuAction(), Hint);
    return M;
  };
  mnFile = Menu("mnFile", "&File", "File| File operations: open, save etc.");
  mnFile->addActions({miNew, miOpen, miSave, miSaveAs, miSaveAll});
  mnFile->addSeparator();
  // Import and Export are submenus made with mnFile->addMenu rather than the Menu helper, so they
  // get no object name; their hints are set by hand.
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
  // miRecentlyUsed is a QMenu. No items are added here, so it opens empty until something adds
  // entries.
  miRecentlyUsed = mnFile->addMenu(QStringLiteral("Recently Used"));
  miRecentlyUsed->setObjectName(QStringLiteral("miRecentlyUsed"));
  SetHint(miRecentlyUsed->menuAction(), "Recently Used| Show most recently used routines list");
  mnFile->addSeparator();
  mnFile->addAction(miExit);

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
  // Hiding the menu action removes the title from the bar, while the QMenu itself stays in place
  // to be filled later.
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

// Separators split the tool bar into groups: file, clipboard, undo, then the output toggle, the
// label box, compile and reload. Icons are drawn at 16x16.
void TMainMenus::CreateToolBar(QMainWindow* Window, QObject* HintFilter) {
  ToolBar = Window->addToolBar(QStringLiteral("ToolBar"));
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
  // The box is parented to the tool bar. The cast is needed because cbLabel is declared as a plain
  // QComboBox.
  cbLabel = new TLabelBox(ToolBar);
  // The lambda captures this, so this TMainMenus must outlive the box. OnLabelDropDown is read
  // when the list drops, so it may be assigned after BuildMenus.
  static_cast<TLabelBox*>(cbLabel)->OnDropDown = [this] {
    if (OnLabelDropDown) OnLabelDropDown();
  };
  cbLabel->setObjectName(QStringLiteral("cbLabel"));
  // The box is editable so a label with an offset can be typed. NoInsert stops typed text from
  // being added to the list, so the list holds only what the drop-down callback puts there.
  cbLabel->setEditable(true);
  cbLabel->setInsertPolicy(QComboBox::NoInsert);
  cbLabel->setMaxVisibleItems(16);
  cbLabel->setMinimumWidth(160);
  QFont LabelFont = cbLabel->font();
  LabelFont.setPointSize(10);
  cbLabel->setFont(LabelFont);
  cbLabel->setToolTip(QStringLiteral("Go to Label + Offset"));
  cbLabel->setStatusTip(QStringLiteral("Enter label name and offset (optionally) to go to"));
  // The filter goes on the box as well as on the bar, because an event filter sees only events
  // sent to the object it watches.
  cbLabel->installEventFilter(HintFilter);
  ToolBar->addWidget(cbLabel);
  ToolBar->addActions({miCompileCurrent, sbReload});
  // The debugger's buttons come last, added with the Debug menu.
  ToolBar->installEventFilter(HintFilter);
}

// The panels are added as normal, not permanent, widgets, so a temporary showMessage on this bar
// would cover them while it shows.
void TMainMenus::CreateStatusBar(QMainWindow* Window) {
  QStatusBar* Bar = Window->statusBar();
  Bar->setObjectName(QStringLiteral("StatusBar"));
  Bar->setSizeGripEnabled(false);
  // setFixedHeight pins both the minimum and maximum height, so layouts cannot grow the bar for
  // larger fonts.
  Bar->setFixedHeight(StatusBarHeight);
  // StatusPanels has exactly three slots, and this loop bound must match it.
  for (int I = 0; I < 3; ++I) {
    StatusPanels[I] = new QLabel(Bar);
    StatusPanels[I]->setObjectName(QStringLiteral("StatusPanel%1").arg(I));
    StatusPanels[I]->setFrameShape(QFrame::StyledPanel);
    StatusPanels[I]->setFrameShadow(QFrame::Sunken);
  }
  StatusPanels[0]->setAlignment(Qt::AlignCenter);
  StatusPanels[0]->setFixedWidth(80);
  StatusPanels[1]->setAlignment(Qt::AlignCenter);
  StatusPanels[1]->setFixedWidth(100);
  Bar->addWidget(StatusPanels[0]);
  Bar->addWidget(StatusPanels[1]);
  // Stretch 1 makes the last panel take all width left after the fixed 80 and 100 px. For example,
  // a 600 px bar leaves it about 420 px less frames and spacing.
  Bar->addWidget(StatusPanels[2], 1);
}

}  // namespace orvane::routine_editor
