// The socket layer against a scripted loopback peer.
#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <sstream>
#include <stdexcept>

#include "testing/ScriptedPeer.h"
#include "connection/TPollNotifierHook.h"
#include "connection/TTcpClient.h"

using namespace orvane::connection;
using namespace orvane::connection::testing;

namespace {

void ConnectTo(TTcpClient& Client, int Port) {
  Client.SetRemoteHost("127.0.0.1");
  Client.SetRemotePort(std::to_string(Port));
  Client.Open();
  ASSERT_TRUE(Client.Connected());
}

TEST(Socket, WaitForDataIsFalseAtOnceWhenThePeerHasClosed) {
  TScriptedPeer Peer;
  Peer.Run([](TScriptedPeer& P) { P.Accept()->Close(); });
  TTcpClient Client;
  ConnectTo(Client, Peer.Port());
  EXPECT_EQ(Peer.Join(), "");
  const auto Start = std::chrono::steady_clock::now();
  EXPECT_FALSE(Client.WaitForData(5000));
  EXPECT_LT(std::chrono::steady_clock::now() - Start, std::chrono::seconds(2));
}

TEST(Socket, WaitForDataSeesBytesWithoutConsumingThem) {
  TScriptedPeer Peer;
  Peer.Run([](TScriptedPeer& P) {
    auto Link = P.Accept();
    Link->Send("abc");
    Link->WaitClosed(2000);
  });
  TTcpClient Client;
  ConnectTo(Client, Peer.Port());
  EXPECT_TRUE(Client.WaitForData(2000));
  char Buffer[8];
  EXPECT_EQ(Client.ReceiveBuf(Buffer, sizeof Buffer), 3);
  EXPECT_EQ(Client.BytesReceived(), 3);
  Client.Close();
  EXPECT_EQ(Peer.Join(), "");
}

TEST(Socket, NonBlockingModeRegistersNotificationsAndBlockingModeCancelsThem) {
  TScriptedPeer Peer;
  Peer.Run([](TScriptedPeer& P) { P.Accept()->WaitClosed(2000); });
  TPollNotifierHook Hook;
  TTcpClient Client;
  Client.SetNotifierHook(&Hook);
  ConnectTo(Client, Peer.Port());
  EXPECT_FALSE(Client.NonBlockingIO());
  Client.SetBlockMode(bmNonBlocking);
  EXPECT_TRUE(Client.NonBlockingIO());
  EXPECT_TRUE(Hook.IsWatched(Client.Handle()));
  Client.SetBlockMode(bmBlocking);
  EXPECT_FALSE(Client.NonBlockingIO());
  EXPECT_FALSE(Hook.IsWatched(Client.Handle()));
  EXPECT_FALSE(Client.NotificationsOn());
  Client.Close();
  EXPECT_EQ(Peer.Join(), "");
}

TEST(Socket, BlockModeOfAClosedSocketIsOnlyStored) {
  TPollNotifierHook Hook;
  TTcpClient Client;
  Client.SetNotifierHook(&Hook);
  Client.SetBlockMode(bmNonBlocking);
  EXPECT_EQ(Client.BlockMode(), bmNonBlocking);
  EXPECT_FALSE(Client.Active());
  EXPECT_EQ(Hook.WatchCount(), 0u);

  // Opened in that mode: non-blocking I/O, but notifications wait for the next mode change.
  TScriptedPeer Peer;
  Peer.Run([](TScriptedPeer& P) { P.Accept()->WaitClosed(2000); });
  Client.SetRemoteHost("127.0.0.1");
  Client.SetRemotePort(std::to_string(Peer.Port()));
  Client.Open();
  EXPECT_TRUE(Client.Connected());
  EXPECT_TRUE(Client.NonBlockingIO());
  EXPECT_EQ(Hook.WatchCount(), 0u);
  Client.Close();
  EXPECT_EQ(Peer.Join(), "");
}

TEST(Socket, ChangingTheRemotePortClosesOnlyWhenItChanges) {
  TScriptedPeer Peer;
  Peer.Run([](TScriptedPeer& P) { P.Accept()->WaitClosed(2000); });
  TTcpClient Client;
  ConnectTo(Client, Peer.Port());
  Client.SetRemotePort(std::to_string(Peer.Port()));
  EXPECT_TRUE(Client.Active());
  Client.SetRemoteHost("127.0.0.1");
  EXPECT_TRUE(Client.Active());
  Client.SetRemotePort("1");
  EXPECT_FALSE(Client.Active());
  EXPECT_FALSE(Client.Connected());
  EXPECT_EQ(Peer.Join(), "");
}

TEST(Socket, LooksUpHostsAndPorts) {
  EXPECT_EQ(TIpSocket::LookupHostAddr(""), "0.0.0.0");
  EXPECT_EQ(TIpSocket::LookupHostAddr("10.1.2.3"), "10.1.2.3");
  EXPECT_EQ(TIpSocket::LookupHostAddr("1.2.3.999"), "1.2.3.999");  // no look-up for digits
  EXPECT_EQ(TIpSocket::LookupHostAddr("localhost"), "127.0.0.1");
  EXPECT_EQ(TIpSocket::LookupPort(""), 0);
  EXPECT_EQ(TIpSocket::LookupPort("5001"), 5001);
  EXPECT_EQ(TIpSocket::LookupPort("65535"), 65535);
  for (const char* Bad : {"no-such-service-name", "70000", "12ab", "-1", "99999999999999999999"}) {
    try {
      TIpSocket::LookupPort(Bad);
      ADD_FAILURE() << Bad;
    } catch (const std::invalid_argument& Error) {
      EXPECT_EQ(std::string(Error.what()), std::string("'") + Bad + "' is not a valid integer value.");
    }
  }
  EXPECT_EQ(TIpSocket::LookupProtocol("tcp"), 6);
  EXPECT_EQ(TIpSocket::LookupProtocol("no-such-protocol"), 0);
  EXPECT_FALSE(TIpSocket::LocalHostName().empty());
}

TEST(Socket, ReportsAFailedConnectThroughTheErrorEvent) {
  int ListenerPort;
  {
    TScriptedPeer Closed;  // a port that was just free
    ListenerPort = Closed.Port();
  }
  TTcpClient Client;
  int Reported = 0;
  Client.OnError = [&](TBaseSocket&, int Code) { Reported = Code; };
  Client.SetRemoteHost("127.0.0.1");
  Client.SetRemotePort(std::to_string(ListenerPort));
  Client.Open();
  EXPECT_EQ(Reported, 10061);
  EXPECT_TRUE(Client.Active());
  EXPECT_FALSE(Client.Connected());
}

TEST(Socket, ReadsLinesAndSendsStreams) {
  TScriptedPeer Peer;
  std::string Got;
  Peer.Run([&](TScriptedPeer& P) {
    auto Link = P.Accept();
    Link->SendParts({"first li", "ne\r\nsecond\r", "\nrest"});
    Got = Link->ReadExactly(1000 + 6);
  });
  TTcpClient Client;
  ConnectTo(Client, Peer.Port());
  EXPECT_EQ(Client.Receiveln(), "first line");
  EXPECT_EQ(Client.Receiveln(), "second");
  std::istringstream Stream(std::string(1000, 's'));
  Client.SendStream(Stream);
  EXPECT_EQ(Client.Sendln("tail"), 6);
  EXPECT_EQ(Client.BytesSent(), 1006);
  EXPECT_EQ(Peer.Join(), "");
  EXPECT_EQ(Got, std::string(1000, 's') + "tail\r\n");
}

TEST(Socket, NotifiesReadableBytesAndClosesWhenThePeerCloses) {
  TScriptedPeer Peer;
  Peer.Run([](TScriptedPeer& P) {
    auto Link = P.Accept();
    Link->Send("unasked");
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    Link->Close();
  });
  TPollNotifierHook Hook;
  TTcpClient Client;
  Client.SetNotifierHook(&Hook);
  ConnectTo(Client, Peer.Port());
  std::string Received;
  int Disconnects = 0;
  Client.OnReadReady = [&](TBaseSocket& Socket) { Received += Socket.ReceiveText(); };
  Client.OnDisconnect = [&](TBaseSocket&) { ++Disconnects; };
  Client.SetBlockMode(bmNonBlocking);
  for (int I = 0; I < 100 && Client.Active(); ++I) Hook.ProcessEvents(100);
  EXPECT_EQ(Received, "unasked");
  EXPECT_FALSE(Client.Active());
  EXPECT_EQ(Disconnects, 1);
  EXPECT_EQ(Hook.WatchCount(), 0u);
  EXPECT_EQ(Peer.Join(), "");
}

TEST(Socket, ExceptionsOfNotificationHandlersGoToTheirHandler) {
  TScriptedPeer Peer;
  Peer.Run([](TScriptedPeer& P) {
    auto Link = P.Accept();
    Link->Send("x");
    Link->WaitClosed(2000);
  });
  TPollNotifierHook Hook;
  TTcpClient Client;
  Client.SetNotifierHook(&Hook);
  ConnectTo(Client, Peer.Port());
  std::string Caught;
  Client.OnReadReady = [](TBaseSocket& Socket) {
    Socket.ReceiveText();
    throw std::runtime_error("handler failed");
  };
  Client.OnNotifyException = [&](const std::exception& Error) { Caught = Error.what(); };
  Client.SetBlockMode(bmNonBlocking);
  EXPECT_EQ(Hook.ProcessEvents(2000), 1);
  EXPECT_EQ(Caught, "handler failed");
  Client.Close();
  EXPECT_EQ(Peer.Join(), "");
}

}  // namespace
