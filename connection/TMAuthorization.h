#pragma once
// Credentials sent with the session-create request when Active.
#include <string>

namespace orvane::connection {

struct TMAuthorization {
  bool Active = false;
  std::string UserName;
  std::string Password;
  std::string Application;
};

}  // namespace orvane::connection
