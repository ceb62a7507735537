#pragma once
// A whole Zelvar server in the test process, for client tests that need the real engine
// behind the real protocol without a process of their own: a store in a temporary
// directory holding one account, the system environment and the endpoint on an ephemeral
// loopback port. Construction throws std::runtime_error when the server cannot start, so a
// test that needs it fails instead of skipping.
#include <memory>
#include <string>

#include "connection/TZelvarConnect.h"

namespace zelvar::net {
class Endpoint;
class SessionFactory;
}  // namespace zelvar::net
namespace zelvar::storage {
class Database;
}  // namespace zelvar::storage
namespace zelvar::system {
class ServerEnvironment;
}  // namespace zelvar::system

namespace orvane::testing {

class TServerInProcess {
 public:
  TServerInProcess(std::string User = "tester", std::string Password = "in process");
  ~TServerInProcess();
  TServerInProcess(const TServerInProcess&) = delete;
  TServerInProcess& operator=(const TServerInProcess&) = delete;

  int Port() const;
  const std::string& User() const { return FUser; }
  const std::string& Password() const { return FPassword; }
  // The store the server runs on, for setting fixtures up (a namespace, say) directly.
  zelvar::storage::Database& Db();

  // Opens Connection on Port (the server's own unless given) in namespace Namespace and signs
  // on with the account; throws std::runtime_error naming what failed.
  void Open(connection::TZelvarConnect& Connection, const std::string& Namespace = "USER", int Port = 0);

 private:
  std::string FUser;
  std::string FPassword;
  std::string FDir;
  std::unique_ptr<zelvar::system::ServerEnvironment> FEnv;
  std::unique_ptr<zelvar::net::SessionFactory> FFactory;
  std::unique_ptr<zelvar::net::Endpoint> FEndpoint;
};

}  // namespace orvane::testing
