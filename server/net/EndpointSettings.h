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
  std::size_t MaxSessions = 256;  // connections beyond are greeted "<NO JOB>"
  std::size_t MaxRequestText = 1 << 20;
  // How long a redirect key waits for its logon, and a stored session for its reopen.
  std::chrono::milliseconds KeyLife{30000};
  std::chrono::milliseconds StoredLife{600000};
  // How long a redirected logon waits for the first connection to deliver its
  // session-create or reopen request (the client sends it before closing that connection).
  std::chrono::milliseconds FirstConnectionWait{2000};
};

}  // namespace zelvar::net
