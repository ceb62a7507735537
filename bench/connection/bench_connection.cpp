// Round trips per second of TZelvarConnect::Read of a short expression against a loopback
// server that answers at once, side by side with a raw TCP round trip of the same request and
// reply sizes (the physical limit of the machine). Prints both rates and their ratio.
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
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "connection/TZelvarConnect.h"

using namespace orvane::connection;
using Clock = std::chrono::steady_clock;

namespace {

const std::string kExpression = "$H";
const std::string kValue = "67000,3600";
const std::string kReply = "<GO ON>:" + std::to_string(kValue.size()) + std::string(1, '\0') + kValue + "<OK>" + std::string(1, '\0');
const std::string kRequest = std::string("r") + '\0' + std::to_string(kExpression.size()) + '\0' + kExpression;

int Listen(int& Port) {
  const int Fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in Address{};
  Address.sin_family = AF_INET;
  Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(Fd, reinterpret_cast<sockaddr*>(&Address), sizeof Address) != 0 || ::listen(Fd, 4) != 0)
    throw std::runtime_error("cannot listen");
  socklen_t Length = sizeof Address;
  ::getsockname(Fd, reinterpret_cast<sockaddr*>(&Address), &Length);
  Port = ntohs(Address.sin_port);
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

// The protocol server: greets, then answers every read request with one chunk and "<OK>".
void ProtocolServer(int ListenFd) {
  const int Fd = AcceptOne(ListenFd);
  SendAll(Fd, std::string("<OK>:KEY") + '\0');
  std::string Buffer;
  char Block[4096];
  for (;;) {
    // A request: letter, NUL, length, NUL, text.
    std::size_t Second;
    while ((Second = Buffer.size() > 2 ? Buffer.find('\0', 2) : std::string::npos) == std::string::npos ||
           Buffer.size() < Second + 1 + std::stoul(Buffer.substr(2, Second - 2))) {
      const ssize_t N = ::recv(Fd, Block, sizeof Block, 0);
      if (N <= 0) {
        ::close(Fd);
        return;
      }
      Buffer.append(Block, static_cast<std::size_t>(N));
    }
    Buffer.erase(0, Second + 1 + std::stoul(Buffer.substr(2, Second - 2)));
    if (!SendAll(Fd, kReply)) break;
  }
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

}  // namespace

int main(int argc, char** argv) {
  // Optional argument: total seconds of measuring (default 6).
  const double Total = argc > 1 ? std::max(0.5, std::atof(argv[1])) : 6.0;
  const int Slices = 30;
  const double SliceSeconds = Total / (2 * Slices);

  int ProtocolPort;
  const int ProtocolListen = Listen(ProtocolPort);
  std::thread Protocol(ProtocolServer, ProtocolListen);
  TZelvarConnect Connect;
  Connect.SetHost("127.0.0.1");
  Connect.SetServerPort(ProtocolPort);
  Connect.SetActive(true);
  if (!Connect.Active() || Connect.Read(kExpression) != kValue) {
    std::fprintf(stderr, "bench_connection: the protocol server did not answer\n");
    return 1;
  }

  int EchoPort;
  const int EchoListen = Listen(EchoPort);
  std::thread Echo(EchoServer, EchoListen);
  const int Raw = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in Address{};
  Address.sin_family = AF_INET;
  Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  Address.sin_port = htons(static_cast<uint16_t>(EchoPort));
  if (::connect(Raw, reinterpret_cast<sockaddr*>(&Address), sizeof Address) != 0) return 1;
  const int One = 1;
  ::setsockopt(Raw, IPPROTO_TCP, TCP_NODELAY, &One, sizeof One);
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

  // Many short slices, alternating, so that load from elsewhere on the machine hits both
  // alike; the headline is the median of the per-slice ratios.
  std::vector<double> ReadRates, RawRates, Ratios;
  for (int Slice = 0; Slice < Slices; ++Slice) {
    const double RawRate = Rate(RawRoundTrip, SliceSeconds);
    const double ReadRate = Rate(ReadRoundTrip, SliceSeconds);
    RawRates.push_back(RawRate);
    ReadRates.push_back(ReadRate);
    Ratios.push_back(ReadRate / RawRate);
  }
  auto Median = [](std::vector<double> V) {
    std::sort(V.begin(), V.end());
    return V[V.size() / 2];
  };
  std::printf("request %zu bytes, reply %zu bytes, %d alternating slices of %.2f s each\n", kRequest.size(),
              kReply.size(), Slices, SliceSeconds);
  std::printf("TZelvarConnect::Read  %10.0f round trips/s (median of slices)\n", Median(ReadRates));
  std::printf("raw TCP round trip    %10.0f round trips/s (median of slices)\n", Median(RawRates));
  std::printf("ratio Read / raw      %10.3f (median of per-slice ratios; goal at least 0.85)\n", Median(Ratios));

  Connect.SetActive(false);
  ::close(Raw);
  Protocol.join();
  Echo.join();
  ::close(ProtocolListen);
  ::close(EchoListen);
  return 0;
}
