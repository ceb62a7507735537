#include "connection/ui/TLoginDialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "connection/ui/Latin1.h"

namespace orvane::connection::ui {

TLoginDialog::TLoginDialog(QWidget* Parent) : QDialog(Parent) {
  setWindowTitle(QStringLiteral("Database Login"));
  setObjectName(QStringLiteral("DatabaseLogin"));
  auto* Form = new QFormLayout;
  lblDatabase = new QLabel(this);
  lblDatabase->setObjectName(QStringLiteral("lblDatabase"));
  edtUserName = new QLineEdit(this);
  edtUserName->setObjectName(QStringLiteral("edtUserName"));
  edtPassword = new QLineEdit(this);
  edtPassword->setObjectName(QStringLiteral("edtPassword"));
  edtPassword->setEchoMode(QLineEdit::Password);
  edtPassword->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
  auto* UserLabel = new QLabel(QStringLiteral("&User Name:"), this);
  UserLabel->setBuddy(edtUserName);
  auto* PasswordLabel = new QLabel(QStringLiteral("&Password:"), this);
  PasswordLabel->setBuddy(edtPassword);
  Form->addRow(QStringLiteral("Database:"), lblDatabase);
  Form->addRow(UserLabel, edtUserName);
  Form->addRow(PasswordLabel, edtPassword);
  Buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(Buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(Buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* Layout = new QVBoxLayout(this);
  Layout->addLayout(Form);
  Layout->addWidget(Buttons);
  setMinimumWidth(320);
}

void TLoginDialog::SetDatabase(const std::string& Database) { lblDatabase->setText(ToQ(Database)); }
void TLoginDialog::SetUserName(const std::string& UserName) { edtUserName->setText(ToQ(UserName)); }
std::string TLoginDialog::UserName() const { return FromQ(edtUserName->text()); }
std::string TLoginDialog::Password() const { return FromQ(edtPassword->text()); }

void TLoginDialog::ClearPassword() {
  edtPassword->setText(QString(edtPassword->text().size(), QLatin1Char(' ')));
  edtPassword->clear();
}

void TLoginDialog::showEvent(QShowEvent* Event) {
  QDialog::showEvent(Event);
  if (edtUserName->text().isEmpty())
    edtUserName->setFocus();
  else
    edtPassword->setFocus();
}

}  // namespace orvane::connection::ui
