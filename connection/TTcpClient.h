#pragma once
// The TCP client the connection owns.
#include "connection/TCustomIpClient.h"

namespace orvane::connection {

class TTcpClient : public TCustomIpClient {};

}  // namespace orvane::connection
