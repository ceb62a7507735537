// The connection library's TZelvarConnect against the endpoint (with scripted sessions): the
// greeting, logon, framing and sign-on as the real client speaks them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server/net/Endpoint.h"
#include "server/net/tests/FakeSession.h"
#include "server/net/ServerLog.h"
#include "connection/SignOn.h"
#include "connection/TZelvarConnect.h"

using namespace std::string_literals;
using namespace zelvar::net;
using namespace zelvar::net::testing;
using orvane::connection::TZelvarConnect;

namespace {

class ClientEndpointTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    if (!getenv("ZELVAR_TEST_LOG")) SetLogSink([](LogLevel, std::string_view) {});
    EndpointSettings settings;
    settings.Port = 0;
    settings.Redirect = GetParam();
    FEndpoint = std::make_unique<Endpoint>(settings, FFactory);
    FEndpoint->Start();
  }
  void TearDown() override {
    FEndpoint->Stop();
    SetLogSink({});
  }
  void Aim(TZelvarConnect& c) {
    c.SetServerAddress("127.0.0.1");
    c.SetServerPort(FEndpoint->Port());
    c.SetNameSpace("USER");
  }

  FakeWorld FWorld;
  FakeFactory FFactory{FWorld};
  std::unique_ptr<Endpoint> FEndpoint;
};

}  // namespace

TEST_P(ClientEndpointTest, OpensSignsOnAndRunsEveryCommandForm) {
  TZelvarConnect c;
  Aim(c);
  c.SetActive(true);
  ASSERT_TRUE(c.Active());
  EXPECT_EQ(c.ActiveSession(), GetParam());  // a job identifier comes only with a logon
  EXPECT_EQ(c.CurrentPort(), GetParam() ? FEndpoint->JobPort() : FEndpoint->Port());

  // Refused before sign-on, with the refusal as the command's text.
  EXPECT_EQ(c.Read("\"x\""), "<PROTECT> not signed on: sign on with $SYSTEM.Security.Login first\0"s);
  EXPECT_FALSE(orvane::connection::DatabaseSignOnWith(c, "me", "wrong"));
  ASSERT_TRUE(orvane::connection::DatabaseSignOnWith(c, "me", "secret"));
  EXPECT_EQ(c.Read("%password"), "<UNDEFINED> *%password\0"s);

  c.Write("name", "^A(\"x\")");
  EXPECT_EQ(c.Read("name"), "^A(\"x\")");
  EXPECT_EQ(c.Read("\"\""), "");
  std::vector<std::string> items;
  c.OnGroupRead = [&](TZelvarConnect&, const std::string& v, bool&) { items.push_back(v); };
  EXPECT_EQ(c.Execute("items ROU1 ROU2 %srv"), "%srv");
  c.OnGroupRead = nullptr;
  EXPECT_EQ(items, (std::vector<std::string>{"ROU1", "ROU2", "%srv"}));
  std::string terminal;
  c.OnTerminalOutput = [&](TZelvarConnect&, const std::string& v) { terminal += v; };
  EXPECT_EQ(c.ExecuteTerminal("big 5000"), "<OK>\0"s);
  EXPECT_EQ(c.ExecuteTerminal("printnul"), "<OK>\0"s);
  EXPECT_EQ(c.ExecuteTerminal("fail <SYNTAX>"), "<SYNTAX>\0"s);
  c.OnTerminalOutput = nullptr;
  EXPECT_EQ(terminal, std::string(5000, 'x') + "ab");
  EXPECT_EQ(c.Kill("name"), "");
  EXPECT_EQ(c.Read("name"), "<UNDEFINED> *name\0"s);
  EXPECT_EQ(c.Execute("fail <DIVIDE>"), "<DIVIDE>\0"s);
  EXPECT_EQ(c.GroupRead("^G"), "^G(2)");
  std::string asked;
  c.OnCallback = [&](TZelvarConnect&, const std::string& cmd, std::string& result) {
    asked = cmd;
    result = "answer";
  };
  EXPECT_EQ(c.Execute("callback $zv"), "answer");
  EXPECT_EQ(asked, "$zv");
  c.SetActive(false);
}

TEST_P(ClientEndpointTest, SessionCreateWithCredentialsSignsOn) {
  TZelvarConnect c;
  Aim(c);
  c.SetNameSpace("SAMPLES");
  c.Authorization().Active = true;
  c.Authorization().UserName = "me";
  c.Authorization().Password = "secret";
  c.Authorization().Application = "orvane";
  c.SetActive(true);
  ASSERT_TRUE(c.Active());
  EXPECT_EQ(c.Read("\"in\""), "in");
  std::lock_guard lock(FWorld.Mutex);
  EXPECT_EQ(FWorld.Creates, std::vector<std::string>{"SAMPLES|me|secret|orvane"});
}

// Storing needs the job identifier of a logon: only the redirecting greeting gives one.
class StoredSessionTest : public ClientEndpointTest {};

TEST_P(StoredSessionTest, StoredSessionReopens) {
  TZelvarConnect c;
  Aim(c);
  c.SetStoreSession(true);
  c.SetActive(true);
  ASSERT_TRUE(orvane::connection::DatabaseSignOnWith(c, "me", "secret"));
  c.Write("kept", "yes");
  ASSERT_TRUE(c.SessionStore());
  EXPECT_FALSE(c.Active());
  ASSERT_TRUE(c.SessionOpen());
  ASSERT_TRUE(c.Active());
  EXPECT_EQ(c.Read("kept"), "yes");
}

INSTANTIATE_TEST_SUITE_P(Greeting, ClientEndpointTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Redirect" : "Direct"; });
INSTANTIATE_TEST_SUITE_P(Greeting, StoredSessionTest, ::testing::Values(true),
                         [](const auto&) { return "Redirect"; });
