#pragma once
// The routine editor's main window: an MDI frame of routine documents with the menus, tool
// bar, label box, status bar and output panes (built by TMainMenus), the connection it owns for
// the program's whole life, and the timers. It is wiring: the document and find commands, the
// routine operations and the connection flows do the work.
#include <QMainWindow>
#include <QPointer>
#include <functional>
#include <memory>
#include <string>

#include "connection/ui/ConnectFlow.h"
#include "routine_editor/TEditorHost.h"
#include "routine_editor/ui/TEditorOptions.h"
#include "routine_editor/ui/TMainMenus.h"
#include "routines/TCompileOutput.h"
#include "routines/TRecentList.h"

class QAction;
class QActionGroup;
class QComboBox;
class QLabel;
class QMdiArea;
class QMenu;
class QSplitter;
class QTimer;
class QToolBar;
class QToolButton;

namespace orvane::connection::ui {
class TWaitIndicator;
}

namespace orvane::connection {
class TPrompter;
class TZelvarConnect;
class TQtSocketNotifierHook;
}  // namespace orvane::connection

namespace orvane::highlight {
class TSynMumpsMAC;
}

namespace orvane::routines {
class TRoutineStore;
}

namespace orvane::interchange::ui {
class TInterchangeCommands;
}

namespace orvane::routine_editor {

class TChildForm;
class TDebugCommands;
class TDocumentCommands;
class TOutputPane;
class TFindCommands;
class TFindWindowHost;
class TSearchInFiles;
enum class TPopupCommand;

struct TMainFormSetup {
  // Answers every question; the Qt message boxes when not given.
  connection::TPrompter* Prompter = nullptr;
  // Shows Select Connection; the real dialog when not given.
  std::function<connection::ui::TProfilePick()> PickProfile;
  // The program was started with arguments: no welcome dialog.
  bool SkipWelcome = false;
  // Connect when the window is first shown (tests connect by hand).
  bool ConnectOnShow = true;
  // Ends the program at once (a refused sign-on); quits the event loop when not given.
  std::function<void()> Terminate;
};

class TMainForm : public QMainWindow, public TMainMenus, public TEditorHost, public routines::TCompileOutput {
  Q_OBJECT

 public:
  explicit TMainForm(TMainFormSetup Setup = {});
  ~TMainForm() override;

  connection::TZelvarConnect& Connection() { return *FConnection; }
  routines::TRoutineStore& Store() { return *FStore; }
  TDocumentCommands& Commands() { return *FCommands; }
  TFindCommands& FindCommands() { return *FFind; }
  TSearchInFiles& SearchInFiles() { return *FSearchInFiles; }
  TDebugCommands& Debug() { return *FDebug; }
  TOutputPane* Output() const { return FOutput; }
  QMdiArea* MdiArea() const { return FMdiArea; }
  const TEditorOptions& Options() const { return FOptions; }
  TSearchState& Search() { return FSearch; }
  highlight::TSynMumpsMAC& DefaultSynHighlighter() { return *FDefaultSynHighlighter; }
  QLabel* StatusPanel(int Index) const { return StatusPanels[Index]; }
  connection::ui::TWaitIndicator& WaitIndicator() { return *FWaitIndicator; }

  // The caption of a connected window: "Orvane Routine Editor @ HOST : NAMESPACE".
  QString TitleText() const;
  // Shows Select Connection and reports the choice.
  connection::ui::TProfilePick PickProfileDialog() { return PickProfileWithDialog(); }
  // The profile of the current session (empty before the first connection).
  const std::string& ProfileInUse() const { return FProfileInUse; }
  // Runs the start-up connection (the Select Connection loop and the sign-on).
  void ConnectAtStart();
  // Updates captions, the status panels and the Window menu (also run periodically).
  void IdleUpdate();
  TChildForm* ActiveChild() const;
  QList<TChildForm*> Children() const;

  // ---- Commands -------------------------------------------------------------------------------
  void miReconnectClick();
  void miExitClick();
  void miOptionsClick();
  void miAboutClick();
  void miPrintClick();
  void miPrintPreviewClick();
  void miWindowListClick();
  void miHelpClick(const QString& RelativePath);
  void EditCommand(TPopupCommand Command);
  void GoToLabel(const std::string& Text);
  void GoToLabelOfChild(TChildForm* Child);
  void SetOutputVisible(bool Visible);
  void SetStatusBarVisible(bool Visible);
  void RunWelcome();
  // File > Import and File > Export (the interchange commands).
  void miExportRoutinesClick();
  void miImportRoutinesClick();
  void miExportGlobalsClick();
  void miImportGlobalsClick();
  interchange::ui::TInterchangeCommands& Interchange() { return *FInterchange; }
  // Runs a command: exceptions (a lost server) are shown and the window stays usable.
  void Guard(const std::function<void()>& Command);

  // ---- TEditorHost --------------------------------------------------------------------------
  std::vector<routines::TRoutineDocument*> Documents() override;
  routines::TRoutineDocument* CreateDocument() override;
  void DiscardDocument(routines::TRoutineDocument* Document) override;
  routines::TRecentList& Recent() override { return FRecent; }
  routines::TRoutineDocument* ActiveDocument() override;
  void CloseDocument(routines::TRoutineDocument* Document) override;
  bool RunOpenDialog(std::string& Names, std::string& Type) override;
  bool RunSaveAsDialog(std::string& Name, std::string& Type) override;
  std::string Caption() override;
  bool DebuggerStopped() const override;

  // ---- TCompileOutput -----------------------------------------------------------------------
  void ShowCompilePage() override;
  void AppendCompileText(const std::string& Text) override;
  bool CompileTextEmpty() const override;

  // Opens a document with the desktop's viewer; false when that failed. Tests replace it.
  std::function<bool(const QString& Path)> OpenDocument;
  // Where Help looks for the manual as if the program were there (the program's folder when
  // empty).
  QString HelpDirectory;

  QTimer *Timer1, *ConnectTimer, *ToFocus, *CheckUpdate, *DebugWait, *IdleTimer;

 protected:
  void closeEvent(QCloseEvent* Event) override;
  void showEvent(QShowEvent* Event) override;
  bool event(QEvent* Event) override;
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  friend class TDebugCommands;
  // Connects the menu items, tool buttons and label box to the commands.
  void ConnectActions();
  void ApplyEditorSettings(TChildForm* Child);
  void ChildCommand(TChildForm* Child, TPopupCommand Command);
  void ChildClosing(TChildForm* Child);
  void FillRecentMenu();
  void FillLabelBox();
  // The label box shows what was typed for the active document, not for the one before.
  void LabelBoxFollowActive();
  bool ExitPreparation();
  void SavePlacement();
  void LoadPlacement();
  connection::ui::TProfilePick PickProfileWithDialog();
  connection::ui::TConnectFlow MakeFlow();
  void ConnectionEstablished();
  void Terminate();
  void GoToSourceLine(const std::string& Name, const std::string& Type, long long Line);
  void ShowHints(bool Show);

  TMainFormSetup FSetup;
  std::unique_ptr<connection::TPrompter> FOwnPrompter;
  connection::TPrompter* FPrompter;
  std::unique_ptr<connection::TZelvarConnect> FConnection;
  std::unique_ptr<connection::TQtSocketNotifierHook> FNotifier;
  std::unique_ptr<connection::ui::TWaitIndicator> FWaitIndicator;
  std::unique_ptr<routines::TRoutineStore> FStore;
  std::unique_ptr<TDocumentCommands> FCommands;
  std::unique_ptr<TFindWindowHost> FFindHost;
  std::unique_ptr<TFindCommands> FFind;
  std::unique_ptr<interchange::ui::TInterchangeCommands> FInterchange;
  std::unique_ptr<TSearchInFiles> FSearchInFiles;
  std::unique_ptr<highlight::TSynMumpsMAC> FDefaultSynHighlighter;
  struct TTimerAdapter;
  std::unique_ptr<TTimerAdapter> FCheckUpdateTimer, FDebugWaitTimer;
  TEditorOptions FOptions;
  TSearchState FSearch;
  routines::TRecentList FRecent;
  QMdiArea* FMdiArea;
  QSplitter* FSplitter;
  TOutputPane* FOutput;
  QActionGroup* FWindowItems;
  QPointer<TChildForm> FFocusTarget;
  bool FShownOnce = false;
  bool FTerminating = false;
  bool FPlacementSaved = false;
  std::string FProfileInUse;
  QPointer<TChildForm> FLabelOwner;
  std::unique_ptr<TDebugCommands> FDebug;
};

}  // namespace orvane::routine_editor
