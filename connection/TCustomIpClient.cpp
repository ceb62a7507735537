#include "connection/TCustomIpClient.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

namespace orvane::connection {

TCustomIpClient::TCustomIpClient() = default;

TCustomIpClient::~TCustomIpClient() {
  OnDisconnect = nullptr;
  TCustomIpClient::Close();
}

void TCustomIpClient::Open() {
  TBaseSocket::Open();
  if (!Active() || FConnected) return;
  sockaddr_in Address;
  bool Built;
  try {
    Built = BuildAddress(RemoteHost(), RemotePort(), Address);
  } catch (...) {
    TBaseSocket::Close();
    throw;
  }
  if (!Built || !Active()) return;
  FConnected = ConnectWithin(&Address, sizeof Address);
  if (FConnected) {
    // Requests are written whole in one send; waiting to coalesce them only adds latency.
    const int One = 1;
    ::setsockopt(Handle(), IPPROTO_TCP, TCP_NODELAY, &One, sizeof One);
    if (OnConnect) OnConnect(*this);
  }
}

bool TCustomIpClient::ConnectWithin(const void* Address, unsigned AddressLength) {
  // Connect without blocking so that the attempt is bounded by ConnectTimeOut, then put the
  // descriptor back in the mode the socket is in.
  const int Flags = ::fcntl(Handle(), F_GETFL);
  ::fcntl(Handle(), F_SETFL, Flags | O_NONBLOCK);
  int Result = ::connect(Handle(), static_cast<const sockaddr*>(Address), AddressLength);
  if (Result < 0 && (errno == EINPROGRESS || errno == EINTR)) {
    pollfd P{Handle(), POLLOUT, 0};
    int Ready;
    bool Abandoned = false;
    if (OnConnectWait) {
      // In slices, so that the owner's wait handler runs while a dead network path is tried.
      const auto Start = std::chrono::steady_clock::now();
      for (;;) {
        const int Elapsed = static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - Start).count());
        int Slice = 50;
        if (FConnectTimeOut >= 0) Slice = std::min(Slice, std::max(0, FConnectTimeOut - Elapsed));
        do {
          Ready = ::poll(&P, 1, Slice);
        } while (Ready < 0 && errno == EINTR);
        if (Ready != 0 || (FConnectTimeOut >= 0 && Elapsed >= FConnectTimeOut)) break;
        if (!OnConnectWait(Elapsed)) {
          Abandoned = true;
          break;
        }
      }
    } else {
      do {
        Ready = ::poll(&P, 1, FConnectTimeOut);
      } while (Ready < 0 && errno == EINTR);
    }
    if (Abandoned) {
      errno = ECONNABORTED;
    } else if (Ready == 0) {
      errno = ETIMEDOUT;
    } else if (Ready > 0) {
      int Error = 0;
      socklen_t Length = sizeof Error;
      ::getsockopt(Handle(), SOL_SOCKET, SO_ERROR, &Error, &Length);
      if (Error == 0)
        Result = 0;
      else
        errno = Error;
    }
  }
  const int SavedErrno = errno;
  ::fcntl(Handle(), F_SETFL, Flags);
  if (Result == 0) return true;
  errno = SavedErrno;
  DoHandleError();
  return false;
}

void TCustomIpClient::Close() {
  if (FConnected) {
    FConnected = false;
    // The socket is going away either way; a peer that already reset it makes shutdown fail,
    // which is no reason to report anything.
    ::shutdown(Handle(), SHUT_RDWR);
    if (OnDisconnect) OnDisconnect(*this);
  }
  TBaseSocket::Close();
}

bool TCustomIpClient::Connect() {
  Open();
  return FConnected;
}

void TCustomIpClient::Disconnect() { Close(); }

}  // namespace orvane::connection
