#pragma once
// What a program shows while a request waits for its server. The request model stays blocking:
// the connection's wait runs this between short waits on the socket, and only what cannot
// start another request gets through, so the windows keep painting while commands, timers and
// input stay held. After about a second of silence a small window says "Waiting for the server
// at HOST:PORT..." with a Disconnect button, which closes the session; the command then ends
// as on a lost connection and the documents keep their text.
#include <QObject>
#include <QPointer>

class QEvent;
class QFrame;
class QLabel;
class QPushButton;
class QWidget;

namespace orvane::connection {
class TZelvarConnect;
}

namespace orvane::connection::ui {

class TWaitIndicator : public QObject {
 public:
  // Takes the connection's OnWaiting and OnWaitEnd for its own lifetime. MainWindow places
  // the indicator when no other window of the program is active.
  TWaitIndicator(TZelvarConnect& Connection, QWidget* MainWindow);
  ~TWaitIndicator() override;

  static constexpr int ShowAfterMs = 1000;

  // The indicator window and its button (null until first shown); for tests and screenshots.
  QFrame* Window() const { return FWindow; }
  QPushButton* DisconnectButton() const { return FDisconnect; }
  bool Showing() const { return FShowing; }

 protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  void Waiting(int ElapsedMs);
  void Ended();
  void Show(int ElapsedMs);
  void Create();
  bool BelongsToIndicator(QObject* Object) const;

  TZelvarConnect& FConnection;
  QPointer<QWidget> FMainWindow;
  QFrame* FWindow = nullptr;
  QLabel* FText = nullptr;
  QLabel* FElapsed = nullptr;
  QPushButton* FDisconnect = nullptr;
  bool FFiltering = false;
  bool FShowing = false;
};

}  // namespace orvane::connection::ui
