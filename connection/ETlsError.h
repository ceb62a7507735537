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

}  // namespace orvane::connection
