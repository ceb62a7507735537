#pragma once
// A whole server in the test process (testing/TServerInProcess: a store in a temporary
// directory, the system environment and the endpoint on an ephemeral loopback port), with
// clients that connect through the connection library exactly as the tools do. A server that
// does not start fails the test.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "connection/SignOn.h"
#include "connection/TPollNotifierHook.h"
#include "connection/TZelvarConnect.h"
#include "server/net/Endpoint.h"
#include "server/net/ServerLog.h"
#include "server/system/ServerEnvironment.h"
#include "testing/TServerInProcess.h"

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
    orvane::testing::TServerInProcessOptions options;
    options.User = kUser;
    options.Password = kPassword;
    options.Configure = [this](ServerSettings& settings, net::EndpointSettings& endpoint) {
      Configure(settings, endpoint);
    };
    FServer = std::make_unique<orvane::testing::TServerInProcess>(options);
    FDir = FServer->Dir();
  }

  void TearDown() override {
    FServer.reset();
    net::SetLogSink({});
  }

  // What a test's server does differently; settings.DataDir is the server's directory, FDir.
  virtual void Configure(ServerSettings&, net::EndpointSettings&) {}

  // Stops the server, keeping its store; StartServer starts it again on the same store.
  void StopServer() { FServer->Stop(); }
  void StartServer() { FServer->Start(); }

  ServerEnvironment& Env() { return FServer->Environment(); }
  int Port() const { return FServer->Port(); }

  // An active connection in namespace ns, signed on as the tools do it.
  std::unique_ptr<TZelvarConnect> Connect(const std::string& ns = "USER", bool signOn = true) {
    auto c = std::make_unique<TZelvarConnect>();
    if (signOn) FServer->Open(*c, ns);
    else FServer->Connect(*c, ns);
    return c;
  }

  std::unique_ptr<orvane::testing::TServerInProcess> FServer;
  std::string FDir;
};

// The server messages a subscribed client receives while it is idle, as "name=params".
class EventRecorder {
 public:
  explicit EventRecorder(TZelvarConnect& c) : FClient(c) {
    c.SetNotifierHook(&FHook);
    c.OnServerEvent = [this](TZelvarConnect&, const std::string& name, const std::string& params) {
      Events.push_back(name + "=" + params);
    };
  }
  ~EventRecorder() { FClient.SetNotifierHook(nullptr); }
  EventRecorder(const EventRecorder&) = delete;
  EventRecorder& operator=(const EventRecorder&) = delete;

  // Lets the client take what the server sent until an event came or five seconds passed.
  const std::vector<std::string>& WaitForOne() {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (Events.empty() && std::chrono::steady_clock::now() < until) FHook.ProcessEvents(100);
    return Events;
  }

  std::vector<std::string> Events;

 private:
  TZelvarConnect& FClient;
  orvane::connection::TPollNotifierHook FHook;
};

}  // namespace zelvar::system::testing
