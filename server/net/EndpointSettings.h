#pragma once
// Settings of the protocol endpoint.
#include <chrono>
#include <cstddef>
#include <string>

namespace zelvar::net {

struct EndpointSettings {
  // Loopback unless configured otherwise: the server executes M for whoever signs on.
  std::string Address = "127.0.0.1";
  int Port = 5001;  // 0 picks a free port (tests)
  // Greeting: "<OK>:key" on the same connection (false), or "<CONNECT>:port:key" sending the
  // client to the job port, where it logs on with the key (true).
  bool Redirect = false;
  int JobPort = 0;  // port of the job listener in redirect mode; 0 picks a free one
  // Signed-on sessions; a connection arriving while this many are signed on is greeted
  // "<NO JOB>". Connections still signing on do not count here, so anonymous connections
  // cannot take the places of users.
  std::size_t MaxSessions = 256;
  // Connections that have not signed on yet. Beyond this many the oldest of them is closed
  // to make room: a flood of idle connections then delays nobody who signs on at once.
  std::size_t MaxSigningOn = 1024;
  // A connection that has not signed on within this time is closed.
  std::chrono::milliseconds SignOnDeadline{10000};
  std::size_t MaxRequestText = 1 << 20;
  // How long a redirect key waits for its logon, and a stored session for its reopen.
  std::chrono::milliseconds KeyLife{30000};
  std::chrono::milliseconds StoredLife{600000};
  // How long a redirected logon waits for the first connection to deliver its
  // session-create or reopen request (the client sends it before closing that connection).
  std::chrono::milliseconds FirstConnectionWait{2000};
  // TLS on every connection (greeting port and job port alike) when both are given: PEM
  // files of the certificate chain and of its private key. Empty: plain TCP.
  std::string TlsCertificate;
  std::string TlsKey;
  bool Tls() const { return !TlsCertificate.empty() || !TlsKey.empty(); }
};

}  // namespace zelvar::net
