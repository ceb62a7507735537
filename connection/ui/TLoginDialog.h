#pragma once
// "Database Login": the database line, the user name and a masked password.
#include <QDialog>
#include <string>

class QLabel;
class QLineEdit;
class QDialogButtonBox;

namespace orvane::connection::ui {

class TLoginDialog : public QDialog {
 public:
  explicit TLoginDialog(QWidget* Parent = nullptr);

  void SetDatabase(const std::string& Database);
  void SetUserName(const std::string& UserName);
  std::string UserName() const;
  std::string Password() const;
  // Overwrites the password in the field once it has been taken.
  void ClearPassword();

  QLineEdit* UserNameEdit() const { return edtUserName; }
  QLineEdit* PasswordEdit() const { return edtPassword; }
  QLabel* DatabaseLabel() const { return lblDatabase; }

 protected:
  void showEvent(QShowEvent* Event) override;

 private:
  QLabel* lblDatabase;
  QLineEdit* edtUserName;
  QLineEdit* edtPassword;
  QDialogButtonBox* Buttons;
};

}  // namespace orvane::connection::ui
