#include "connection/EMConnectError.h"

namespace orvane::connection {

std::string ConnectErrorMessage(TConnectError Code) {
  switch (Code) {
    case ceNoJob: return "Can't create new job.";
    case ceBadFormat: return "Not compatible server data format.";
    case ceNotConnected: return "Connect does not exist.";
    case ceCannotChangeProperty: return "Can't change property.";
    case ceInvalidType: return "Invalid command type.";
    case ceNoServerLicense: return "No server license.";
    case ceNoSession: return "Can't create session.";
    case ceSocketNotConnected: return "Socket is not connected.";
    case ceDataNotSended: return "Socket data not sent.";
    case ceUnknown: return "Unknown error.";
  }
  return "Unknown error.";
}

}  // namespace orvane::connection
