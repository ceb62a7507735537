#pragma once
// A colour drop-down of platform colour integers: the sixteen standard colours, the window and
// window text colours of the desktop theme, and "Custom..." for any other.
#include <QComboBox>

#include "highlight/SynTypes.h"

namespace orvane::routine_editor {

class TColorCombo : public QComboBox {
  Q_OBJECT

 public:
  explicit TColorCombo(QWidget* Parent = nullptr);

  highlight::TColor Color() const;
  // Selects Color, adding it as a custom entry when it is none of the listed ones.
  void SetColor(highlight::TColor Color);

 signals:
  void ColorChanged(highlight::TColor Color);

 private:
  int AddColor(highlight::TColor Color, const QString& Name);
  void Activated(int Index);

  int FCustomIndex = -1;
  int FLastIndex = -1;
};

}  // namespace orvane::routine_editor
