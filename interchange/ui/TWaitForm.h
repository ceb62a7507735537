#pragma once
// "Data Transfer": the window a long import or export shows while it runs inside its menu
// command. It stays on top, shows a copy animation and one line of text, and its Cancel button
// only sets a flag that the transfer looks at between items. The transfer's progress report
// calls Poll(), which lets paint and input events through (at most every few milliseconds, so
// that a transfer of a million nodes does not spend its time in the event loop).
#include <QDialog>
#include <QElapsedTimer>

class QLabel;
class QPushButton;
class QTimer;

namespace orvane::interchange::ui {

// Two folders and a sheet flying from the left one to the right one.
class TCopyAnimation : public QWidget {
  Q_OBJECT

 public:
  explicit TCopyAnimation(QWidget* Parent = nullptr);
  void Start();
  void Stop();
  bool Active() const;
  int Frame() const { return FFrame; }
  QSize sizeHint() const override { return {272, 60}; }

 protected:
  void paintEvent(QPaintEvent* Event) override;

 private:
  QTimer* FTimer;
  int FFrame = 0;
};

class TWaitForm : public QDialog {
  Q_OBJECT

 public:
  explicit TWaitForm(QWidget* Parent = nullptr);

  // The text line ("Exporting routine(s) to FILE").
  void SetText(const QString& Text);
  // A second, smaller line with the running count; empty hides nothing, it just clears.
  void SetProgress(const QString& Text);
  bool Cancelled() const { return FCancelled; }
  void ResetCancel() { FCancelled = false; }
  // Shows the window centred on the screen, blocking input to the other windows while the
  // transfer runs (a second command must not interleave its requests with this one's).
  void ShowTransfer();
  // Lets pending events run when the last run is some milliseconds old; Force runs them now.
  // Returns Cancelled().
  bool Poll(bool Force = false);
  // Stops the animation and hides the window (the transfer is over, however it ended).
  void Finish();

  TCopyAnimation* Animate;
  QLabel* lbText;
  QLabel* lbProgress;
  QPushButton* btnCancel;

 protected:
  void reject() override;
  void closeEvent(QCloseEvent* Event) override;

 private:
  bool FCancelled = false;
  QElapsedTimer FLastPoll;
};

}  // namespace orvane::interchange::ui
