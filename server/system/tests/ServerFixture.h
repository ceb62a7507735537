#pragma once
// A whole server in the test process: a store in a temporary directory, the system
// environment and the protocol endpoint on an ephemeral loopback port; clients connect with
// the connection library exactly as the tools do.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <random>
#include <string>

#include "server/net/Endpoint.h"
#include "server/system/ServerEnvironment.h"
#include "server/net/ServerLog.h"
#include "connection/SignOn.h"
#include "connection/TZelvarConnect.h"

namespace zelvar::system::testing {

using orvane::connection::TZelvarConnect;

inline std::string TempDir(const std::string& tag) {
  std::random_device rd;
  auto dir = std::filesystem::temp_directory_path() /
             ("zelvar-" + tag + "-" + std::to_string(rd()) + std::to_string(rd()));
  std::filesystem::create_directories(dir);
  return dir.string();
}

class ServerFixture : public ::testing::Test {
 protected:
  static constexpr const char* kUser = "tester";
  static constexpr const char* kPassword = "correct horse";

  void SetUp() override {
    if (!getenv("ZELVAR_TEST_LOG")) net::SetLogSink([](net::LogLevel, std::string_view) {});
    FDir = TempDir("srv");
    StartServer();
  }

  void TearDown() override {
    StopServer();
    std::error_code ec;
    std::filesystem::remove_all(FDir, ec);
    net::SetLogSink({});
  }

  virtual void Configure(ServerSettings&, net::EndpointSettings&) {}

  void StartServer() {
    ServerSettings settings;
    settings.DataDir = FDir;
    settings.LoginDelay = std::chrono::milliseconds(20);
    settings.LoginDelayCap = std::chrono::milliseconds(100);
    settings.PasswordIterations = 1000;
    net::EndpointSettings endpoint;
    endpoint.Port = 0;
    Configure(settings, endpoint);
    FEnv = std::make_unique<ServerEnvironment>(settings);
    if (!FEnv->Accounts().Exists(kUser)) FEnv->Accounts().SetPassword(kUser, kPassword);
    FFactory = FEnv->MakeSessionFactory();
    FEndpoint = std::make_unique<net::Endpoint>(endpoint, *FFactory);
    FEndpoint->Start();
  }

  void StopServer() {
    if (FEndpoint) FEndpoint->Stop();
    FEndpoint.reset();
    if (FEnv) FEnv->Shutdown();
    FFactory.reset();
    FEnv.reset();
  }

  // An active connection in namespace ns, signed on as the tools do it.
  std::unique_ptr<TZelvarConnect> Connect(const std::string& ns = "USER", bool signOn = true) {
    auto c = std::make_unique<TZelvarConnect>();
    c->SetServerAddress("127.0.0.1");
    c->SetServerPort(FEndpoint->Port());
    c->SetNameSpace(ns);
    c->SetActive(true);
    EXPECT_TRUE(c->Active());
    c->Execute("zn \"" + ns + "\"");
    if (signOn) {
      EXPECT_TRUE(orvane::connection::DatabaseSignOnWith(*c, kUser, kPassword));
    }
    return c;
  }

  std::string FDir;
  std::unique_ptr<ServerEnvironment> FEnv;
  std::unique_ptr<net::SessionFactory> FFactory;
  std::unique_ptr<net::Endpoint> FEndpoint;
};

}  // namespace zelvar::system::testing
