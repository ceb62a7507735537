#pragma once
// The whole server in the benchmark's own process: a store in a fresh temporary folder, no
// sign-on, one endpoint on an ephemeral loopback port; stopped and its folder removed at the
// end. For the benchmarks that link zelvar_system and connection.
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <system_error>

#include "connection/TZelvarConnect.h"
#include "server/net/Endpoint.h"
#include "server/system/ServerEnvironment.h"

namespace orvane::bench {

class TInProcessServer {
 public:
  // Name begins the temporary folder's name; Settings give what else differs from the default.
  explicit TInProcessServer(const std::string& Name, zelvar::system::ServerSettings Settings = {}) {
    std::random_device Random;
    FDir = std::filesystem::temp_directory_path() / (Name + "-" + std::to_string(Random()));
    Settings.DataDir = FDir.string();
    Settings.NoAuth = true;
    FEnvironment = std::make_unique<zelvar::system::ServerEnvironment>(Settings);
    FFactory = FEnvironment->MakeSessionFactory();
    zelvar::net::EndpointSettings Endpoint;
    Endpoint.Port = 0;
    FEndpoint = std::make_unique<zelvar::net::Endpoint>(Endpoint, *FFactory);
    FEndpoint->Start();
  }

  ~TInProcessServer() {
    FEndpoint->Stop();
    FEnvironment->Shutdown();
    FEndpoint.reset();
    FFactory.reset();
    FEnvironment.reset();
    std::error_code Ignored;
    std::filesystem::remove_all(FDir, Ignored);
  }

  TInProcessServer(const TInProcessServer&) = delete;
  TInProcessServer& operator=(const TInProcessServer&) = delete;

  int Port() const { return FEndpoint->Port(); }
  // A client of the connection library, connected (no sign-on: the server asks for none),
  // in Namespace or else the client's default one.
  std::unique_ptr<orvane::connection::TZelvarConnect> Connect(const std::string& Namespace = {}) const {
    auto Connection = std::make_unique<orvane::connection::TZelvarConnect>();
    Connection->SetServerAddress("127.0.0.1");
    Connection->SetServerPort(Port());
    if (!Namespace.empty()) Connection->SetNameSpace(Namespace);
    Connection->SetActive(true);
    return Connection;
  }
  zelvar::system::ServerEnvironment& Environment() { return *FEnvironment; }
  // For a second endpoint on the same server.
  zelvar::net::SessionFactory& Factory() { return *FFactory; }
  const std::filesystem::path& Dir() const { return FDir; }

 private:
  std::filesystem::path FDir;
  std::unique_ptr<zelvar::system::ServerEnvironment> FEnvironment;
  std::unique_ptr<zelvar::net::SessionFactory> FFactory;
  std::unique_ptr<zelvar::net::Endpoint> FEndpoint;
};

}  // namespace orvane::bench
