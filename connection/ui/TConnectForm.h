#pragma once
// "Select Connection": the connection profiles shared by both programs, with Add, Edit and
// Delete. Every change is written to the profile store at once; the list is read anew each
// time the dialog is shown.
#include <QDialog>
#include <functional>
#include <string>

#include "connection/Prompter.h"
#include "connection/TConnection.h"

class QTreeWidget;
class QTreeWidgetItem;
class QPushButton;

namespace orvane::connection::ui {

class TConnectForm : public QDialog {
 public:
  TConnectForm(TPrompter& Prompter, QWidget* Parent = nullptr);

  // False when no row is selected; otherwise the selected profile.
  bool GetConnection(TConnection& Connection) const;
  // Reads the profiles into the list and selects the preselected profile, or the first (also
  // done on every show).
  void LoadList();
  // The row to select when the list is read: the profile in use, for Reconnect.
  void SetPreselected(const std::string& Name) { FPreselected = Name; }

  // Shows the edit dialog for Connection; false when it was cancelled. Tests replace it.
  std::function<bool(TConnection& Connection, bool NameReadOnly)> EditConnection;

  void btnAddClick();
  void btnEditClick();
  void btnDeleteClick();

  QTreeWidget* lwConnections;
  QPushButton* btnOk;
  QPushButton* btnCancel;
  QPushButton* btnAdd;
  QPushButton* btnEdit;
  QPushButton* btnDelete;

 protected:
  void showEvent(QShowEvent* Event) override;

 private:
  QTreeWidgetItem* AddRow(const TConnection& Connection);
  static void ShowRow(QTreeWidgetItem* Row, const TConnection& Connection);

  TPrompter& FPrompter;
  std::string FPreselected;
};

}  // namespace orvane::connection::ui
