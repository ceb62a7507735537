#pragma once
// "Wait Next Process to Attach": asks every 50 ms whether the next job of the server has been
// attached, with a clock that shows the wait goes on, until a job comes or the user cancels.
#include <QDialog>
#include <functional>
#include <string>

class QLabel;
class QPushButton;
class QTimer;

namespace orvane::debugger {
class TZelvarDebugger;
}

namespace orvane::debugger::ui {

class TAnalogClock : public QWidget {
  Q_OBJECT
 public:
  explicit TAnalogClock(QWidget* Parent = nullptr);
 protected:
  void paintEvent(QPaintEvent* Event) override;
};

class TAttachWaitForm : public QDialog {
  Q_OBJECT
 public:
  explicit TAttachWaitForm(TZelvarDebugger& Debugger, QWidget* Parent = nullptr);

  // The attached process; 0 when cancelled.
  long long ProcessId = 0;
  // Shows what a tick or Cancel throws (a lost server); the wait then ends.
  std::function<void(const std::string& Text)> OnError;

  void WaitAttachTimer();
  void CancelClick();

  TAnalogClock* Clock;
  QLabel* lbText;
  QPushButton* btnCancel;
  QTimer* WaitAttach;

 protected:
  void showEvent(QShowEvent* Event) override;
  void reject() override;

 private:
  TZelvarDebugger& FDebugger;
  bool FDone = false;
};

}  // namespace orvane::debugger::ui
