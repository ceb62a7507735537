#pragma once
// The routine editor's four import and export commands (File > Import, File > Export). Each
// pauses the periodic timers for its whole run and gives them back however it ends; each runs
// its transfer inside the command with the "Data Transfer" window up, which the transfer lets
// repaint and take Cancel between items. Errors of the file or the connection go on to the
// caller (the main window's command guard shows them); the file is closed by then.
#include <QPointer>
#include <functional>
#include <string>

class QWidget;

namespace orvane::routines {
class TRoutineStore;
}

namespace orvane::interchange::ui {

class TWaitForm;

class TInterchangeCommands {
 public:
  // Owner parents the dialogs; Store gives the connection, the prompter, the timers to pause
  // and the main window's caption.
  TInterchangeCommands(QWidget* Owner, routines::TRoutineStore& Store);
  ~TInterchangeCommands();

  void miExportRoutinesClick();
  void miImportRoutinesClick();
  void miExportGlobalsClick();
  void miImportGlobalsClick();

  // Called each time the wait window has let events through (tests press Cancel here).
  std::function<void(TWaitForm&)> OnWaitPoll;

 private:
  std::string Caption() const;
  // Asks for the file to import; false when the user gave none.
  bool ChooseImportFile(const std::string& Title, const std::string& Filter, std::string& FileName);

  QPointer<QWidget> FOwner;
  routines::TRoutineStore& FStore;
};

}  // namespace orvane::interchange::ui
