#pragma once
// "Confirm Global Import Format": the user names the layout of a global file before it is
// imported. On showing and on every change of the choice, the first two records are read in
// the chosen encoding and shown, so that a wrong choice shows up as garbage before anything
// reaches the server.
#include <QDialog>
#include <string>

#include "interchange/GlobalFiles.h"

class QButtonGroup;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace orvane::interchange::ui {

class TImportGlobalsForm : public QDialog {
  Q_OBJECT

 public:
  explicit TImportGlobalsForm(QWidget* Parent = nullptr);

  // The file to look at, as the file system's bytes; set before showing.
  void SetFileName(const std::string& FileName) { FFileName = FileName; }
  TGlobalLayout Layout() const;
  void SetLayout(TGlobalLayout Layout);
  // Fills the two fields from the file in the chosen encoding.
  void rgFormatClick();

  QGroupBox* rgFormat;
  QRadioButton* rbFormat[4];  // "Cache Stream", "Cache Variable Length", "MSM Stream", "MSM Variable Length"
  QLineEdit* edHeader;        // "File was exported with header:"
  QLineEdit* edExportedBy;    // "Exported by:"
  QPushButton* btnImport;
  QPushButton* btnCancel;

 protected:
  void showEvent(QShowEvent* Event) override;

 private:
  QButtonGroup* FChoice;
  std::string FFileName;
};

}  // namespace orvane::interchange::ui
