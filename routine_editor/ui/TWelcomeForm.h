#pragma once
// "Welcome": start with a new routine, the open dialog, or one of the recent routines.
#include <QDialog>

class QCheckBox;
class QListWidget;
class QPushButton;
class QRadioButton;

namespace orvane::routine_editor {

class TWelcomeForm : public QDialog {
 public:
  explicit TWelcomeForm(QWidget* Parent = nullptr);

  enum class TChoice { Nothing, New, Open, Recent };
  // What the dialog's result asks for; Recent names the entry in RecentEntry.
  TChoice Choice() const;
  QString RecentEntry() const;

  QRadioButton* rbCreateNew;
  QRadioButton* rbOpen;
  QListWidget* lbRoutines;
  QPushButton* btnOk;
  QPushButton* btnCancel;
  QCheckBox* cbNoShow;

 protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override;
};

// "Window List": the open documents; Activate, Close Window or Cancel.
class TWindowsForm : public QDialog {
 public:
  explicit TWindowsForm(QWidget* Parent = nullptr);
  static constexpr int CloseWindowResult = 3;  // the "Abort" result

  QListWidget* lbWindows;
  QPushButton* btnActivate;
  QPushButton* btnCloseWindow;
  QPushButton* btnCancel;
};

}  // namespace orvane::routine_editor
