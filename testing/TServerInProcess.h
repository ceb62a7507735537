#pragma once
// A whole Zelvar server in the test process, the one way tests run the real server without a
// process of their own: a store in a temporary directory holding one account, the system
// environment and the endpoint on an ephemeral loopback port; clients connect with the
// connection library exactly as the tools do. Construction (and Start) throws
// std::runtime_error when the server cannot start, so a test that needs it fails instead of
// skipping.
#include <functional>
#include <memory>
#include <string>

#include "connection/TZelvarConnect.h"

namespace zelvar::net {
class Endpoint;
class SessionFactory;
struct EndpointSettings;
}  // namespace zelvar::net
namespace zelvar::storage {
class Database;
}  // namespace zelvar::storage
namespace zelvar::system {
class ServerEnvironment;
struct ServerSettings;
}  // namespace zelvar::system

namespace orvane::testing {

struct TServerInProcessOptions {
  std::string User = "tester";
  std::string Password = "in process";
  // What else differs from a test server's settings (TLS, a redirect, a deadline, a data
  // directory below Dir()); called at every Start with DataDir set to Dir().
  std::function<void(zelvar::system::ServerSettings&, zelvar::net::EndpointSettings&)> Configure;
};

class TServerInProcess {
 public:
  TServerInProcess(std::string User = "tester", std::string Password = "in process");
  explicit TServerInProcess(TServerInProcessOptions Options);
  ~TServerInProcess();
  TServerInProcess(const TServerInProcess&) = delete;
  TServerInProcess& operator=(const TServerInProcess&) = delete;

  // Stops the endpoint and the environment and keeps the store; a second Stop does nothing.
  void Stop();
  // Starts the server again on the same store (on a new port); throws as the constructor.
  void Start();

  int Port() const;
  const std::string& User() const { return FOptions.User; }
  const std::string& Password() const { return FOptions.Password; }
  // The temporary directory, removed with everything in it at the end.
  const std::string& Dir() const { return FDir; }
  // The running server's parts, for setting fixtures up (a namespace, a routine) directly
  // and for a second endpoint on the same server.
  zelvar::system::ServerEnvironment& Environment();
  zelvar::net::SessionFactory& Factory();
  zelvar::storage::Database& Db();

  // Opens Connection on Port (the server's own unless given) in namespace Namespace, without
  // signing on; throws std::runtime_error when it cannot connect.
  void Connect(connection::TZelvarConnect& Connection, const std::string& Namespace = "USER", int Port = 0);
  // Connect and sign on with the account; throws std::runtime_error naming what failed.
  void Open(connection::TZelvarConnect& Connection, const std::string& Namespace = "USER", int Port = 0);

 private:
  TServerInProcessOptions FOptions;
  std::string FDir;
  std::unique_ptr<zelvar::system::ServerEnvironment> FEnv;
  std::unique_ptr<zelvar::net::SessionFactory> FFactory;
  std::unique_ptr<zelvar::net::Endpoint> FEndpoint;
};

}  // namespace orvane::testing
