#pragma once
// The global editor's main window: the name box with its list of globals, the namespace
// selector, the node tree and the two value pages, with the Data commands. It is wiring over
// the tree logic of Geutils; every handler that talks to the server shows the hourglass and
// hands an exception that leaves it to the prompter's exception display.
#include <QMainWindow>
#include <QPointer>
#include <functional>
#include <memory>
#include <string>

#include "connection/Prompter.h"
#include "global_editor/TGEForm.h"
#include "global_editor/TGEServer.h"

class QAction;
class QLabel;
class QPlainTextEdit;
class QProgressDialog;
class QTabWidget;
class QTimer;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace orvane::global_editor::ui {

class TDropDownComboBox;
class TQtGETree;

class TForm1 : public QMainWindow, public TGEForm {
 public:
  TForm1(TGEServer& Server, connection::TPrompter& Prompter, QWidget* Parent = nullptr);
  ~TForm1() override;

  // ---- TGEForm
  std::string Caption() const override;
  void ShowError(const std::string& Text) override;
  std::string ReferenceText() const override;
  void SetReferenceText(const std::string& Text) override;
  std::string StringText() const override;
  void SetStringText(const std::string& Text) override;
  std::string ListText() const override;
  void SetListText(const std::string& Text) override;
  bool ListPageActive() const override;
  bool Progress(const std::string& Text) override;
  void ProgressDone() override;
  bool ConfirmKill(const std::string& Reference) override;

  // The stored fetch count, caption limit, window placement and font; the program calls it
  // before the window is first shown.
  void RestoreSettings();

  // ---- What the program (or a test) supplies
  // Reconnect: the shared reconnect flow on the program's connection. It ends the process
  // itself when the reconnect fails; it returns false when nothing changed (cancelled).
  std::function<bool()> OnReconnect;
  // After the settings were written on close: the connection is deactivated.
  std::function<void()> OnClose;
  // The Data Options dialog: false when cancelled.
  std::function<bool(int& FetchCount, int& CaptionLimit)> AskOptions;
  // The font dialog: false when cancelled.
  std::function<bool(QFont& Font)> AskFont;
  // Opens a document with the desktop's viewer; false when that failed.
  std::function<bool(const QString& Path)> OpenDocument;

  // ---- Handlers (the controls' signals lead here)
  void NameBoxEnter();
  void cbGlobalsDropDown();
  void cbGlobalsSelect(int Index);
  void cbDatabasesDropDown();
  void cbDatabasesChange(int Index);
  void TreeViewChange(QTreeWidgetItem* Current);
  void TreeViewClick(QTreeWidgetItem* Item);
  void TreeViewExpanding(QTreeWidgetItem* Item);
  void TreeViewDblClick(QTreeWidgetItem* Item);
  void sbReloadClick();
  void sbNextClick();
  void sbWriteClick();
  void sbKillClick();
  void Options1Click();
  void Font1Click();
  void Reconnect1Click();
  void About1Click();
  void miOrvaneToolsHelpClick();
  void Timer1Timer();
  void miListCaptionsClick(bool Checked);
  void miAskBeforeKillClick(bool Checked);
  // End in the tree: a list that ends in a continuation row is fetched to its end. False when
  // End keeps its usual meaning.
  bool TreeViewEnd();

  // ---- Controls
  TDropDownComboBox* cbGlobals;
  TDropDownComboBox* cbDatabases;
  QTreeWidget* TreeView;
  QTabWidget* PageControl1;
  QPlainTextEdit* memoString;
  QPlainTextEdit* memoList;
  QToolButton* sbReload;
  QToolButton* sbNext;
  QToolButton* sbWrite;
  QToolButton* sbKill;
  QAction* miReconnect;
  QAction* miOptions;
  QAction* miFont;
  QAction* miExit;
  QAction* miReload;
  QAction* miFetchNext;
  QAction* miWriteData;
  QAction* miKillData;
  QAction* miAskBeforeKill;
  QAction* miListCaptions;
  QAction* miOrvaneToolsHelp;
  QAction* miAbout;
  QTimer* Timer1;

  TQtGETree& Tree() { return *FTree; }

 protected:
  void showEvent(QShowEvent* Event) override;
  void closeEvent(QCloseEvent* Event) override;
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  // Runs Body with the hourglass; an exception is shown by the prompter. A handler that would
  // start while another runs (from a nested event loop) is skipped and reports false.
  bool Guarded(const std::function<void()>& Body);
  void Navigate(const std::string& Text);
  // Refuses, with a message, text that has characters beyond the byte range.
  bool CheckBytes(const QString& Text, const char* What);
  void ApplyFont(const QFont& Font);
  void CreateMenus();
  QWidget* CreateTopPanel();
  QWidget* CreateBottomPanel();

  TGEServer& FServer;
  connection::TPrompter& FPrompter;
  std::unique_ptr<TQtGETree> FTree;
  QPointer<QProgressDialog> FProgress;
  QTreeWidgetItem* FChangedByPress = nullptr;
  int FBusy = 0;
  int FCharSet = 1;
  bool FShown = false;
};

}  // namespace orvane::global_editor::ui
