#pragma once
// The routine dialogs: the base with the name list of one routine type, the name or mask box
// with its history and the type box; Open Routine (several names at once) and Save Routine As
// (a preset name) on top. Import and export derive further dialogs that list other things by
// overriding FillRoutineList.
#include <QDialog>
#include <string>

class QComboBox;
class QListWidget;
class QPushButton;
class QTimer;

namespace orvane::routines {
class TRoutineStore;
}

namespace orvane::routine_editor {

class TRoutinesForm : public QDialog {
  Q_OBJECT

 public:
  TRoutinesForm(routines::TRoutineStore& Store, const QString& StorageName, QWidget* Parent = nullptr);
  ~TRoutinesForm() override;

  // Preselects a type; the first type when Type is not in the list.
  void SelectType(const std::string& Type);
  std::string NameText() const;
  std::string TypeText() const;
  bool Busy() const { return FBusy; }

  // Fills the list with the names of the selected type that the mask admits.
  virtual void FillRoutineList();

  void btnOkClick();
  void reject() override;

  QListWidget* lwNames;
  QComboBox* cbName;
  QComboBox* cbType;
  QPushButton* btnOk;
  QPushButton* btnCancel;
  QTimer* Timer1;

 protected:
  void showEvent(QShowEvent* Event) override;
  // The first fill, shortly after the dialog shows.
  virtual void FirstFill();
  void AddName(const std::string& Name, int Image);
  routines::TRoutineStore& Store() { return FStore; }
  bool FBusy = false;

 private:
  void SelectionChanged();
  void LoadHistory();
  void SaveHistory();

  routines::TRoutineStore& FStore;
  QString FStorageName;
};

class TOpenRoutineForm : public TRoutinesForm {
 public:
  TOpenRoutineForm(routines::TRoutineStore& Store, QWidget* Parent = nullptr);

 protected:
  // For dialogs built on this one that keep their placement and history apart.
  TOpenRoutineForm(routines::TRoutineStore& Store, const QString& StorageName, QWidget* Parent);
  void showEvent(QShowEvent* Event) override;
};

class TSaveRoutineForm : public TRoutinesForm {
 public:
  TSaveRoutineForm(routines::TRoutineStore& Store, QWidget* Parent = nullptr);
  void SetPresetName(const std::string& Name) { FPresetName = Name; }

 protected:
  void showEvent(QShowEvent* Event) override;
  void FirstFill() override;

 private:
  std::string FPresetName;
};

}  // namespace orvane::routine_editor
