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
    : FUser(std::move(User)), FPassword(std::move(Password)) {
  // The server's log is noise in a test's output unless asked for.
  if (!std::getenv("ZELVAR_TEST_LOG")) zelvar::net::SetLogSink([](zelvar::net::LogLevel, std::string_view) {});
  // In memory where the system has a place for it: a store that lives for one test need not
  // wait for the disk at each commit.
  std::string Template = std::filesystem::is_directory("/dev/shm") ? "/dev/shm/orvane-server-XXXXXX"
                                                                   : "/tmp/orvane-server-XXXXXX";
  if (!::mkdtemp(Template.data())) throw std::runtime_error("no temporary directory for the server");
  FDir = Template;
  try {
    zelvar::system::ServerSettings Settings;
    Settings.DataDir = FDir;
    // Quick failed sign-ons and password checks: tests sign on many times.
    Settings.LoginDelay = std::chrono::milliseconds(20);
    Settings.LoginDelayCap = std::chrono::milliseconds(100);
    Settings.PasswordIterations = 1000;
    zelvar::net::EndpointSettings Endpoint;
    Endpoint.Port = 0;
    FEnv = std::make_unique<zelvar::system::ServerEnvironment>(Settings);
    FEnv->Accounts().SetPassword(FUser, FPassword);
    FFactory = FEnv->MakeSessionFactory();
    FEndpoint = std::make_unique<zelvar::net::Endpoint>(Endpoint, *FFactory);
    FEndpoint->Start();
  } catch (const std::exception& Error) {
    FEndpoint.reset();
    FFactory.reset();
    FEnv.reset();
    std::error_code Ignored;
    std::filesystem::remove_all(FDir, Ignored);
    throw std::runtime_error(std::string("the in-process server did not start: ") + Error.what());
  }
}

TServerInProcess::~TServerInProcess() {
  FEndpoint->Stop();
  FEndpoint.reset();
  FEnv->Shutdown();
  FFactory.reset();
  FEnv.reset();
  std::error_code Ignored;
  std::filesystem::remove_all(FDir, Ignored);
}

int TServerInProcess::Port() const { return FEndpoint->Port(); }

zelvar::storage::Database& TServerInProcess::Db() { return FEnv->Db(); }

void TServerInProcess::Open(connection::TZelvarConnect& Connection, const std::string& Namespace, int Port) {
  Connection.SetHost("127.0.0.1");
  Connection.SetServerPort(Port != 0 ? Port : this->Port());
  Connection.SetNameSpace(Namespace);
  Connection.SetActive(true);
  if (!Connection.Active()) throw std::runtime_error("cannot connect to the in-process server");
  Connection.Execute("zn \"" + Namespace + "\"");
  if (!connection::DatabaseSignOnWith(Connection, FUser, FPassword))
    throw std::runtime_error("the in-process server refused the sign-on of " + FUser);
}

}  // namespace orvane::testing
