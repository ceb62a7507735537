#pragma once
// The "Search in Files..." command of the main window: the dialog, the settings it keeps, and
// the search itself written to the search pane, with a progress window whose Stop ends it.
// The window stays responsive: pending events run every few dozen milliseconds while the
// progress window keeps input away from the rest of the program.
#include <QDialog>
#include <functional>
#include <string>
#include <vector>

#include "routine_editor/ui/TEditorOptions.h"
#include "routines/TimerPause.h"

class QLabel;
class QPushButton;

namespace orvane::connection {
class TPrompter;
class TZelvarConnect;
}  // namespace orvane::connection

namespace orvane::routine_editor {

class TOutputPane;
class TRoutineSearchDialog;

// "Searching ..." with the routine being read, the count so far and Stop.
class TSearchProgressForm : public QDialog {
 public:
  explicit TSearchProgressForm(QWidget* Parent);
  void Show(const QString& Routine, long long Searched, long long Found);
  bool StopRequested() const { return FStop; }

  QLabel* lblRoutine;
  QLabel* lblCount;
  QPushButton* btnStop;

 protected:
  // Escape and the close box stop the search like the button.
  void reject() override;

 private:
  bool FStop = false;
};

class TSearchInFiles {
 public:
  struct TWiring {
    QWidget* Window = nullptr;  // parent of the dialogs
    connection::TZelvarConnect* Connection = nullptr;
    connection::TPrompter* Prompter = nullptr;
    TOutputPane* Output = nullptr;
    TSearchState* Search = nullptr;
    std::vector<routines::TPausableTimer*> Timers;  // the update check and the debugger poll
    std::function<std::string()> Caption;           // of the message boxes
    std::function<void()> ShowSearchPage;           // the output pane on its search page
  };
  explicit TSearchInFiles(TWiring Wiring) : W(std::move(Wiring)) {}

  void Execute();

  // Shows the dialog modally; tests answer it instead.
  std::function<bool(TRoutineSearchDialog& Dialog)> RunDialog;
  // Called with the progress window each time it is refreshed (tests press Stop here).
  std::function<void(TSearchProgressForm& Progress)> OnProgressShown;
  // How long a search runs before the progress window appears, in milliseconds.
  int ProgressDelay = 400;
  // How often the window is repainted and the progress shown, in milliseconds.
  int RefreshInterval = 50;

 private:
  TWiring W;
};

}  // namespace orvane::routine_editor
