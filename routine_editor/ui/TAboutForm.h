#pragma once
// "About Orvane Routine Editor".
#include <QDialog>

namespace orvane::routine_editor {

class TAboutForm : public QDialog {
 public:
  explicit TAboutForm(QWidget* Parent = nullptr);
  static QString VersionText();  // "major.minor"
};

}  // namespace orvane::routine_editor
