#pragma once
// "Data Options": the fetch count and the caption limit, each 0 to 1000.
#include <QDialog>

class QSpinBox;
class QPushButton;

namespace orvane::global_editor::ui {

class TDataOptionsForm : public QDialog {
 public:
  explicit TDataOptionsForm(QWidget* Parent = nullptr);

  void SetValues(int FetchCount, int CaptionLimit);
  int FetchCount() const;
  int CaptionLimit() const;

  QSpinBox* edtFetchCount;
  QSpinBox* edtMaxLen;
  QPushButton* btnOk;
  QPushButton* btnCancel;
};

}  // namespace orvane::global_editor::ui
