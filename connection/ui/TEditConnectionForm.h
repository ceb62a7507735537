#pragma once
// "Edit Connection": one profile's name, address, host, port, database and TLS.
#include <QDialog>

#include "connection/TConnection.h"

class QCheckBox;
class QLineEdit;
class QPushButton;

namespace orvane::connection::ui {

class TEditConnectionForm : public QDialog {
 public:
  explicit TEditConnectionForm(QWidget* Parent = nullptr);

  void SetConnection(const TConnection& Connection);
  TConnection Connection() const;
  // An existing profile keeps its name: the field is read-only and greyed like a button face.
  void SetNameReadOnly(bool ReadOnly);

  QLineEdit* edtName;
  QLineEdit* edtAddress;
  QLineEdit* edtHost;
  QLineEdit* edtPort;
  QLineEdit* edtDatabase;
  QLineEdit* edtTimeOut;
  QCheckBox* chkUseTls;
  QLineEdit* edtTlsCaFile;  // enabled only with TLS
  QPushButton* btnOk;
  QPushButton* btnCancel;

 protected:
  void showEvent(QShowEvent* Event) override;
};

}  // namespace orvane::connection::ui
