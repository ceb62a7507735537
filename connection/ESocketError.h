#pragma once
// A failed socket call, raised by the connection after it has closed the socket. The message
// reads "Windows socket error. Code 10061: Connection refused. ..." whatever the platform:
// programs and users know the failures by these codes.
#include <stdexcept>
#include <string>

namespace orvane::connection {

class ESocketError : public std::runtime_error {
 public:
  ESocketError(int Code, const std::string& Message) : std::runtime_error(Message), Code(Code) {}

  // The Windows Sockets code (10061, 11001, ...), or the platform's own code when it has none.
  int Code;
};

}  // namespace orvane::connection
