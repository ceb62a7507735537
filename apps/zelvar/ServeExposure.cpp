#include "apps/zelvar/ServeExposure.h"

#include <arpa/inet.h>

#include <cstring>

namespace zelvar::app {

bool IsLoopbackAddress(const std::string& address) {
  unsigned char v4[4];
  if (inet_pton(AF_INET, address.c_str(), v4) == 1) return v4[0] == 127;
  unsigned char v6[16];
  if (inet_pton(AF_INET6, address.c_str(), v6) != 1) return false;
  static const unsigned char loopback[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  if (std::memcmp(v6, loopback, 16) == 0) return true;
  static const unsigned char mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  return std::memcmp(v6, mapped, 12) == 0 && v6[12] == 127;
}

ServeExposure JudgeServeExposure(const std::string& address, bool tls, bool noAuth,
                                 bool allowUnauthenticatedRemote) {
  ServeExposure result;
  if (IsLoopbackAddress(address)) return result;
  if (noAuth) {
    if (!allowUnauthenticatedRemote) {
      result.Refuse = true;
      result.Message = "zelvar serve: refusing --no-auth on " + address +
                       ", which is not a loopback address: anyone who reaches the port would "
                       "have every right; add --allow-unauthenticated-remote to serve anyway";
    } else {
      result.Message = "zelvar serve: warning: no sign-on on " + address +
                       ": anyone who reaches the port has every right";
    }
    return result;
  }
  if (!tls)
    result.Message = "zelvar serve: warning: listening on " + address +
                     " without TLS: user names and passwords cross the network in the clear";
  return result;
}

}  // namespace zelvar::app
