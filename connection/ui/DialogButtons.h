#pragma once
// The OK and Cancel row at the foot of the tools' dialogs: right-aligned, OK the default
// button, OK accepting and Cancel rejecting the dialog. Captions stay each dialog's own.
#include <QDialog>
#include <QHBoxLayout>
#include <QPushButton>
#include <QString>

namespace orvane::connection::ui {

// Makes Ok and Cancel on Dialog and returns the row holding them, for the dialog's layout.
inline QHBoxLayout* OkCancelRow(QDialog* Dialog, QPushButton*& Ok, QPushButton*& Cancel,
                                const QString& OkCaption = QStringLiteral("OK"),
                                const QString& CancelCaption = QStringLiteral("Cancel")) {
  Ok = new QPushButton(OkCaption, Dialog);
  Ok->setDefault(true);
  Cancel = new QPushButton(CancelCaption, Dialog);
  QObject::connect(Ok, &QPushButton::clicked, Dialog, &QDialog::accept);
  QObject::connect(Cancel, &QPushButton::clicked, Dialog, &QDialog::reject);
  auto* Row = new QHBoxLayout;
  Row->addStretch();
  Row->addWidget(Ok);
  Row->addWidget(Cancel);
  return Row;
}

}  // namespace orvane::connection::ui
