// A request that waits for a silent server: the window keeps painting, timers and input stay
// held, the indicator appears after about a second, and its Disconnect ends the wait.
#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <atomic>

#include "testing/ConnectTestSupport.h"
#include "connection/ERequestAbandoned.h"
#include "connection/ui/TWaitIndicator.h"

using namespace orvane::connection;
using namespace orvane::connection::testing;
using namespace orvane::connection::ui;

namespace {

// Counts paint events, so the test can show that windows still repaint while a request blocks.
class TPaintCounter : public QWidget {
 public:
  int Paints = 0;

 protected:
  void paintEvent(QPaintEvent*) override { ++Paints; }
};

}  // namespace

class WaitIndicatorTest : public QObject {
  Q_OBJECT

 private slots:
  // The peer reads one request and never answers, so the read ends only through the indicator's
  // Disconnect, or through the 15-second guard below.
  void silentServerPaintsHoldsAndDisconnects() {
    TScriptedPeer Peer;
    std::atomic<bool> Closed = false;
    Peer.Run([&](TScriptedPeer& P) {
      auto Link = Greet(P);
      Link->ReadRequest();
      // Never answers: only the client's Disconnect ends this.
      Closed = Link->WaitClosed(20000);
    });
    TZelvarConnect Connect;
    Aim(Connect, Peer);
    Connect.SetActive(true);
    QVERIFY(Connect.Active());

    TPaintCounter Window;
    Window.resize(300, 200);
    int Commands = 0;
    auto* Command = new QAction(&Window);
    Command->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_K));
    Window.addAction(Command);
    connect(Command, &QAction::triggered, [&] { ++Commands; });
    Window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&Window));
    int Ticks = 0;
    QTimer Tick;
    Tick.setInterval(10);
    connect(&Tick, &QTimer::timeout, [&] { ++Ticks; });
    Tick.start();
    QTRY_VERIFY(Ticks > 0);

    // The indicator is created before OnWaiting is wrapped, so Original holds its handler and the
    // wrapper chains to it.
    TWaitIndicator Indicator(Connect, &Window);
    const auto Original = Connect.OnWaiting;
    int PaintsAtFirst = -1, TicksAtFirst = -1, ShownAtMs = -1;
    QString Shown;
    bool Clicked = false;
    bool ClosedDuringWait = true;
    Connect.OnWaiting = [&](TZelvarConnect& Sender, int Ms) {
      Window.update();  // something to paint, as a real window always has
      Original(Sender, Ms);
      if (PaintsAtFirst < 0) {
        PaintsAtFirst = Window.Paints;
        TicksAtFirst = Ticks;
      }
      // Once the indicator is showing and at least 1200 ms have passed, this branch runs a single
      // time. It records the text, tries a shortcut and a close, and then presses Disconnect, all
      // from inside the wait.
      if (Indicator.Showing() && !Clicked && Ms >= 1200) {
        ShownAtMs = Ms;
        Shown = Indicator.Window()->findChild<QLabel*>("WaitText")->text();
        QVERIFY(Indicator.Window()->isVisible());
        // A shortcut of the main window would start a command: it is dropped.
        QTest::keyClick(&Window, Qt::Key_K, Qt::ControlModifier);
        // Closing the window would end the command under the wait: refused.
        ClosedDuringWait = Window.close();
        QTest::mouseClick(Indicator.DisconnectButton(), Qt::LeftButton);
        Clicked = true;
      }
      if (Ms > 15000) Sender.AbandonWait();  // never hang the suite
    };

    QElapsedTimer Elapsed;
    Elapsed.start();
    QString Error;
    ERequestAbandoned::TReason Reason = ERequestAbandoned::raTimedOut;
    try {
      // Blocks until Disconnect closes the session and the read throws ERequestAbandoned with
      // reason raDisconnected.
      Connect.Read("1");
    } catch (const ERequestAbandoned& E) {
      Error = QString::fromStdString(E.what());
      Reason = E.Reason;
    }
    const qint64 Took = Elapsed.elapsed();
    QVERIFY(Clicked);
    QCOMPARE(Reason, ERequestAbandoned::raDisconnected);
    QVERIFY2(Error.startsWith("Disconnected from the server at 127.0.0.1:" + QString::number(Peer.Port())), qPrintable(Error));
    QCOMPARE(Shown, "Waiting for the server at 127.0.0.1:" + QString::number(Peer.Port()) + QChar(0x2026));
    QVERIFY(ShownAtMs >= TWaitIndicator::ShowAfterMs);
    QVERIFY(Took < 10000);
    // Painting went on all along; the timer and the command did not run.
    QVERIFY2(Window.Paints >= PaintsAtFirst + 10, qPrintable(QString("%1 -> %2").arg(PaintsAtFirst).arg(Window.Paints)));
    QCOMPARE(Ticks, TicksAtFirst);
    QCOMPARE(Commands, 0);
    QVERIFY(!ClosedDuringWait);
    QVERIFY(Window.isVisible());
    // The session is closed, the indicator gone, and everything runs again.
    QVERIFY(!Connect.Active());
    QVERIFY(!Indicator.Showing());
    QVERIFY(Indicator.Window()->isHidden());
    // Once the read returns, queued timer events are delivered again.
    QTRY_VERIFY(Ticks > TicksAtFirst);
    QCOMPARE(Peer.Join(), std::string());
    QVERIFY(Closed);
  }

  // The answer comes after 400 ms, below ShowAfterMs, so the wait handler runs at least three
  // times while the indicator never appears and the session stays active.
  void aShortWaitPaintsWithoutIndicator() {
    TScriptedPeer Peer;
    Peer.Run([&](TScriptedPeer& P) {
      auto Link = Greet(P);
      Link->ReadRequest();
      std::this_thread::sleep_for(std::chrono::milliseconds(400));
      Link->Send(Chunk("42") + kOk);
      Link->WaitClosed(5000);
    });
    TZelvarConnect Connect;
    Aim(Connect, Peer);
    Connect.SetActive(true);
    TPaintCounter Window;
    Window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&Window));
    TWaitIndicator Indicator(Connect, &Window);
    const auto Original = Connect.OnWaiting;
    int Runs = 0;
    bool EverShown = false;
    Connect.OnWaiting = [&](TZelvarConnect& Sender, int Ms) {
      ++Runs;
      Original(Sender, Ms);
      EverShown = EverShown || Indicator.Showing();
    };
    QCOMPARE(Connect.Read("x"), std::string("42"));
    QVERIFY(Runs >= 3);
    QVERIFY(!EverShown);
    QVERIFY(Connect.Active());
    Connect.SetActive(false);
    QCOMPARE(Peer.Join(), std::string());
  }

  // A second Read from inside the wait throws std::logic_error instead of being sent, so the peer
  // records exactly one request and the first read still gets "first".
  void aRequestFromInsideTheWaitIsRefused() {
    TScriptedPeer Peer;
    Peer.Run([&](TScriptedPeer& P) {
      auto Link = Greet(P);
      Link->ReadRequest();
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      Link->Send(Chunk("first") + kOk);
      Link->WaitClosed(5000);
    });
    TZelvarConnect Connect;
    Aim(Connect, Peer);
    Connect.SetActive(true);
    std::string Nested;
    Connect.OnWaiting = [&](TZelvarConnect& Sender, int) {
      if (!Nested.empty()) return;
      try {
        Sender.Read("2");
        Nested = "sent";
      } catch (const std::logic_error& E) {
        Nested = E.what();
      }
    };
    // The one request in flight gets its own answer.
    QCOMPARE(Connect.Read("1"), std::string("first"));
    QCOMPARE(Nested, std::string("A request to the server was started while another one waits for its answer."));
    Connect.SetActive(false);
    QCOMPARE(Peer.Join(), std::string());
    QCOMPARE(Peer.Requests().size(), std::size_t(1));
  }

  // With a 300 ms limit and a silent peer, the read throws raTimedOut with ceNotConnected and
  // closes the session. The message reports the 300 ms limit as 1 second.
  void requestTimeOutClosesTheSession() {
    TScriptedPeer Peer;
    Peer.Run([&](TScriptedPeer& P) {
      auto Link = Greet(P);
      Link->ReadRequest();
      Link->WaitClosed(10000);
    });
    TZelvarConnect Connect;
    Aim(Connect, Peer);
    Connect.SetActive(true);
    Connect.SetRequestTimeOut(300);
    QElapsedTimer Elapsed;
    Elapsed.start();
    QString Error;
    try {
      Connect.Read("1");
    } catch (const ERequestAbandoned& E) {
      QCOMPARE(E.Reason, ERequestAbandoned::raTimedOut);
      QCOMPARE(E.ErrorCode, ceNotConnected);
      Error = QString::fromStdString(E.what());
    }
    QVERIFY(Elapsed.elapsed() >= 300);
    QVERIFY(Elapsed.elapsed() < 5000);
    QCOMPARE(Error, "The server at 127.0.0.1:" + QString::number(Peer.Port()) +
                        " did not answer within 1 second: the session was closed.");
    QVERIFY(!Connect.Active());
    QCOMPARE(Peer.Join(), std::string());
  }
};

QTEST_MAIN(WaitIndicatorTest)
#include "WaitIndicatorTest.moc"
