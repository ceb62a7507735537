#include "connection/ui/TEditConnectionForm.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "connection/ui/DialogButtons.h"
#include "connection/ui/Latin1.h"

namespace orvane::connection::ui {

TEditConnectionForm::TEditConnectionForm(QWidget* Parent) : QDialog(Parent) {
  setWindowTitle(QStringLiteral("Edit Connection"));
  setObjectName(QStringLiteral("EditConnectionForm"));
  auto* Form = new QFormLayout;
  auto AddEdit = [&](const char* Name, const char* Caption) {
    auto* Edit = new QLineEdit(this);
    Edit->setObjectName(QLatin1String(Name));
    auto* Label = new QLabel(QLatin1String(Caption), this);
    Label->setBuddy(Edit);
    Form->addRow(Label, Edit);
    return Edit;
  };
  edtName = AddEdit("edtName", "Connection &Name:");
  edtAddress = AddEdit("edtAddress", "&Address:");
  edtHost = AddEdit("edtHost", "&Host:");
  edtPort = AddEdit("edtPort", "&Port:");
  edtDatabase = AddEdit("edtDatabase", "&Database:");
  edtTimeOut = AddEdit("edtTimeOut", "&Request time-out (s):");
  edtTimeOut->setPlaceholderText(QStringLiteral("none"));
  edtTimeOut->setToolTip(QStringLiteral("Seconds a request may wait for the server before the session is closed; "
                                        "empty or 0: as long as the server needs"));
  chkUseTls = new QCheckBox(QStringLiteral("Use &TLS"), this);
  chkUseTls->setObjectName(QStringLiteral("chkUseTls"));
  chkUseTls->setToolTip(QStringLiteral("Encrypt the connection; the server's certificate must be trusted and name the "
                                       "host. There is no fallback to plain TCP."));
  Form->addRow(QString(), chkUseTls);
  edtTlsCaFile = AddEdit("edtTlsCaFile", "C&A file:");
  edtTlsCaFile->setPlaceholderText(QStringLiteral("the system's trusted authorities"));
  edtTlsCaFile->setToolTip(QStringLiteral("PEM file of the authorities to trust instead of the system's"));
  edtTlsCaFile->setEnabled(false);
  connect(chkUseTls, &QCheckBox::toggled, edtTlsCaFile, &QLineEdit::setEnabled);
  auto* Row = connection::ui::OkCancelRow(this, btnOk, btnCancel, QStringLiteral("&OK"), QStringLiteral("&Cancel"));
  btnOk->setObjectName(QStringLiteral("btnOk"));
  btnCancel->setObjectName(QStringLiteral("btnCancel"));
  auto* Layout = new QVBoxLayout(this);
  Layout->addLayout(Form);
  Layout->addLayout(Row);
  setMinimumWidth(340);
}

void TEditConnectionForm::SetConnection(const TConnection& C) {
  edtName->setText(ToQ(C.Name));
  edtAddress->setText(ToQ(C.Address));
  edtHost->setText(ToQ(C.Host));
  edtPort->setText(ToQ(C.Port));
  edtDatabase->setText(ToQ(C.Database));
  edtTimeOut->setText(ToQ(C.RequestTimeOut));
  chkUseTls->setChecked(C.UseTls);
  edtTlsCaFile->setText(ToQ(C.TlsCaFile));
  edtTlsCaFile->setEnabled(C.UseTls);
}

TConnection TEditConnectionForm::Connection() const {
  TConnection C;
  C.Name = FromQ(edtName->text());
  C.Host = FromQ(edtHost->text());
  C.Address = FromQ(edtAddress->text());
  C.Port = FromQ(edtPort->text());
  C.Database = FromQ(edtDatabase->text());
  C.RequestTimeOut = FromQ(edtTimeOut->text().trimmed());
  C.UseTls = chkUseTls->isChecked();
  C.TlsCaFile = FromQ(edtTlsCaFile->text().trimmed());
  return C;
}

void TEditConnectionForm::SetNameReadOnly(bool ReadOnly) {
  edtName->setReadOnly(ReadOnly);
  QPalette Colours = edtName->palette();
  Colours.setColor(QPalette::Base, ReadOnly ? palette().color(QPalette::Button) : palette().color(QPalette::Base));
  edtName->setPalette(Colours);
}

void TEditConnectionForm::showEvent(QShowEvent* Event) {
  QDialog::showEvent(Event);
  if (edtName->isReadOnly())
    edtAddress->setFocus();
  else
    edtName->setFocus();
  if (edtPort->text().isEmpty()) edtPort->setText(QStringLiteral("5001"));
}

}  // namespace orvane::connection::ui
