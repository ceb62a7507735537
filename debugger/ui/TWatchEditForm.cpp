/*
 * Builds the "Watch Properties" dialog: a labelled expression edit, three exclusive style radio
 * buttons in a group box, and an OK/Cancel row. SetWatch fills the fields, and Style reads back
 * the checked button's id.
 */
#include "debugger/ui/TWatchEditForm.h"

#include <QButtonGroup>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "connection/ui/DialogButtons.h"

namespace orvane::debugger::ui {

TWatchEditForm::TWatchEditForm(QWidget* Parent) : QDialog(Parent) {
  setObjectName(QStringLiteral("WatchEditForm"));
  setWindowTitle(QStringLiteral("Watch Properties"));
  // Together with SetFixedSize below, this keeps the dialog at its laid-out size.
  setWindowFlag(Qt::MSWindowsFixedSizeDialogHint);
  auto* Label = new QLabel(QStringLiteral("MUMPS Expression:"), this);
  edtExpression = new QLineEdit(this);
  edtExpression->setObjectName(QStringLiteral("edtExpression"));
  edtExpression->setMinimumWidth(320);
  Label->setBuddy(edtExpression);
  rgStyle = new QGroupBox(QStringLiteral("View Style:"), this);
  rgStyle->setObjectName(QStringLiteral("rgStyle"));
  FStyles = new QButtonGroup(this);
  auto* Columns = new QHBoxLayout(rgStyle);
  const char* Captions[3] = {"As Is", "As String", "As List"};
  for (int I = 0; I < 3; ++I) {
    rbStyle[I] = new QRadioButton(QLatin1String(Captions[I]), rgStyle);
    // Each button's id equals its index, so Style returns 0 for As Is, 1 for As String and 2 for
    // As List.
    FStyles->addButton(rbStyle[I], I);
    Columns->addWidget(rbStyle[I]);
  }
  rbStyle[0]->setChecked(true);
  auto* Buttons = connection::ui::OkCancelRow(this, btnOk, btnCancel);
  auto* Layout = new QVBoxLayout(this);
  Layout->addWidget(Label);
  Layout->addWidget(edtExpression);
  Layout->addWidget(rgStyle);
  Layout->addLayout(Buttons);
  Layout->setSizeConstraint(QLayout::SetFixedSize);
}

void TWatchEditForm::SetWatch(const QString& Expression, int Style) {
  edtExpression->setText(Expression);
  // An out-of-range style falls back to As Is; for example, 5 or -1 both check button 0.
  rbStyle[(Style >= 0 && Style < 3) ? Style : 0]->setChecked(true);
}

// checkedId is -1 when no button is checked, which is reported as style 0.
int TWatchEditForm::Style() const { return FStyles->checkedId() < 0 ? 0 : FStyles->checkedId(); }

}  // namespace orvane::debugger::ui
