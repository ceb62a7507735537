#pragma once
// "Routine Import": the three-page wizard that imports routines from an interchange file.
// Options (the layout, with what the file's two header lines say), List (the routines of the
// file to check, the overwrite policy, compile after import) and Result (the log). The import
// itself is the interchange library's; the wizard lets events through between routines so that
// its Close button, captioned "&Cancel" while the import runs, stops it at the next routine.
#include <QDialog>
#include <QElapsedTimer>
#include <QListWidget>
#include <string>
#include <vector>

#include "interchange/RoutineFiles.h"

class QCheckBox;
class QGroupBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QStackedWidget;

namespace orvane::connection {
class TPrompter;
class TZelvarConnect;
}  // namespace orvane::connection

namespace orvane::interchange::ui {

// A check list whose items run down and then across in three columns as wide as a third of it.
class TCheckListBox : public QListWidget {
  Q_OBJECT

 public:
  explicit TCheckListBox(QWidget* Parent = nullptr);
  void AddItem(const QString& Text, bool Checked);
  void SetAllChecked(bool Checked);
  bool Checked(int Index) const;
  // The texts of the checked items, in list order.
  QStringList CheckedItems() const;

 protected:
  void resizeEvent(QResizeEvent* Event) override;

 private:
  void UpdateGrid();
};

class TRouImportForm : public QDialog {
  Q_OBJECT

 public:
  // MainCaption is the caption of the questions about single routines (the main window's).
  TRouImportForm(connection::TZelvarConnect& Connection, connection::TPrompter& Prompter,
                 const std::string& FileName, const std::string& MainCaption, QWidget* Parent = nullptr);

  // ---- Handlers, as the buttons and the radio group call them -------------------------------
  void FormShow();
  void rgFormatClick();
  void btnNextClick();
  void btnBackClick();
  void btnCloseClick();
  void btnCheckAllClick();
  void btnUncheckAllClick();

  TRoutineLayout Layout() const;
  void SetLayout(TRoutineLayout Layout);
  bool Finished() const { return FFinished; }
  int PageIndex() const;
  QString LogText() const;

  QStackedWidget* Notebook;
  QWidget *pgOptions, *pgList, *pgResult;
  QGroupBox* rgFormat;
  QRadioButton* rbFormat[3];  // "ANSI", "MSM", "Cache"
  QLineEdit* edHeader;        // "Routines exported with header:"
  QLineEdit* edInfo;          // "Export information:"
  TCheckListBox* clbRoutines;
  QGroupBox* rgOverwrite;
  QRadioButton* rbOverwrite[3];  // "Overwrite all", "Don't overwrite", "Ask about each to confirm"
  QCheckBox* cbCompile;
  QPushButton *btnCheckAll, *btnUncheckAll;
  QPlainTextEdit* mmLog;
  QPushButton *btnBack, *btnNext, *btnClose;

 protected:
  void showEvent(QShowEvent* Event) override;
  void closeEvent(QCloseEvent* Event) override;
  void reject() override;

 private:
  void BuildList();
  void RunImport();
  void Log(const std::string& Text);
  bool PollCancel();

  connection::TZelvarConnect& FConnection;
  connection::TPrompter& FPrompter;
  std::string FFileName;
  std::string FMainCaption;
  bool FCancelRequest = false;
  bool FFinished = true;
  bool FShown = false;
  QElapsedTimer FLastPoll;
};

}  // namespace orvane::interchange::ui
