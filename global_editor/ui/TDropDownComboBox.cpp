#include "global_editor/ui/TDropDownComboBox.h"

namespace orvane::global_editor::ui {

void TDropDownComboBox::showPopup() {
  if (OnDropDown) OnDropDown();
  QComboBox::showPopup();
}

}  // namespace orvane::global_editor::ui
