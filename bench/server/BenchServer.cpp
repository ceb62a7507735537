// Measures, in one run and on this machine:
//  1. Read of a short expression: round trips per second through TZelvarConnect to the
//     server, beside a raw TCP echo round trip of the same request and reply sizes.
//  2. The global editor's default tree batch (41 nodes, about 200 requests) against its
//     physical floor: as many echo round trips.
//  3. A load: S concurrent sessions each doing N mixed requests; errors and lost writes.
//  4. Read round trips over TLS against plain TCP to the same server (certificates made for
//     the run).
// Usage: bench_server [--sessions S] [--requests N]   (default 50 and 2000)
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/BenchSupport.h"
#include "bench/support/InProcessServer.h"
#include "server/net/Endpoint.h"
#include "server/net/ServerLog.h"
#include "server/system/tests/TestCertificates.h"
#include "connection/TZelvarConnect.h"

using namespace std::chrono;
using orvane::connection::TZelvarConnect;

namespace {

double Seconds(steady_clock::time_point since) {
  return duration<double>(steady_clock::now() - since).count();
}

// A TCP echo peer answering every request with replySize bytes, as fast as it can.
class EchoPeer {
 public:
  explicit EchoPeer(std::size_t replySize) : FReply(replySize, 'e') {
    FListen = orvane::bench::ListenLoopback(FPort);
    FThread = std::thread([this] {
      int fd = accept(FListen, nullptr, nullptr);
      int one = 1;
      setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      char buf[65536];
      for (;;) {
        ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        send(fd, FReply.data(), FReply.size(), MSG_NOSIGNAL);
      }
      close(fd);
    });
  }
  ~EchoPeer() {
    FThread.join();
    close(FListen);
  }
  int Port() const { return FPort; }

 private:
  std::string FReply;
  int FListen;
  int FPort = 0;
  std::thread FThread;
};

// Round trips per second of a raw client: send request, receive replySize bytes.
double EchoRate(const std::string& request, std::size_t replySize, int rounds) {
  EchoPeer peer(replySize);
  int fd = orvane::bench::ConnectLoopback(peer.Port());
  char buf[65536];
  auto start = steady_clock::now();
  for (int i = 0; i < rounds; ++i) {
    send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    std::size_t got = 0;
    while (got < replySize) {
      ssize_t n = recv(fd, buf, sizeof buf, 0);
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
  }
  double rate = rounds / Seconds(start);
  close(fd);
  return rate;
}

// The global editor's fetch of one batch of children of ^Tree.
int TreeBatch(TZelvarConnect& c, int limit) {
  std::string s;
  int requests = 0, nodes = 0;
  for (; nodes < limit; ++nodes) {
    c.Write("getmp", "^Tree(\"" + s + "\")");
    s = c.Read("$O(@getmp)");
    requests += 2;
    if (s.empty()) break;
    c.Write("getmp", "^Tree(\"" + s + "\")");
    std::string d = c.Read("$d(@getmp)");
    requests += 2;
    if (d == "1" || d == "11") {
      c.Read("@getmp");
      ++requests;
    }
  }
  return requests;
}

}  // namespace

int main(int argc, char** argv) {
  int sessions = 50, perSession = 2000;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--sessions") == 0) sessions = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--requests") == 0) perSession = std::atoi(argv[i + 1]);
  }
  zelvar::net::SetLogLevel(zelvar::net::LogLevel::Warning);
  orvane::bench::TInProcessServer server("zelvar-bench");

  // The machine is shared: both sides of each comparison are measured alternately, several
  // times, and the best of each is kept.
  const int trials = 5;

  // 1. Read round trips.
  const int rounds = 5000;
  auto c = server.Connect();
  for (int i = 0; i < 1000; ++i) c->Read("1");
  std::string request = std::string("r\0" "1\0" "1", 5);
  std::size_t reply = std::string("<GO ON>:1\0" "1<OK>\0", 16).size();
  double readRate = 0, echoRate = 0;
  for (int t = 0; t < trials; ++t) {
    auto start = steady_clock::now();
    for (int i = 0; i < rounds; ++i) c->Read("1");
    readRate = std::max(readRate, rounds / Seconds(start));
    echoRate = std::max(echoRate, EchoRate(request, reply, rounds));
  }
  std::printf("read round trip   %9.0f/s   echo %9.0f/s   ratio %.2f (goal 0.70)\n", readRate,
              echoRate, readRate / echoRate);

  // 4. The same reads over TLS, on a second endpoint of the same server.
  {
    const std::string tlsDir = (server.Dir().string() + "-tls");
    std::filesystem::create_directories(tlsDir);
    zelvar::testing::TestAuthority authority("bench CA");
    authority.WriteCertificate(tlsDir + "/ca.pem");
    authority.IssueServer("IP:127.0.0.1", 0, 3600, tlsDir + "/server.pem", tlsDir + "/server.key");
    zelvar::net::EndpointSettings tlsSettings;
    tlsSettings.Port = 0;
    tlsSettings.TlsCertificate = tlsDir + "/server.pem";
    tlsSettings.TlsKey = tlsDir + "/server.key";
    zelvar::net::Endpoint tlsEndpoint(tlsSettings, server.Factory());
    tlsEndpoint.Start();
    TZelvarConnect t;
    t.SetServerAddress("127.0.0.1");
    t.SetServerPort(tlsEndpoint.Port());
    t.SetUseTls(true);
    t.SetTlsCaFile(tlsDir + "/ca.pem");
    t.SetActive(true);
    for (int i = 0; i < 1000; ++i) t.Read("1");
    double plainRate = 0, tlsRate = 0;
    for (int tr = 0; tr < trials; ++tr) {
      auto start = steady_clock::now();
      for (int i = 0; i < rounds; ++i) c->Read("1");
      plainRate = std::max(plainRate, rounds / Seconds(start));
      start = steady_clock::now();
      for (int i = 0; i < rounds; ++i) t.Read("1");
      tlsRate = std::max(tlsRate, rounds / Seconds(start));
    }
    std::printf("read over TLS     %9.0f/s   plain %9.0f/s   ratio %.2f (goal 0.80)\n", tlsRate, plainRate,
                tlsRate / plainRate);
    t.SetActive(false);
    tlsEndpoint.Stop();
    std::filesystem::remove_all(tlsDir);
  }

  // 2. The tree batch against as many echo round trips of similar sizes.
  c->Execute("k ^Tree f i=1:1:60 s ^Tree(\"node\"_$j(i,3))=\"value \"_i s:i#3=0 ^Tree(\"node\"_$j(i,3),1)=i");
  int requests = TreeBatch(*c, 41);
  const int batches = 40;
  double batchTime = 1e9, floorTime = 1e9;
  for (int t = 0; t < trials; ++t) {
    auto start = steady_clock::now();
    for (int b = 0; b < batches; ++b) TreeBatch(*c, 41);
    batchTime = std::min(batchTime, Seconds(start) / batches);
    floorTime = std::min(floorTime, requests / EchoRate(std::string(30, 'q'), 20, requests * batches));
  }
  std::printf("tree batch        %9.3f ms (%d requests)   floor %.3f ms   ratio %.2f\n",
              batchTime * 1000, requests, floorTime * 1000, floorTime / batchTime);
  c->SetActive(false);

  // 3. Load.
  std::atomic<int> errors{0}, done{0};
  std::vector<std::thread> threads;
  auto start = steady_clock::now();
  for (int s = 0; s < sessions; ++s) {
    threads.emplace_back([&, s] {
      try {
        auto k = server.Connect();
        std::string S = std::to_string(s);
        for (int i = 1; i <= perSession; ++i) {
          std::string I = std::to_string(i);
          switch (i % 4) {
            case 0:
              k->Write("^Load(" + S + "," + I + ")", I);
              break;
            case 1:
              if (k->Read("$l(\"" + I + "\")") != std::to_string(I.size())) ++errors;
              break;
            case 2: {
              int chunks = 0;
              k->OnGroupRead = [&](TZelvarConnect&, const std::string&, bool&) { ++chunks; };
              k->Execute("f j=1:1:3 d wo^%srv(j)");
              k->OnGroupRead = nullptr;
              if (chunks != 3) ++errors;
              break;
            }
            case 3: {
              std::string out;
              k->OnTerminalOutput = [&](TZelvarConnect&, const std::string& v) { out += v; };
              k->ExecuteTerminal("w " + I);
              k->OnTerminalOutput = nullptr;
              if (out != I) ++errors;
              break;
            }
          }
          ++done;
        }
      } catch (const std::exception&) {
        ++errors;
      }
    });
  }
  for (auto& t : threads) t.join();
  double loadTime = Seconds(start);
  auto check = server.Connect();
  check->Execute("s n=0,r=\"^Load\" f  s r=$q(@r) q:r=\"\"  s n=n+1");
  int written = std::atoi(check->Read("n").c_str());
  int expected = sessions * (perSession / 4);
  std::printf("load %d sessions x %d requests: %.2f s, %.0f requests/s, errors %d, writes %d of %d%s\n",
              sessions, perSession, loadTime, done.load() / loadTime, errors.load(), written, expected,
              written == expected ? "" : "  LOST WRITES");
  check->SetActive(false);
  return errors.load() == 0 && written == expected ? 0 : 1;
}
