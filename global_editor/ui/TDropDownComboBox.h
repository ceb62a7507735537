#pragma once
// A combo box that tells its owner just before its list opens, so the list can be filled then.
#include <QComboBox>
#include <functional>

namespace orvane::global_editor::ui {

class TDropDownComboBox : public QComboBox {
 public:
  using QComboBox::QComboBox;

  std::function<void()> OnDropDown;

  void showPopup() override;
};

}  // namespace orvane::global_editor::ui
