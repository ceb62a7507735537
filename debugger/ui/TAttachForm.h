#pragma once
// "Attach to Zelvar process": a process of the server from its process table, the next job
// that starts, the console program run with options, or a job started with an argument.
#include <QDialog>
#include <QString>
#include <vector>

#include "debugger/TDebuggerHost.h"
#include "debugger/TZelvarDebugger.h"

class QLineEdit;
class QPushButton;
class QRadioButton;
class QTreeWidget;

namespace orvane::debugger::ui {

// The texts and the choice the dialog keeps between uses (the editor's settings store).
struct TAttachSettings {
  QString RunConsoleOption = QStringLiteral("-x \"d Label^Routine(param1,param2)\"");
  QString RunJobOption = QStringLiteral("Label^Routine(param1,param2)");
  int AttachType = 0;
};

class TAttachForm : public QDialog {
  Q_OBJECT
 public:
  explicit TAttachForm(QWidget* Parent = nullptr);

  // Fills the list with the processes, presets from Settings, shows the dialog; on OK the
  // choice and the texts to keep are in Choice and Settings.
  bool RunDialog(TZelvarDebugger& Debugger, TAttachSettings& Settings, TAttachChoice& Choice);
  void Fill(const std::vector<TProcessRow>& Rows);
  void Preset(const TAttachSettings& Settings);
  // OK: the choice, or false when a process is wanted and none is selected.
  bool Accept();
  TAttachChoice Result() const { return FResult; }
  TAttachSettings Settings() const;

  QRadioButton *rbAttachProcess, *rbAttachNextRun, *rbAttachConsole, *rbAttachNextJob;
  QTreeWidget* lwProcessList;
  QLineEdit *edtConsoleOption, *edtJobOption;
  QPushButton *btnOk, *btnCancel;

 private:
  void ApplyEnabling();
  TAttachChoice FResult;
};

}  // namespace orvane::debugger::ui
