/*
 * Shows a modal dialog offering four ways to start debugging: attach to a listed process, wait for
 * the next job, run a console with options, or run a job with options. RunDialog fills the process
 * list from the debugger, presets the radios and option fields from saved settings, centres the
 * dialog and runs it; OK, or a double click on a process row, calls Accept, which records the
 * choice in FResult and keeps the dialog open when it returns false. Settings takes its attach
 * type from FResult, so it reflects the dialog only after Accept has run.
 */
#include "debugger/ui/TAttachForm.h"

#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "connection/ui/Latin1.h"
#include "routines/RoutineIdentity.h"

namespace orvane::debugger::ui {

using connection::ui::FromQ;
using connection::ui::ToQ;

TAttachForm::TAttachForm(QWidget* Parent) : QDialog(Parent) {
  setObjectName(QStringLiteral("AttachForm"));
  setWindowTitle(QStringLiteral("Attach to Zelvar process"));
  setWindowFlag(Qt::MSWindowsFixedSizeDialogHint);
  rbAttachProcess = new QRadioButton(QStringLiteral("Attach to Process:"), this);
  rbAttachProcess->setObjectName(QStringLiteral("rbAttachProcess"));
  lwProcessList = new QTreeWidget(this);
  lwProcessList->setObjectName(QStringLiteral("lwProcessList"));
  // Flat rows, whole-row selection and no editing: the list only picks a process.
  lwProcessList->setRootIsDecorated(false);
  lwProcessList->setSelectionBehavior(QAbstractItemView::SelectRows);
  lwProcessList->setEditTriggers(QAbstractItemView::NoEditTriggers);
  lwProcessList->setHeaderLabels({QStringLiteral("PID"), QStringLiteral("Database"), QStringLiteral("Principal device")});
  lwProcessList->setColumnWidth(0, 70);
  lwProcessList->setColumnWidth(1, 100);
  lwProcessList->setColumnWidth(2, 150);
  lwProcessList->setMinimumSize(340, 160);
  rbAttachNextRun = new QRadioButton(QStringLiteral("Attach to Next Zelvar Job"), this);
  rbAttachNextRun->setObjectName(QStringLiteral("rbAttachNextRun"));
  rbAttachConsole = new QRadioButton(QStringLiteral("Run Zelvar Console with Option and Debug:"), this);
  rbAttachConsole->setObjectName(QStringLiteral("rbAttachConsole"));
  // The option fields start from a default TAttachSettings; Preset later overwrites them with the
  // caller's settings.
  edtConsoleOption = new QLineEdit(TAttachSettings().RunConsoleOption, this);
  edtConsoleOption->setObjectName(QStringLiteral("edtConsoleOption"));
  edtConsoleOption->setToolTip(
      QStringLiteral("Enter command line options for zelvar.exe like as \r\n-x \"d Label^Routine(param1,param2)\""));
  rbAttachNextJob = new QRadioButton(QStringLiteral("Run Zelvar Job with Option and Debug:"), this);
  rbAttachNextJob->setObjectName(QStringLiteral("rbAttachNextJob"));
  edtJobOption = new QLineEdit(TAttachSettings().RunJobOption, this);
  edtJobOption->setObjectName(QStringLiteral("edtJobOption"));
  edtJobOption->setToolTip(QStringLiteral("Enter job command argument like as\r\nLabel^Routine(param1,param2)"));
  btnOk = new QPushButton(QStringLiteral("OK"), this);
  btnOk->setDefault(true);
  btnCancel = new QPushButton(QStringLiteral("&Cancel"), this);
  auto* Buttons = new QHBoxLayout;
  Buttons->addStretch();
  Buttons->addWidget(btnOk);
  Buttons->addWidget(btnCancel);
  auto* Layout = new QVBoxLayout(this);
  Layout->addWidget(rbAttachProcess);
  Layout->addWidget(lwProcessList);
  Layout->addWidget(rbAttachNextRun);
  Layout->addWidget(rbAttachConsole);
  Layout->addWidget(edtConsoleOption);
  Layout->addWidget(rbAttachNextJob);
  Layout->addWidget(edtJobOption);
  Layout->addLayout(Buttons);
  // Each radio's toggled signal refreshes which control is enabled, so switching modes greys the
  // controls of the others.
  for (QRadioButton* Button : {rbAttachProcess, rbAttachNextRun, rbAttachConsole, rbAttachNextJob})
    connect(Button, &QRadioButton::toggled, this, [this] { ApplyEnabling(); });
  connect(btnOk, &QPushButton::clicked, this, [this] {
    if (Accept()) accept();
  });
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
  // A double click accepts only in process mode.
  connect(lwProcessList, &QTreeWidget::itemDoubleClicked, this, [this] {
    if (rbAttachProcess->isChecked() && Accept()) accept();
  });
  // Process mode is the starting choice before any preset.
  rbAttachProcess->setChecked(true);
  ApplyEnabling();
}

void TAttachForm::ApplyEnabling() {
  // The chosen way's own control is live; the others are greyed.
  lwProcessList->setEnabled(rbAttachProcess->isChecked());
  edtConsoleOption->setEnabled(rbAttachConsole->isChecked());
  edtJobOption->setEnabled(rbAttachNextJob->isChecked());
}

void TAttachForm::Fill(const std::vector<TProcessRow>& Rows) {
  lwProcessList->clear();
  for (const TProcessRow& R : Rows) new QTreeWidgetItem(lwProcessList, {ToQ(R.Id), ToQ(R.Database), ToQ(R.Device)});
}

void TAttachForm::Preset(const TAttachSettings& S) {
  edtConsoleOption->setText(S.RunConsoleOption);
  edtJobOption->setText(S.RunJobOption);
  switch (S.AttachType) {
    case atNextJob: rbAttachNextRun->setChecked(true); break;
    case atConsole: rbAttachConsole->setChecked(true); break;
    case atJob: rbAttachNextJob->setChecked(true); break;
    // Any other attach type, atProcess included, selects the process list.
    default: rbAttachProcess->setChecked(true); break;
  }
  ApplyEnabling();
}

TAttachSettings TAttachForm::Settings() const {
  TAttachSettings S;
  S.RunConsoleOption = edtConsoleOption->text();
  S.RunJobOption = edtJobOption->text();
  S.AttachType = FResult.Choice;
  return S;
}

bool TAttachForm::Accept() {
  // Reset first so no process id or options from an earlier OK carry into the new choice.
  FResult = TAttachChoice();
  QTreeWidgetItem* Row = lwProcessList->currentItem();
  if (rbAttachProcess->isChecked()) {
    // Process mode with no selected row returns false, so the dialog stays open.
    if (!Row) return false;
    FResult.Choice = atProcess;
    // The PID column's text becomes the id; text that is not a number gives 0.
    FResult.ProcessId = routines::StrToIntDef(FromQ(Row->text(0)), 0);
  } else if (rbAttachNextRun->isChecked()) {
    FResult.Choice = atNextJob;
  } else if (rbAttachConsole->isChecked()) {
    FResult.Choice = atConsole;
    FResult.Options = FromQ(edtConsoleOption->text());
  } else if (rbAttachNextJob->isChecked()) {
    FResult.Choice = atJob;
    FResult.Options = FromQ(edtJobOption->text());
  } else {
    return false;
  }
  return true;
}

bool TAttachForm::RunDialog(TZelvarDebugger& Debugger, TAttachSettings& Settings, TAttachChoice& Choice) {
  Fill(Debugger.ListProcesses());
  Preset(Settings);
  if (QScreen* Screen = QGuiApplication::primaryScreen()) {
    // adjustSize comes first so rect() has the laid-out size when the dialog's centre is moved
    // onto the centre of the screen's available area.
    adjustSize();
    move(Screen->availableGeometry().center() - rect().center());
  }
  // On cancel neither Settings nor Choice is changed.
  if (exec() != QDialog::Accepted) return false;
  // this-> is needed because the parameter named Settings hides the member function.
  Settings = this->Settings();
  Choice = FResult;
  return true;
}

}  // namespace orvane::debugger::ui
