#pragma once
// A named connection profile: which server and which namespace.
#include <string>

namespace orvane::connection {

struct TConnection {
  std::string Name;
  std::string Host;      // host name or dotted address
  std::string Address;   // used when Host is empty
  std::string Port;      // decimal text
  std::string Database;  // namespace to work in
  std::string UserName = {};        // the user name last signed on with (never a password)
  std::string RequestTimeOut = {};  // seconds one request may wait for its reply; empty or 0: no bound
  bool UseTls = false;              // TLS to the server, its certificate checked
  std::string TlsCaFile = {};       // authorities to trust instead of the system's; empty: the system's
};

}  // namespace orvane::connection
