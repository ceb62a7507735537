#pragma once
// "Watch Properties": the expression of a watch and the style its value is shown in.
#include <QDialog>

class QButtonGroup;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace orvane::debugger::ui {

class TWatchEditForm : public QDialog {
  Q_OBJECT
 public:
  explicit TWatchEditForm(QWidget* Parent = nullptr);
  void SetWatch(const QString& Expression, int Style);
  int Style() const;

  QLineEdit* edtExpression;
  QGroupBox* rgStyle;
  QRadioButton* rbStyle[3];
  QPushButton *btnOk, *btnCancel;

 private:
  QButtonGroup* FStyles;
};

}  // namespace orvane::debugger::ui
