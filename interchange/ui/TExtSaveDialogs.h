#pragma once
// The export save dialogs: the file dialog with an extra panel below its own controls that
// chooses the file layout and the header. The routine dialog locks the layout to ANSI while
// "Make autoload header" is chosen (a self-loading routine file is written in that style);
// the global dialog leaves both free and the export command checks the combination.
#include <QFileDialog>
#include <string>

class QButtonGroup;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QRadioButton;

namespace orvane::interchange::ui {

// "Name (*.a;*.b)|*.a;*.b|All Files (*.*)|*.*" as Qt name filters: each pattern list separated
// by spaces and "*.*" as "*" (a name without a dot is a file too).
QStringList QtNameFilters(const std::string& Filter);

inline constexpr const char* RoutineFileFilter =
    "Routine Files (*.rou;*.rtn;*.rsa;*.m)|*.rou;*.rtn;*.rsa;*.m|All Files (*.*)|*.*";
inline constexpr const char* GlobalFileFilter =
    "Global Data Files (*.gsa;*.go;*.gbl)|*.gsa;*.go;*.gbl|All Files (*.*)|*.*";

class TExtSaveDialog : public QFileDialog {
  Q_OBJECT

 public:
  // Shows the dialog; true when the user confirmed a file name.
  bool Execute();
  // The chosen file, as the file system's bytes.
  std::string FileName() const;
  std::string Format() const { return FFormat; }
  std::string Header() const { return FHeader; }
  bool AutoLoad() const { return FAutoLoad; }

  QWidget* Panel;
  QComboBox* cbFormat;
  QGroupBox* rgHeader;
  QRadioButton* rbUseHeader;
  QRadioButton* rbAutoLoad;
  QLineEdit* edHeader;

 protected:
  TExtSaveDialog(const std::string& Filter, const QStringList& Formats, int FirstFormat, QWidget* Parent);
  // Called when the header choice changes.
  virtual void HeaderChoiceChanged() {}
  void done(int Result) override;
  // Read-only with the button colour, or editable with the window colour.
  void SetHeaderEditable(bool Editable);

 private:
  std::string FFormat;
  std::string FHeader;
  bool FAutoLoad = false;
};

class TRouSaveDialog : public TExtSaveDialog {
  Q_OBJECT

 public:
  explicit TRouSaveDialog(QWidget* Parent = nullptr);

 protected:
  void HeaderChoiceChanged() override;
};

class TGlbSaveDialog : public TExtSaveDialog {
  Q_OBJECT

 public:
  explicit TGlbSaveDialog(QWidget* Parent = nullptr);
};

}  // namespace orvane::interchange::ui
