// bench_global_editor [--host H --port P --user U --password W --namespace NS]
//
// Times one batch of the global tree (the default 41 children, and 1,000 children) through
// the connection component over loopback, and the physical floor of that batch: the same
// number of request round trips of the same size on a raw TCP echo peer. Prints both and their
// ratio. Without --port it serves a generated global from the in-memory peer; with --port it
// uses a running server, where the global ^ZGEBENCH must hold at least 1,000 children (the
// benchmark makes it when it is missing).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "connection/TZelvarConnect.h"
#include "global_editor/Geutils.h"
#include "global_editor/TMemoryTree.h"
#include "global_editor/TZelvarGEServer.h"
#include "global_editor/tests/FakeMPeer.h"

using namespace orvane;
using Clock = std::chrono::steady_clock;

namespace {

// A raw echo peer: whatever arrives goes straight back.
class TEchoPeer {
 public:
  TEchoPeer() {
    FListener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in Address{};
    Address.sin_family = AF_INET;
    Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(FListener, reinterpret_cast<sockaddr*>(&Address), sizeof Address);
    ::listen(FListener, 1);
    socklen_t Length = sizeof Address;
    ::getsockname(FListener, reinterpret_cast<sockaddr*>(&Address), &Length);
    FPort = ntohs(Address.sin_port);
    FThread = std::thread([this] {
      const int Fd = ::accept(FListener, nullptr, nullptr);
      const int One = 1;
      ::setsockopt(Fd, IPPROTO_TCP, TCP_NODELAY, &One, sizeof One);
      char Buffer[65536];
      for (;;) {
        const ssize_t N = ::recv(Fd, Buffer, sizeof Buffer, 0);
        if (N <= 0) break;
        ::send(Fd, Buffer, static_cast<std::size_t>(N), MSG_NOSIGNAL);
      }
      ::close(Fd);
    });
  }
  ~TEchoPeer() {
    FThread.join();
    ::close(FListener);
  }
  int Port() const { return FPort; }

 private:
  int FListener;
  int FPort;
  std::thread FThread;
};

// Round trips of Size bytes each on the echo peer.
class TEchoClient {
 public:
  explicit TEchoClient(int Port) {
    FFd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in Address{};
    Address.sin_family = AF_INET;
    Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    Address.sin_port = htons(static_cast<uint16_t>(Port));
    ::connect(FFd, reinterpret_cast<sockaddr*>(&Address), sizeof Address);
    const int One = 1;
    ::setsockopt(FFd, IPPROTO_TCP, TCP_NODELAY, &One, sizeof One);
  }
  ~TEchoClient() { ::close(FFd); }
  void RoundTrips(long Count, std::size_t Size) {
    std::string Out(Size, 'x'), In(Size, '\0');
    for (long I = 0; I < Count; ++I) {
      ::send(FFd, Out.data(), Out.size(), MSG_NOSIGNAL);
      std::size_t Got = 0;
      while (Got < Size) {
        const ssize_t N = ::recv(FFd, In.data() + Got, Size - Got, 0);
        if (N <= 0) return;
        Got += static_cast<std::size_t>(N);
      }
    }
  }

 private:
  int FFd;
};

double Median(std::vector<double> Values) {
  std::sort(Values.begin(), Values.end());
  return Values[Values.size() / 2];
}

struct TOptions {
  std::string Host = "127.0.0.1";
  int Port = 0;
  std::string User = "user", Password = "secret", Namespace = "USER";
};

// Counts the requests that pass, to size the floor run exactly.
class TCountingServer : public global_editor::TGEServer {
 public:
  explicit TCountingServer(global_editor::TGEServer& Inner) : FInner(Inner) {}
  std::string Read(const std::string& E) override { ++Requests, Bytes += E.size() + 8; return FInner.Read(E); }
  std::string Write(const std::string& N, const std::string& V) override {
    ++Requests, Bytes += N.size() + V.size() + 10;
    return FInner.Write(N, V);
  }
  std::string Execute(const std::string& C) override { ++Requests, Bytes += C.size() + 8; return FInner.Execute(C); }
  std::string Kill(const std::string& R) override { ++Requests, Bytes += R.size() + 8; return FInner.Kill(R); }
  std::string NameSpace() const override { return FInner.NameSpace(); }
  void SetNameSpace(const std::string& N) override { FInner.SetNameSpace(N); }
  void BeginBatch() override { FInner.BeginBatch(); }
  void EndBatch() override { FInner.EndBatch(); }
  long Requests = 0;
  long Bytes = 0;

 private:
  global_editor::TGEServer& FInner;
};

}  // namespace

int main(int argc, char** argv) {
  TOptions Options;
  for (int I = 1; I + 1 < argc; I += 2) {
    const std::string Name = argv[I], Value = argv[I + 1];
    if (Name == "--host") Options.Host = Value;
    else if (Name == "--port") Options.Port = std::atoi(Value.c_str());
    else if (Name == "--user") Options.User = Value;
    else if (Name == "--password") Options.Password = Value;
    else if (Name == "--namespace") Options.Namespace = Value;
  }

  std::unique_ptr<global_editor::testing::TFakeMServer> Fake;
  std::unique_ptr<global_editor::testing::TFakeMPeer> Peer;
  if (Options.Port == 0) {
    Fake = std::make_unique<global_editor::testing::TFakeMServer>();
    Fake->SetGenerated("ZGEBENCH", 1000000);
    Peer = std::make_unique<global_editor::testing::TFakeMPeer>(*Fake);
    Options.Port = Peer->Port();
  }
  connection::TZelvarConnect Connection;
  Connection.SetHost(Options.Host);
  Connection.SetServerPort(Options.Port);
  Connection.SetNameSpace(Options.Namespace);
  try {
    Connection.SetActive(true);
    if (!Peer) {
      Connection.Execute("zn \"" + global_editor::DoubleQuotas(Options.Namespace) + "\"");
      Connection.Write("%username", Options.User);
      Connection.Write("%password", Options.Password);
      Connection.Read("$SYSTEM.Security.Login(%username,%password)");
      Connection.Kill("%password");
      if (Connection.Read("$d(^ZGEBENCH(1000))") == "0")
        Connection.Execute("f i=1:1:1000 s ^ZGEBENCH(i)=\"v\"_i");
    }
  } catch (const std::exception& Error) {
    std::fprintf(stderr, "bench_global_editor: %s\n", Error.what());
    return 1;
  }
  global_editor::TZelvarGEServer Server(Connection);
  TCountingServer Counting(Server);

  TEchoPeer Echo;
  TEchoClient EchoClient(Echo.Port());

  std::printf("%-28s %10s %10s %12s %12s %8s\n", "batch", "children", "requests", "editor ms",
              "floor ms", "ratio");
  for (const int Children : {41, 1000}) {
    global_editor::Times = Children - 1;
    const int Runs = Children > 100 ? 7 : 31;
    std::vector<double> Editor, Floor;
    long Requests = 0, Bytes = 0;
    for (int Run = 0; Run < Runs; ++Run) {
      global_editor::TMemoryTree Tree;
      global_editor::TGENode* Root = Tree.Add(nullptr, "^ZGEBENCH");
      Root->SetData(std::make_unique<global_editor::TMNode>("^ZGEBENCH("));
      Counting.Requests = Counting.Bytes = 0;
      const auto Start = Clock::now();
      global_editor::GEAddSubnodes(Tree, Root, nullptr, Counting);
      Editor.push_back(std::chrono::duration<double, std::milli>(Clock::now() - Start).count());
      if (Root->Count() != Children + 1) {
        std::fprintf(stderr, "bench_global_editor: fetched %d nodes, wanted %d\n", Root->Count(), Children + 1);
        return 1;
      }
      Requests = Counting.Requests;
      Bytes = Counting.Bytes;
      const auto FloorStart = Clock::now();
      EchoClient.RoundTrips(Requests, static_cast<std::size_t>(Bytes / Requests));
      Floor.push_back(std::chrono::duration<double, std::milli>(Clock::now() - FloorStart).count());
    }
    const double E = Median(Editor), F = Median(Floor);
    std::printf("%-28s %10d %10ld %12.3f %12.3f %8.2f\n",
                Children == 41 ? "default batch" : "batch of 1,000", Children, Requests, E, F, E / F);
  }
  std::printf("goal: ratio within 1.5 (server: %s)\n", Peer ? "in-memory loopback peer" : "running server");
  Connection.SetActive(false);
  return 0;
}
