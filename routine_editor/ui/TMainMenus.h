#pragma once
// The routine editor's menus, tool bar and status bar: every action with its caption, shortcut,
// hint and icon, where each appears, the label box and the status panels. The main window
// builds them once and connects them to its commands.
#include <functional>

class QAction;
class QComboBox;
class QLabel;
class QMainWindow;
class QMenu;
class QObject;
class QToolBar;

namespace orvane::routine_editor {

struct TMainMenus {
  // Builds the actions, the menu bar, the tool bar and the status bar of Window. HintFilter
  // watches the tool bar and the label box (it silences their tooltips when hints are off).
  void BuildMenus(QMainWindow* Window, QObject* HintFilter, bool ShowSpecialChars, bool ShowHints);

  // Asked just before the label box drops its list down, by mouse or by keyboard.
  std::function<void()> OnLabelDropDown;

  // Menu items and tool buttons, named as the user knows them.
  QAction *miNew, *miOpen, *miSave, *miSaveAs, *miSaveAll, *miReconnect, *miPrint, *miPrintPreview, *miExit;
  QAction *miImportRoutines, *miImportGlobals, *miImportBytecode, *miExportRoutines, *miExportGlobals,
      *miExportBytecode;
  QAction *miUndo, *miRedo, *miCut, *miCopy, *miPaste, *miSelectAll, *miSearch, *miSearchInFiles, *miReplace,
      *miSearchAgain;
  QAction *miToolbar, *miOutputWindow, *miStatusBar, *miOtherSource, *miShowSpecialChars, *miOptions, *miShowHints;
  QAction *miCompileCurrent, *miCompileAll;
  QAction *miTile, *miCascade, *miClose, *miCloseAll, *miWindowList;
  QAction *miLanguageGuide, *miAdvancedGuide, *miOrvaneHelp, *miAbout;
  QAction *sbReload, *sbTools;
  QMenu *mnFile, *mnEdit, *mnView, *mnCompile, *mnDebug, *mnWindow, *mnHelp, *miRecentlyUsed, *mnImport, *mnExport;
  QToolBar* ToolBar;
  QComboBox* cbLabel;
  // Caret position, edit mode, and the long hint of what the mouse is over.
  QLabel* StatusPanels[3];

  // The status bar's height while shown; hidden it stays one pixel high.
  static constexpr int StatusBarHeight = 19;

 private:
  void CreateActions(QMainWindow* Window, bool ShowSpecialChars, bool ShowHints);
  void CreateMenus(QMainWindow* Window);
  void CreateToolBar(QMainWindow* Window, QObject* HintFilter);
  void CreateStatusBar(QMainWindow* Window);
};

}  // namespace orvane::routine_editor
