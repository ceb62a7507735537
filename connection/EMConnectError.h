#pragma once
// Protocol and session errors of the connection: the code and the exception that carries it.
// Socket failures are ESocketError instead; a failed M command raises nothing (its reply text
// is the command's result).
#include <stdexcept>
#include <string>

namespace orvane::connection {

// The numbering is part of the contract (codes 0 to 9): keep the order.
enum TConnectError : int {
  ceNoJob,
  ceBadFormat,
  ceNotConnected,
  ceCannotChangeProperty,
  ceInvalidType,
  ceNoServerLicense,
  ceNoSession,
  ceSocketNotConnected,
  ceDataNotSended,
  ceUnknown
};

// "Can't create new job.", "Not compatible server data format.", ...
std::string ConnectErrorMessage(TConnectError Code);

class EMConnectError : public std::runtime_error {
 public:
  explicit EMConnectError(TConnectError Code)
      : std::runtime_error(ConnectErrorMessage(Code)), ErrorCode(Code) {}
  EMConnectError(TConnectError Code, const std::string& Message)
      : std::runtime_error(Message), ErrorCode(Code) {}

  TConnectError ErrorCode;
};

}  // namespace orvane::connection
