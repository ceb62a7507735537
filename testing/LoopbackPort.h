#pragma once
// A loopback port that nothing listens on right now: bound, read back and closed again. For a
// server started with an explicit port, or a connection that must be refused.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace orvane::testing {

inline int FreeLoopbackPort() {
  const int Fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in A{};
  A.sin_family = AF_INET;
  A.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(Fd, reinterpret_cast<sockaddr*>(&A), sizeof A);
  socklen_t Size = sizeof A;
  ::getsockname(Fd, reinterpret_cast<sockaddr*>(&A), &Size);
  ::close(Fd);
  return ntohs(A.sin_port);
}

}  // namespace orvane::testing
