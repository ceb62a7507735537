// The Qt notifier hook delivers unasked server units through the Qt event loop.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <gtest/gtest.h>

#include "testing/ConnectTestSupport.h"
#include "connection/TQtSocketNotifierHook.h"

using namespace orvane::connection;
using namespace orvane::connection::testing;

namespace {

void PumpUntil(const std::function<bool()>& Done, int Ms = 5000) {
  QElapsedTimer Timer;
  Timer.start();
  while (!Done() && Timer.elapsed() < Ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
}

TEST(QtNotifier, DeliversUnitsBetweenCommandsAndAnswersThem) {
  TScriptedPeer Peer;
  std::string Answer;
  Peer.Run([&](TScriptedPeer& P) {
    auto Link = Greet(P);
    Link->ReadRequest();
    Link->Send(Chunk("1") + kOk);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    Link->Send("<CALLBACK>3:4\0ping"s);
    Answer = Link->ReadRequest();
    Link->WaitClosed(3000);
  });
  TQtSocketNotifierHook Hook;
  TZelvarConnect Connect;
  Open(Connect, Peer, &Hook);
  const int Fd = Connect.Socket().Handle();
  EXPECT_TRUE(Hook.IsWatched(Fd));
  std::string Command;
  Connect.OnCallback = [&](TZelvarConnect& Sender, const std::string& Text, std::string& Result) {
    Command = Text;
    Result = "pong";
    EXPECT_TRUE(Sender.Active());
  };
  EXPECT_EQ(Connect.Read("x"), "1");
  PumpUntil([&] { return !Command.empty(); });
  EXPECT_EQ(Command, "ping");
  PumpUntil([] { return false; }, 100);
  Connect.SetActive(false);
  EXPECT_FALSE(Hook.IsWatched(Fd));
  EXPECT_EQ(Peer.Join(), "");
  EXPECT_EQ(Answer, "<CALLBACK>3:4\0pong"s);
}

TEST(QtNotifier, AServerThatHangsUpIsNoticedInTheEventLoop) {
  TScriptedPeer Peer;
  Peer.Run([](TScriptedPeer& P) {
    auto Link = Greet(P);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    Link->Close();
  });
  TQtSocketNotifierHook Hook;
  TZelvarConnect Connect;
  Open(Connect, Peer, &Hook);
  const int Fd = Connect.Socket().Handle();
  PumpUntil([&] { return !Connect.Active(); });
  EXPECT_FALSE(Connect.Active());
  EXPECT_FALSE(Hook.IsWatched(Fd));
  EXPECT_EQ(Peer.Join(), "");
}

}  // namespace
