/*
 * Owns a server running inside the test process. The constructor makes a temporary data directory
 * and calls Start, which builds the environment, the session factory and the endpoint in that
 * order, and creates the account only when the store lacks it. Stop tears these down endpoint
 * first. Start can rebuild them on the same directory, so the store and the account outlive a
 * restart. The accessors throw while the server is stopped.
 */
#include "testing/TServerInProcess.h"

#include <stdlib.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "connection/SignOn.h"
#include "server/net/Endpoint.h"
#include "server/net/ServerLog.h"
#include "server/system/ServerEnvironment.h"

namespace orvane::testing {

TServerInProcess::TServerInProcess(std::string User, std::string Password)
    : TServerInProcess(TServerInProcessOptions{std::move(User), std::move(Password), {}}) {}

TServerInProcess::TServerInProcess(TServerInProcessOptions Options) : FOptions(std::move(Options)) {
  // The server's log is noise in a test's output unless asked for.
  if (!std::getenv("ZELVAR_TEST_LOG")) zelvar::net::SetLogSink([](zelvar::net::LogLevel, std::string_view) {});
  // In memory where the system has a place for it: a store that lives for one test need not
  // wait for the disk at each commit.
  std::string Template = std::filesystem::is_directory("/dev/shm") ? "/dev/shm/orvane-server-XXXXXX"
                                                                   : "/tmp/orvane-server-XXXXXX";
  // mkdtemp replaces the X's in place, so Template then holds the new directory's name.
  if (!::mkdtemp(Template.data())) throw std::runtime_error("no temporary directory for the server");
  FDir = Template;
  // The destructor does not run when a constructor throws, so a failed start removes the directory
  // here.
  try {
    Start();
  } catch (...) {
    std::error_code Ignored;
    std::filesystem::remove_all(FDir, Ignored);
    throw;
  }
}

TServerInProcess::~TServerInProcess() {
  Stop();
  std::error_code Ignored;
  std::filesystem::remove_all(FDir, Ignored);
}

void TServerInProcess::Start() {
  // Start on a running server does nothing.
  if (FEndpoint) return;
  try {
    zelvar::system::ServerSettings Settings;
    Settings.DataDir = FDir;
    // Quick failed sign-ons and password checks: tests sign on many times.
    Settings.LoginDelay = std::chrono::milliseconds(20);
    Settings.LoginDelayCap = std::chrono::milliseconds(100);
    Settings.PasswordIterations = 1000;
    zelvar::net::EndpointSettings Endpoint;
    Endpoint.Port = 0;
    // Configure runs after the test defaults, so it can override any of them, the port included.
    if (FOptions.Configure) FOptions.Configure(Settings, Endpoint);
    FEnv = std::make_unique<zelvar::system::ServerEnvironment>(Settings);
    // After a restart the account already exists, and its password is left as it is.
    if (!FEnv->Accounts().Exists(FOptions.User)) FEnv->Accounts().SetPassword(FOptions.User, FOptions.Password);
    FFactory = FEnv->MakeSessionFactory();
    FEndpoint = std::make_unique<zelvar::net::Endpoint>(Endpoint, *FFactory);
    FEndpoint->Start();
  } catch (const std::exception& Error) {
    // The parts built so far are released and the environment is shut down, which leaves the
    // object stopped so that Start can be tried again.
    FEndpoint.reset();
    FFactory.reset();
    if (FEnv) FEnv->Shutdown();
    FEnv.reset();
    throw std::runtime_error(std::string("the in-process server did not start: ") + Error.what());
  }
}

void TServerInProcess::Stop() {
  // The endpoint is stopped and released before the environment shuts down, and the factory is
  // released before the environment object itself.
  if (FEndpoint) FEndpoint->Stop();
  FEndpoint.reset();
  if (FEnv) FEnv->Shutdown();
  FFactory.reset();
  FEnv.reset();
}

int TServerInProcess::Port() const {
  if (!FEndpoint) throw std::runtime_error("the in-process server is stopped");
  return FEndpoint->Port();
}

zelvar::system::ServerEnvironment& TServerInProcess::Environment() {
  if (!FEnv) throw std::runtime_error("the in-process server is stopped");
  return *FEnv;
}

zelvar::net::SessionFactory& TServerInProcess::Factory() {
  if (!FFactory) throw std::runtime_error("the in-process server is stopped");
  return *FFactory;
}

zelvar::storage::Database& TServerInProcess::Db() { return Environment().Db(); }

void TServerInProcess::Connect(connection::TZelvarConnect& Connection, const std::string& Namespace, int Port) {
  Connection.SetHost("127.0.0.1");
  // Port 0 means this server's own port; any other value sends the connection elsewhere, a relay's
  // port for example.
  Connection.SetServerPort(Port != 0 ? Port : this->Port());
  Connection.SetNameSpace(Namespace);
  Connection.SetActive(true);
  if (!Connection.Active()) throw std::runtime_error("cannot connect to the in-process server");
  // Once connected, the namespace is also switched with a zn command.
  Connection.Execute("zn \"" + Namespace + "\"");
}

void TServerInProcess::Open(connection::TZelvarConnect& Connection, const std::string& Namespace, int Port) {
  Connect(Connection, Namespace, Port);
  if (!connection::DatabaseSignOnWith(Connection, FOptions.User, FOptions.Password))
    throw std::runtime_error("the in-process server refused the sign-on of " + FOptions.User);
}

}  // namespace orvane::testing
