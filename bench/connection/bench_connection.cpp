// Round trips per second of TZelvarConnect::Read of a short expression against a loopback
// server that answers at once, side by side with a raw TCP round trip of the same request and
// reply sizes (the physical limit of the machine). Prints both rates and their ratio, and the
// same Read over TLS against the plain Read of the same run (certificates made for the run).
#include <arpa/inet.h>
#include <openssl/ssl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/BenchSupport.h"
#include "server/system/tests/TestCertificates.h"
#include "connection/TZelvarConnect.h"

using namespace orvane::connection;
using Clock = std::chrono::steady_clock;

namespace {

const std::string kExpression = "$H";
const std::string kValue = "67000,3600";
const std::string kReply = "<GO ON>:" + std::to_string(kValue.size()) + std::string(1, '\0') + kValue + "<OK>" + std::string(1, '\0');
const std::string kRequest = std::string("r") + '\0' + std::to_string(kExpression.size()) + '\0' + kExpression;

int Listen(int& Port) {
  const int Fd = orvane::bench::ListenLoopback(Port);
  if (Fd < 0) throw std::runtime_error("cannot listen");
  return Fd;
}

int AcceptOne(int ListenFd) {
  const int Fd = ::accept(ListenFd, nullptr, nullptr);
  const int One = 1;
  ::setsockopt(Fd, IPPROTO_TCP, TCP_NODELAY, &One, sizeof One);
  return Fd;
}

bool SendAll(int Fd, const std::string& Data) {
  std::size_t Sent = 0;
  while (Sent < Data.size()) {
    const ssize_t N = ::send(Fd, Data.data() + Sent, Data.size() - Sent, MSG_NOSIGNAL);
    if (N <= 0) return false;
    Sent += static_cast<std::size_t>(N);
  }
  return true;
}

// The protocol server: greets, then answers every read request with one chunk and "<OK>";
// through TLS when given a context.
void ProtocolServer(int ListenFd, SSL_CTX* Context) {
  const int Fd = AcceptOne(ListenFd);
  SSL* Tls = nullptr;
  if (Context) {
    Tls = SSL_new(Context);
    SSL_set_fd(Tls, Fd);
    if (SSL_accept(Tls) != 1) {
      SSL_free(Tls);
      ::close(Fd);
      return;
    }
  }
  auto Send = [&](const std::string& Data) {
    if (!Tls) return SendAll(Fd, Data);
    return SSL_write(Tls, Data.data(), static_cast<int>(Data.size())) == static_cast<int>(Data.size());
  };
  auto Receive = [&](char* Block, std::size_t Size) -> ssize_t {
    if (!Tls) return ::recv(Fd, Block, Size, 0);
    return SSL_read(Tls, Block, static_cast<int>(Size));
  };
  Send(std::string("<OK>:KEY") + '\0');
  std::string Buffer;
  char Block[4096];
  for (;;) {
    // A request: letter, NUL, length, NUL, text.
    std::size_t Second;
    bool Closed = false;
    while ((Second = Buffer.size() > 2 ? Buffer.find('\0', 2) : std::string::npos) == std::string::npos ||
           Buffer.size() < Second + 1 + std::stoul(Buffer.substr(2, Second - 2))) {
      const ssize_t N = Receive(Block, sizeof Block);
      if (N <= 0) {
        Closed = true;
        break;
      }
      Buffer.append(Block, static_cast<std::size_t>(N));
    }
    if (Closed) break;
    Buffer.erase(0, Second + 1 + std::stoul(Buffer.substr(2, Second - 2)));
    if (!Send(kReply)) break;
  }
  if (Tls) SSL_free(Tls);
  ::close(Fd);
}

// The raw server: reads requests of the fixed size and answers with the fixed reply size.
void EchoServer(int ListenFd) {
  const int Fd = AcceptOne(ListenFd);
  std::vector<char> In(kRequest.size());
  for (;;) {
    std::size_t Got = 0;
    while (Got < In.size()) {
      const ssize_t N = ::recv(Fd, In.data() + Got, In.size() - Got, 0);
      if (N <= 0) {
        ::close(Fd);
        return;
      }
      Got += static_cast<std::size_t>(N);
    }
    if (!SendAll(Fd, kReply)) break;
  }
  ::close(Fd);
}

double Rate(const std::function<void()>& RoundTrip, double Seconds) {
  for (int I = 0; I < 200; ++I) RoundTrip();  // warm up
  long Count = 0;
  const auto Start = Clock::now();
  const auto End = Start + std::chrono::duration<double>(Seconds);
  Clock::time_point Now;
  do {
    for (int I = 0; I < 50; ++I) RoundTrip();
    Count += 50;
    Now = Clock::now();
  } while (Now < End);
  return Count / std::chrono::duration<double>(Now - Start).count();
}

// Opens Connect on Port and reads once; false, saying so, when the server does not answer.
bool OpenAndCheck(TZelvarConnect& Connect, int Port, const char* Server) {
  Connect.SetHost("127.0.0.1");
  Connect.SetServerPort(Port);
  Connect.SetActive(true);
  if (Connect.Active() && Connect.Read(kExpression) == kValue) return true;
  std::fprintf(stderr, "bench_connection: the %s server did not answer\n", Server);
  return false;
}

// Rates of Base and Measured, each measured in many short slices taken in turn, so that load
// from elsewhere on the machine hits both alike, and the ratio Measured/Base of each slice.
struct TAlternated {
  std::vector<double> BaseRates, MeasuredRates, Ratios;
};
TAlternated Alternate(const std::function<void()>& Base, const std::function<void()>& Measured, int Slices,
                      double SliceSeconds) {
  TAlternated Result;
  for (int Slice = 0; Slice < Slices; ++Slice) {
    const double BaseRate = Rate(Base, SliceSeconds);
    const double MeasuredRate = Rate(Measured, SliceSeconds);
    Result.BaseRates.push_back(BaseRate);
    Result.MeasuredRates.push_back(MeasuredRate);
    Result.Ratios.push_back(MeasuredRate / BaseRate);
  }
  return Result;
}

}  // namespace

int main(int argc, char** argv) {
  // Optional argument: total seconds of measuring (default 6).
  const double Total = argc > 1 ? std::max(0.5, std::atof(argv[1])) : 6.0;
  const int Slices = 30;
  const double SliceSeconds = Total / (2 * Slices);

  int ProtocolPort;
  const int ProtocolListen = Listen(ProtocolPort);
  std::thread Protocol(ProtocolServer, ProtocolListen, nullptr);
  TZelvarConnect Connect;
  if (!OpenAndCheck(Connect, ProtocolPort, "protocol")) return 1;

  int EchoPort;
  const int EchoListen = Listen(EchoPort);
  std::thread Echo(EchoServer, EchoListen);
  const int Raw = orvane::bench::ConnectLoopback(EchoPort);
  if (Raw < 0) return 1;
  std::vector<char> ReplyBuffer(kReply.size());

  auto ReadRoundTrip = [&] {
    if (Connect.Read(kExpression).size() != kValue.size()) throw std::runtime_error("bad reply");
  };
  auto RawRoundTrip = [&] {
    SendAll(Raw, kRequest);
    std::size_t Got = 0;
    while (Got < ReplyBuffer.size()) {
      const ssize_t N = ::recv(Raw, ReplyBuffer.data() + Got, ReplyBuffer.size() - Got, 0);
      if (N <= 0) throw std::runtime_error("echo server gone");
      Got += static_cast<std::size_t>(N);
    }
  };

  // The headline is the median of the per-slice ratios.
  const TAlternated Read = Alternate(RawRoundTrip, ReadRoundTrip, Slices, SliceSeconds);
  using orvane::bench::Median;
  std::printf("request %zu bytes, reply %zu bytes, %d alternating slices of %.2f s each\n", kRequest.size(),
              kReply.size(), Slices, SliceSeconds);
  std::printf("TZelvarConnect::Read  %10.0f round trips/s (median of slices)\n", Median(Read.MeasuredRates));
  std::printf("raw TCP round trip    %10.0f round trips/s (median of slices)\n", Median(Read.BaseRates));
  std::printf("ratio Read / raw      %10.3f (median of per-slice ratios; goal at least 0.85)\n", Median(Read.Ratios));

  // TLS against plain TCP, both through the connection, in alternating slices as above.
  char Dir[] = "/tmp/bench-tls-XXXXXX";
  if (!::mkdtemp(Dir)) return 1;
  const std::string Ca = std::string(Dir) + "/ca.pem", Certificate = std::string(Dir) + "/server.pem",
                    Key = std::string(Dir) + "/server.key";
  {
    zelvar::testing::TestAuthority Authority("bench CA");
    Authority.WriteCertificate(Ca);
    Authority.IssueServer("IP:127.0.0.1", 0, 3600, Certificate, Key);
  }
  SSL_CTX* Context = SSL_CTX_new(TLS_server_method());
  SSL_CTX_set_read_ahead(Context, 1);  // as the real server does
  if (SSL_CTX_use_certificate_chain_file(Context, Certificate.c_str()) != 1 ||
      SSL_CTX_use_PrivateKey_file(Context, Key.c_str(), SSL_FILETYPE_PEM) != 1) {
    std::fprintf(stderr, "bench_connection: the TLS server cannot use its certificate\n");
    return 1;
  }
  int TlsPort;
  const int TlsListen = Listen(TlsPort);
  std::thread TlsProtocol(ProtocolServer, TlsListen, Context);
  TZelvarConnect TlsConnect;
  TlsConnect.SetUseTls(true);
  TlsConnect.SetTlsCaFile(Ca);
  if (!OpenAndCheck(TlsConnect, TlsPort, "TLS protocol")) return 1;
  auto TlsRoundTrip = [&] {
    if (TlsConnect.Read(kExpression).size() != kValue.size()) throw std::runtime_error("bad reply");
  };
  const TAlternated Tls = Alternate(ReadRoundTrip, TlsRoundTrip, Slices, SliceSeconds);
  std::printf("Read over plain TCP   %10.0f round trips/s (median of slices)\n", Median(Tls.BaseRates));
  std::printf("Read over TLS         %10.0f round trips/s (median of slices)\n", Median(Tls.MeasuredRates));
  std::printf("ratio TLS / plain     %10.3f (median of per-slice ratios; goal at least 0.8)\n", Median(Tls.Ratios));
  TlsConnect.SetActive(false);
  TlsProtocol.join();
  ::close(TlsListen);
  SSL_CTX_free(Context);
  std::remove(Ca.c_str());
  std::remove(Certificate.c_str());
  std::remove(Key.c_str());
  ::rmdir(Dir);

  Connect.SetActive(false);
  ::close(Raw);
  Protocol.join();
  Echo.join();
  ::close(ProtocolListen);
  ::close(EchoListen);
  return 0;
}
