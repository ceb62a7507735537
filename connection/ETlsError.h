#pragma once
// A TLS connection that could not be set up: the handshake failed, or the server's
// certificate did not pass the check against the trusted authorities and the host name. The
// message names the server as the user gave it; the connection is closed, never continued in
// plain TCP.
#include <stdexcept>
#include <string>

namespace orvane::connection {

class ETlsError : public std::runtime_error {
 public:
  explicit ETlsError(const std::string& Message) : std::runtime_error(Message) {}
};

// What to tell a user whose plain connection the server closed without a greeting, no refusal
// and no socket error: a server that requires TLS does exactly that.
inline std::string NoGreetingHint(const std::string& Server) {
  return "The server at " + Server + " closed the connection without a greeting; if it requires TLS, connect with TLS.";
}

}  // namespace orvane::connection
