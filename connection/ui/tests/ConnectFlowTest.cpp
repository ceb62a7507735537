/*
 * Tests the connection flow against a fake routine server on loopback. It covers sign-on to a
 * namespace with retries, how a stored profile's host, port, namespace and time-out are applied to
 * a TZelvarConnect, finding a profile by server and namespace, and the start-up and reconnect
 * loops that pick a profile, connect, sign on and report. A global environment redirects QSettings
 * once for the whole run. The fixture builds a TConnectFlow whose callbacks pop scripted profile
 * picks and count dialogs shown, attempts, successful connections and document closes. The
 * scripted prompter supplies login answers and records messages, and the fake server's request
 * trace checks what went over the wire.
 */
#include "connection/ui/ConnectFlow.h"

#include <gtest/gtest.h>

#include <QSettings>
#include <QTemporaryDir>

#include <deque>
#include <string>
#include <vector>

#include "connection/ConnectionStore.h"
#include "connection/ScriptedPrompter.h"
#include "connection/TZelvarConnect.h"
#include "testing/LoopbackPort.h"
#include "testing/TFakeRoutineServer.h"

namespace orvane::connection::ui {
namespace {

namespace fake = orvane::testing;

// Never the real user's profiles: a connected flow remembers the user name in its profile.
class TIsolatedSettings : public ::testing::Environment {
 public:
  // Runs before any test, so every QSettings object the flow creates already uses the temporary
  // directory.
  void SetUp() override {
    ASSERT_TRUE(FDir.isValid());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, FDir.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, FDir.path());
  }

 private:
  QTemporaryDir FDir;
};
// gtest takes ownership of the environment and keeps it alive until the end of the run; the
// variable exists only so the call runs during static initialisation.
[[maybe_unused]] ::testing::Environment* const GIsolatedSettings =
    ::testing::AddGlobalTestEnvironment(new TIsolatedSettings);

class ConnectFlowTest : public ::testing::Test {
 protected:
  TConnection Profile(const std::string& Name, int Port, const std::string& Db = "USER") {
    return TConnection{Name, "127.0.0.1", "", std::to_string(Port), Db};
  }
  // The five empty slots are all filled below. PickProfile pops the front of Picks with no check,
  // so each test must queue at least as many picks as the flow will ask for.
  TConnectFlow Flow() {
    TConnectFlow F{Connection, Prompter, {}, {}, {}, {}, {}};
    F.PickProfile = [this] {
      TProfilePick Pick = Picks.front();
      Picks.pop_front();
      ++Shown;
      return Pick;
    };
    F.Caption = [] { return std::string("Zelvar Routine Editor"); };
    F.BeforeAttempt = [this] { ++Attempts; };
    F.OnConnected = [this] { ++ConnectedCalls; };
    F.CloseDocuments = [this] { ++Closed; };
    return F;
  }
  TProfilePick Choose(const TConnection& P) { return {TProfileChoice::Selected, P}; }

  fake::TFakeRoutineServer Server;
  TZelvarConnect Connection;
  TScriptedPrompter Prompter;
  std::deque<TProfilePick> Picks;
  int Shown = 0, Attempts = 0, ConnectedCalls = 0, Closed = 0;
};

// The expected trace shows a blank-credential login call first. Each attempt then sends the user
// name and password variables, calls login and removes the password ('k'). The license call comes
// only after the successful attempt. The second prompt keeps the name "dev" entered the first
// time.
TEST_F(ConnectFlowTest, WrongPasswordThenRightOne) {
  Connection.SetHost("127.0.0.1");
  Connection.SetServerPort(Server.Port());
  ASSERT_TRUE(ActivateQuietly(Connection));
  Prompter.LoginAnswers = {std::make_pair(std::string("dev"), std::string("wrong")),
                           std::make_pair(std::string("dev"), std::string("secret"))};
  EXPECT_TRUE(DatabaseSignOn(Connection, "USER", Prompter));
  ASSERT_EQ(Prompter.LoginsAsked.size(), 2u);
  EXPECT_EQ(Prompter.LoginsAsked[0].Database, "USER");
  EXPECT_EQ(Prompter.LoginsAsked[0].UserName, "");
  EXPECT_EQ(Prompter.LoginsAsked[1].UserName, "dev");  // the name entered stays filled in
  ASSERT_EQ(Prompter.Asked.size(), 1u);
  EXPECT_EQ(Prompter.Asked[0].Text, "Password is not valid. Try again.");
  EXPECT_EQ(Prompter.Asked[0].Caption, Prompter.Title);
  EXPECT_EQ(Prompter.Asked[0].Icon, TMsgIcon::Error);
  const auto T = Trace(Server.Requests());
  const std::vector<std::string> Expected = {
      "r $SYSTEM.Security.Login(\" \",\" \")",
      "w %username=dev", "w %password=wrong", "r $SYSTEM.Security.Login(%username,%password)", "k %password",
      "w %username=dev", "w %password=secret", "r $SYSTEM.Security.Login(%username,%password)", "k %password",
      "r $system.License.Login(%username)"};
  EXPECT_EQ(T, Expected);
}

TEST_F(ConnectFlowTest, CancelledLoginSendsNothingMore) {
  Connection.SetHost("127.0.0.1");
  Connection.SetServerPort(Server.Port());
  ASSERT_TRUE(ActivateQuietly(Connection));
  // A cancelled dialog after the first blank-credential call stops the sign-on, and nothing else
  // reaches the server.
  Prompter.LoginAnswers = {std::nullopt};
  EXPECT_FALSE(DatabaseSignOn(Connection, "USER", Prompter));
  EXPECT_EQ(Trace(Server.Requests()), (std::vector<std::string>{"r $SYSTEM.Security.Login(\" \",\" \")"}));
}

TEST_F(ConnectFlowTest, EmptyUserNameAsksAgain) {
  Connection.SetHost("127.0.0.1");
  Connection.SetServerPort(Server.Port());
  ASSERT_TRUE(ActivateQuietly(Connection));
  // An empty user name re-opens the login dialog without any error message, so Asked stays empty.
  Prompter.LoginAnswers = {std::make_pair(std::string(), std::string("x")),
                           std::make_pair(std::string("dev"), std::string("secret"))};
  EXPECT_TRUE(DatabaseSignOn(Connection, "USER", Prompter));
  EXPECT_EQ(Prompter.LoginsAsked.size(), 2u);
  EXPECT_TRUE(Prompter.Asked.empty());
}

TEST_F(ConnectFlowTest, LostServerDuringSignOnIsShownAndEndsIt) {
  Connection.SetHost("127.0.0.1");
  Connection.SetServerPort(Server.Port());
  ASSERT_TRUE(ActivateQuietly(Connection));
  // Returning nullopt leaves a request to the fake server's normal handling. Only 'w' requests get
  // the scripted reply, whose last flag the test name calls a lost server. The failure reaches the
  // prompter as one exception message.
  Server.Intercept = [](int, const fake::TFakeRequest& R) -> std::optional<fake::TFakeReply> {
    if (R.Kind == 'w') return fake::TFakeReply{{}, {}, "<OK>", true};
    return std::nullopt;
  };
  Prompter.LoginAnswers = {std::make_pair(std::string("dev"), std::string("secret"))};
  EXPECT_FALSE(DatabaseSignOn(Connection, "USER", Prompter));
  ASSERT_EQ(Prompter.Exceptions.size(), 1u);
  EXPECT_EQ(Prompter.Exceptions[0], "Connect does not exist.");
}

TEST_F(ConnectFlowTest, ProfilesApplyAsTheConnectionExpects) {
  const struct {
    TConnection P;
    std::string Host, Address;
    int Port;
  } Cases[] = {
      {{"A", "h", "1.2.3.4", "1972", "USER"}, "h", "1.2.3.4", 1972},
      {{"B", "", "10.0.0.1", "5001x", "USER"}, "", "10.0.0.1", 5001},
      {{"C", "h", "", "port", "USER"}, "h", "", 0},
      {{"D", "h", "", "99999", "USER"}, "h", "", 0},
  };
  for (const auto& C : Cases) {
    ApplyProfile(Connection, C.P);
    EXPECT_EQ(Connection.Host(), C.Host);
    EXPECT_EQ(Connection.ServerAddress(), C.Address);
    EXPECT_EQ(Connection.ServerPort(), C.Port);
    EXPECT_EQ(Connection.NameSpace(), "USER");
  }
}

TEST_F(ConnectFlowTest, RequestTimeOutOfTheProfile) {
  const struct {
    const char* Text;
    int Ms;
  } Cases[] = {{"", 0}, {"0", 0}, {"30", 30000}, {"5s", 5000}, {"none", 0}, {"99999999", 7 * 24 * 3600 * 1000}};
  for (const auto& C : Cases) {
    TConnection P{"T", "h", "", "1972", "USER"};
    P.RequestTimeOut = C.Text;
    ApplyProfile(Connection, P);
    EXPECT_EQ(Connection.RequestTimeOut(), C.Ms) << C.Text;
  }
}

// The profile's remembered user name is offered in the login dialog. After connecting, the name
// actually used ("dev") replaces it in the store. The password is written under no key, and saving
// the profile again keeps the remembered name.
TEST_F(ConnectFlowTest, SignOnProposesAndRemembersTheProfilesUserName) {
  TConnection Stored = Profile("Mine", Server.Port());
  ASSERT_TRUE(SaveConnection(Stored));
  ASSERT_TRUE(SaveConnectionUserName("Mine", "olduser"));
  TConnection Loaded;
  ASSERT_TRUE(LoadConnection("Mine", Loaded));
  Loaded.Name = "Mine";
  EXPECT_EQ(Loaded.UserName, "olduser");
  Picks = {Choose(Loaded)};
  Prompter.LoginAnswers = {std::make_pair(std::string("dev"), std::string("secret"))};
  auto F = Flow();
  EXPECT_EQ(RunStartUpConnect(F), TConnectOutcome::Connected);
  ASSERT_EQ(Prompter.LoginsAsked.size(), 1u);
  EXPECT_EQ(Prompter.LoginsAsked[0].UserName, "olduser");
  EXPECT_EQ(F.ProfileName, "Mine");
  TConnection After;
  ASSERT_TRUE(LoadConnection("Mine", After));
  EXPECT_EQ(After.UserName, "dev");
  // The password is nowhere in the store.
  QSettings Store(QSettings::NativeFormat, QSettings::UserScope, "Zelvar Group", "Zelvar");
  for (const QString& Key : Store.allKeys()) EXPECT_NE(Store.value(Key).toString(), QString("secret")) << Key.toStdString();
  // Saving the profile from the edit dialog keeps the remembered name.
  After.Name = "Mine";
  After.Port = "1";
  ASSERT_TRUE(SaveConnection(After));
  TConnection Edited;
  ASSERT_TRUE(LoadConnection("Mine", Edited));
  EXPECT_EQ(Edited.UserName, "dev");
  DeleteConnection("Mine");
}

TEST_F(ConnectFlowTest, FindConnectionMatchesServerAndNamespace) {
  ASSERT_TRUE(SaveConnection(TConnection{"One", "127.0.0.1", "", "5001", "SAMPLES"}));
  ASSERT_TRUE(SaveConnection(TConnection{"Two", "127.0.0.1", "", "5001", "USER"}));
  TConnection Found;
  EXPECT_TRUE(FindConnection(TConnection{"Local", "127.0.0.1", "", "5001", "USER"}, Found));
  EXPECT_EQ(Found.Name, "Two");
  EXPECT_FALSE(FindConnection(TConnection{"Local", "127.0.0.1", "", "5002", "USER"}, Found));
  EXPECT_FALSE(FindConnection(TConnection{"Local", "localhost", "", "5001", "USER"}, Found));
  DeleteConnection("One");
  DeleteConnection("Two");
}

TEST_F(ConnectFlowTest, StartUpCancelledEndsTheProgram) {
  // A cancelled first pick ends the program before any connection attempt.
  Picks = {{TProfileChoice::Cancelled, {}}};
  auto F = Flow();
  EXPECT_EQ(RunStartUpConnect(F), TConnectOutcome::Exit);
  EXPECT_EQ(Attempts, 0);
}

TEST_F(ConnectFlowTest, StartUpWithoutAProfileRunsUnconnected) {
  // Picking no profile leaves the program running without a connection.
  Picks = {{TProfileChoice::NoSelection, {}}};
  auto F = Flow();
  EXPECT_EQ(RunStartUpConnect(F), TConnectOutcome::NotConnected);
  EXPECT_FALSE(Connection.Active());
}

// "Down" points at a free loopback port with nothing listening, so its attempt fails with the
// captioned message and the picker is shown again. Two dialogs and two attempts lead to one
// connection. The first request on the wire switches to the profile's namespace, and only then is
// the login asked, with that database.
TEST_F(ConnectFlowTest, StartUpFailureReportsAndAsksAgain) {
  TConnection Down = Profile("Down", fake::FreeLoopbackPort());
  TConnection Up{"Local", "", "127.0.0.1", std::to_string(Server.Port()), "SAMPLES"};  // no host: the address
  Picks = {Choose(Down), Choose(Up)};
  Prompter.LoginAnswers = {std::make_pair(std::string("dev"), std::string("secret"))};
  auto F = Flow();
  EXPECT_EQ(RunStartUpConnect(F), TConnectOutcome::Connected);
  EXPECT_TRUE(Connection.Active());
  EXPECT_EQ(Shown, 2);
  EXPECT_EQ(Attempts, 2);
  EXPECT_EQ(ConnectedCalls, 1);
  ASSERT_EQ(Prompter.Asked.size(), 1u);
  EXPECT_EQ(Prompter.Asked[0].Text, "Failed to connect to Down\r\nCheck server is on and license is enough available.");
  EXPECT_EQ(Prompter.Asked[0].Caption, "Zelvar Routine Editor");
  const auto T = Trace(Server.Requests());
  ASSERT_FALSE(T.empty());
  EXPECT_EQ(T[0], "x zn \"SAMPLES\"");
  EXPECT_EQ(Prompter.LoginsAsked.at(0).Database, "SAMPLES");
}

TEST_F(ConnectFlowTest, StartUpSignOnCancelledEndsTheProgram) {
  Picks = {Choose(Profile("Local", Server.Port()))};
  // Cancelling sign-on at start-up ends the program, just as cancelling the pick does.
  Prompter.LoginAnswers = {std::nullopt};
  auto F = Flow();
  EXPECT_EQ(RunStartUpConnect(F), TConnectOutcome::Exit);
}

TEST_F(ConnectFlowTest, UnknownNamespaceIsAFailedConnection) {
  // A failed namespace switch counts as a failed connection: it is reported, no login is asked,
  // and the queued Cancelled pick then ends the program.
  Picks = {Choose(Profile("Local", Server.Port(), "NOSUCH")), {TProfileChoice::Cancelled, {}}};
  auto F = Flow();
  EXPECT_EQ(RunStartUpConnect(F), TConnectOutcome::Exit);
  EXPECT_FALSE(Connection.Active());
  ASSERT_EQ(Prompter.Asked.size(), 1u);
  EXPECT_EQ(Prompter.Asked[0].Text.rfind("Failed to switch to namespace \"NOSUCH\".\r\n", 0), 0u);
  EXPECT_TRUE(Prompter.LoginsAsked.empty());
}

TEST_F(ConnectFlowTest, NamespaceWithAQuoteStaysOneLiteral) {
  Picks = {Choose(Profile("Local", Server.Port(), "US\"ER")), {TProfileChoice::Cancelled, {}}};
  auto F = Flow();
  RunStartUpConnect(F);
  ASSERT_FALSE(Server.Requests().empty());
  // A quote inside the namespace is doubled, so US"ER goes out as the single literal "US""ER".
  EXPECT_EQ(Server.Requests()[0].First, "zn \"US\"\"ER\"");
}

TEST_F(ConnectFlowTest, ReconnectCancelledKeepsEverything) {
  // Cancelling the reconnect pick keeps the current session and closes no documents.
  Picks = {Choose(Profile("Local", Server.Port())), {TProfileChoice::Cancelled, {}}};
  Prompter.LoginAnswers = {std::make_pair(std::string("dev"), std::string("secret"))};
  auto F = Flow();
  ASSERT_EQ(RunStartUpConnect(F), TConnectOutcome::Connected);
  EXPECT_EQ(RunReconnect(F), TConnectOutcome::Connected);
  EXPECT_EQ(Closed, 0);
  EXPECT_TRUE(Connection.Active());
}

TEST_F(ConnectFlowTest, ReconnectClosesDocumentsAndConnectsAnew) {
  fake::TFakeRoutineServer Other;
  // A successful reconnect closes the documents once and aims the connection at the other server's
  // port and namespace.
  Picks = {Choose(Profile("Local", Server.Port())), Choose(Profile("Other", Other.Port(), "SAMPLES"))};
  Prompter.LoginAnswers = {std::make_pair(std::string("dev"), std::string("secret")),
                           std::make_pair(std::string("dev"), std::string("secret"))};
  auto F = Flow();
  ASSERT_EQ(RunStartUpConnect(F), TConnectOutcome::Connected);
  EXPECT_EQ(RunReconnect(F), TConnectOutcome::Connected);
  EXPECT_EQ(Closed, 1);
  EXPECT_EQ(Connection.ServerPort(), Other.Port());
  EXPECT_EQ(Connection.NameSpace(), "SAMPLES");
  EXPECT_FALSE(Other.Requests().empty());
}

TEST_F(ConnectFlowTest, ReconnectToADownServerEndsUnconnectedWhenAbandoned) {
  // After the failed attempt on "Down", the queued Cancelled pick leaves the program unconnected,
  // since the old session is already gone.
  Picks = {Choose(Profile("Local", Server.Port())), Choose(Profile("Down", fake::FreeLoopbackPort())),
           {TProfileChoice::Cancelled, {}}};
  Prompter.LoginAnswers = {std::make_pair(std::string("dev"), std::string("secret"))};
  auto F = Flow();
  ASSERT_EQ(RunStartUpConnect(F), TConnectOutcome::Connected);
  EXPECT_EQ(RunReconnect(F), TConnectOutcome::NotConnected);
  EXPECT_FALSE(Connection.Active());
  ASSERT_EQ(Prompter.Asked.size(), 1u);
  EXPECT_EQ(Prompter.Asked[0].Text.rfind("Failed to connect to Down", 0), 0u);
}

}  // namespace
}  // namespace orvane::connection::ui
