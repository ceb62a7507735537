/*
 * Runs the relay on threads: the constructor binds an ephemeral loopback port and starts
 * AcceptLoop, which joins each accepted client to a new connection to the target and hands the
 * pair to a Relay thread of its own. The relay as a whole and each pair have a wake pipe, and a
 * byte written to one ends the poll its thread waits in. The destructor uses this to stop the
 * accept thread first and then every pair thread. FMutex guards FPairs, which HangUpOnNextRequest
 * walks to arm each pair.
 */
#include "testing/TLoopbackRelay.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <string>

namespace orvane::testing {

// One relayed connection: both sockets, a wake pipe whose read end Relay polls, the hang-up flag
// set from other threads, and the copying thread. FPairs owns it and never removes it before
// destruction, so the thread's reference stays valid.
struct TLoopbackRelay::TPair {
  int Client = -1;
  int Server = -1;
  int Wake[2] = {-1, -1};
  std::atomic<bool> HangUp{false};
  std::thread Thread;
};

namespace {

// Loops until every byte is sent, retrying on EINTR; returns false on an error or a zero send.
// MSG_NOSIGNAL turns a closed peer into an error rather than SIGPIPE.
bool SendAll(int Fd, const char* Data, std::size_t Size) {
  while (Size > 0) {
    const ssize_t N = ::send(Fd, Data, Size, MSG_NOSIGNAL);
    if (N < 0 && errno == EINTR) continue;
    if (N <= 0) return false;
    Data += N;
    Size -= static_cast<std::size_t>(N);
  }
  return true;
}

void Poke(int Fd) {
  const char Byte = 1;
  [[maybe_unused]] const ssize_t Ignored = ::write(Fd, &Byte, 1);
}

int ConnectLoopback(int Port) {
  const int Fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (Fd < 0) return -1;
  sockaddr_in Address{};
  Address.sin_family = AF_INET;
  Address.sin_port = htons(static_cast<uint16_t>(Port));
  Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(Fd, reinterpret_cast<sockaddr*>(&Address), sizeof Address) != 0) {
    ::close(Fd);
    return -1;
  }
  const int One = 1;
  ::setsockopt(Fd, IPPROTO_TCP, TCP_NODELAY, &One, sizeof One);
  return Fd;
}

}  // namespace

TLoopbackRelay::TLoopbackRelay(int TargetPort) : FTarget(TargetPort) {
  if (::pipe2(FWake, O_CLOEXEC) != 0) throw std::runtime_error("relay: no pipe");
  FListen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in Address{};
  Address.sin_family = AF_INET;
  Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t Length = sizeof Address;
  // Binding port 0 lets the system choose; getsockname then reads back the port it chose.
  if (FListen < 0 || ::bind(FListen, reinterpret_cast<sockaddr*>(&Address), sizeof Address) != 0 ||
      ::listen(FListen, 16) != 0 || ::getsockname(FListen, reinterpret_cast<sockaddr*>(&Address), &Length) != 0) {
    if (FListen >= 0) ::close(FListen);
    ::close(FWake[0]);
    ::close(FWake[1]);
    throw std::runtime_error("relay: cannot listen on loopback");
  }
  FPort = ntohs(Address.sin_port);
  FAcceptThread = std::thread([this] { AcceptLoop(); });
}

TLoopbackRelay::~TLoopbackRelay() {
  // The flag is set before the poke so that AcceptLoop, once woken, returns. Pairs are joined only
  // after the accept thread has ended, so no pair is added while the list is walked.
  FStopping = true;
  Poke(FWake[1]);
  FAcceptThread.join();
  std::lock_guard<std::mutex> Lock(FMutex);
  for (auto& Pair : FPairs) {
    Poke(Pair->Wake[1]);
    Pair->Thread.join();
    ::close(Pair->Wake[0]);
    ::close(Pair->Wake[1]);
  }
  ::close(FListen);
  ::close(FWake[0]);
  ::close(FWake[1]);
}

void TLoopbackRelay::HangUpOnNextRequest() {
  std::lock_guard<std::mutex> Lock(FMutex);
  // Only pairs open now are armed; a connection accepted later starts with the flag false.
  for (auto& Pair : FPairs) Pair->HangUp = true;
}

void TLoopbackRelay::AcceptLoop() {
  for (;;) {
    pollfd Fds[2] = {{FListen, POLLIN, 0}, {FWake[0], POLLIN, 0}};
    // A poll error other than EINTR ends accepting for good; after EINTR the revents stay zero and
    // the loop polls again.
    if (::poll(Fds, 2, -1) < 0 && errno != EINTR) return;
    if (FStopping) return;
    if (!(Fds[0].revents & POLLIN)) continue;
    const int Client = ::accept4(FListen, nullptr, nullptr, SOCK_CLOEXEC);
    if (Client < 0) continue;
    const int One = 1;
    ::setsockopt(Client, IPPROTO_TCP, TCP_NODELAY, &One, sizeof One);
    const int Server = ConnectLoopback(FTarget);
    // If the target refuses, the client is closed at once and no pair is made.
    if (Server < 0) {
      ::close(Client);
      continue;
    }
    auto Pair = std::make_unique<TPair>();
    Pair->Client = Client;
    Pair->Server = Server;
    if (::pipe2(Pair->Wake, O_CLOEXEC) != 0) {
      ::close(Client);
      ::close(Server);
      continue;
    }
    // The reference is taken before the move into the list. The thread is started under the lock
    // so the destructor never joins a pair whose thread is not yet set.
    TPair& Ref = *Pair;
    std::lock_guard<std::mutex> Lock(FMutex);
    FPairs.push_back(std::move(Pair));
    Ref.Thread = std::thread([&Ref] { Relay(Ref); });
  }
}

void TLoopbackRelay::Relay(TPair& Pair) {
  char Buffer[65536];
  for (;;) {
    pollfd Fds[3] = {{Pair.Client, POLLIN, 0}, {Pair.Server, POLLIN, 0}, {Pair.Wake[0], POLLIN, 0}};
    if (::poll(Fds, 3, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    // Any event on the wake pipe ends the relay. So does end of stream or an error on either side,
    // and then both sockets are closed.
    if (Fds[2].revents) break;
    if (Fds[0].revents) {
      const ssize_t N = ::recv(Pair.Client, Buffer, sizeof Buffer, 0);
      // Armed: what the client sent is read and dropped, so the close is a clean end of
      // stream for it rather than a reset.
      if (N <= 0 || Pair.HangUp || !SendAll(Pair.Server, Buffer, static_cast<std::size_t>(N))) break;
    }
    // Bytes from the server are still copied while armed; only the client's next send triggers the
    // hang-up.
    if (Fds[1].revents) {
      const ssize_t N = ::recv(Pair.Server, Buffer, sizeof Buffer, 0);
      if (N <= 0 || !SendAll(Pair.Client, Buffer, static_cast<std::size_t>(N))) break;
    }
  }
  ::close(Pair.Client);
  ::close(Pair.Server);
}

}  // namespace orvane::testing
