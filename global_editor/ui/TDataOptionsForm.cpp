#include "global_editor/ui/TDataOptionsForm.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "connection/ui/DialogButtons.h"

namespace orvane::global_editor::ui {

TDataOptionsForm::TDataOptionsForm(QWidget* Parent) : QDialog(Parent) {
  setWindowTitle("Data Options");
  edtFetchCount = new QSpinBox(this);
  edtMaxLen = new QSpinBox(this);
  for (QSpinBox* Edit : {edtFetchCount, edtMaxLen}) {
    Edit->setRange(0, 1000);
    Edit->setAccelerated(true);
  }
  auto* Fields = new QFormLayout;
  auto* FetchLabel = new QLabel("&Fetch count:", this);
  FetchLabel->setBuddy(edtFetchCount);
  auto* MaxLenLabel = new QLabel("&Show in tree strings up to:", this);
  MaxLenLabel->setBuddy(edtMaxLen);
  Fields->addRow(FetchLabel, edtFetchCount);
  Fields->addRow(MaxLenLabel, edtMaxLen);

  auto* Buttons = connection::ui::OkCancelRow(this, btnOk, btnCancel, "Ok");

  auto* Layout = new QVBoxLayout(this);
  Layout->addLayout(Fields);
  Layout->addLayout(Buttons);
  setFixedSize(sizeHint());
}

void TDataOptionsForm::SetValues(int FetchCount, int CaptionLimit) {
  edtFetchCount->setValue(FetchCount);
  edtMaxLen->setValue(CaptionLimit);
}

int TDataOptionsForm::FetchCount() const { return edtFetchCount->value(); }
int TDataOptionsForm::CaptionLimit() const { return edtMaxLen->value(); }

}  // namespace orvane::global_editor::ui
