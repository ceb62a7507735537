#pragma once
// Small POSIX socket helpers of the endpoint.
#include <string>

namespace zelvar::net {

// A listening TCP socket on address:port (numeric IPv4 or IPv6 address; port 0 picks a
// free one), non-blocking, close-on-exec. Throws std::runtime_error with the reason.
int ListenTcp(const std::string& address, int port);
// The local port of a bound socket.
int LocalPort(int fd);
// Dotted (or IPv6) text of the peer of a connected socket; "?" when unknown.
std::string PeerAddress(int fd);
// How often a session waiting for its next request checks for server messages to send.
inline constexpr int kIdleCheckMs = 100;
// Per accepted connection: no Nagle delay (every reply is one send); receives block for at
// most kIdleCheckMs at a time.
void PrepareConnection(int fd);

}  // namespace zelvar::net
