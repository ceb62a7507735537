#pragma once
// What zelvar serve says or refuses at start, judged from where it listens. Off loopback and
// without TLS, user names and passwords travel in the clear; without sign-on, whoever reaches
// the port has every right, which is only acceptable on the machine itself unless the user
// asks for it in so many words.
#include <string>

namespace zelvar::app {

// True for a numeric loopback address: 127.0.0.0/8, ::1 and ::ffff:127.x.x.x. Anything else,
// including the wildcard addresses and text that is no address, counts as reachable from
// the network.
bool IsLoopbackAddress(const std::string& address);

struct ServeExposure {
  bool Refuse = false;   // do not start; Message says why and how to insist
  std::string Message;   // printed once to stderr at start when not empty
};

ServeExposure JudgeServeExposure(const std::string& address, bool tls, bool noAuth,
                                 bool allowUnauthenticatedRemote);

}  // namespace zelvar::app
