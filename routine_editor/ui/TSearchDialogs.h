#pragma once
// The find and replace dialogs ("Search Text", "Replace text") and the question asked for each
// match while replacing ("Confirm replace").
#include <QDialog>
#include <QStringList>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QRadioButton;

namespace orvane::routine_editor {

class TSearchTextDialog : public QDialog {
 public:
  TSearchTextDialog(bool Replace, QWidget* Parent = nullptr);

  // Histories, newest first; the dialog keeps at most 31 entries.
  void SetSearchHistory(const QStringList& History);
  void SetReplaceHistory(const QStringList& History);
  QStringList SearchHistory() const;
  QStringList ReplaceHistory() const;
  QString SearchText() const;
  QString ReplaceText() const;

  QComboBox* cbSearchText;
  QComboBox* cbReplaceText = nullptr;
  QCheckBox* cbCaseSensitive;
  QCheckBox* cbWholeWords;
  QCheckBox* cbRegularExpression;
  QRadioButton* rbForward;
  QRadioButton* rbBackward;
  QRadioButton* rbFromCaret;
  QRadioButton* rbEntireScope;
  QRadioButton* rbGlobal;
  QRadioButton* rbSelectedOnly;
  QPushButton* btnOk;
  QPushButton* btnCancel;
};

class TConfirmReplaceDialog : public QDialog {
 public:
  explicit TConfirmReplaceDialog(QWidget* Parent = nullptr);
  enum TAnswer { Yes = 10, No = 11, Cancel = 0, YesToAll = 12 };
  void Prepare(const QString& SearchText);
  // Places the dialog near the match (see the main window), then asks.
  TAnswer Ask();

  QLabel* lblQuestion;
};

}  // namespace orvane::routine_editor
