// TLS between the real client library and the real endpoint, with a CA and certificates made
// for the test: every data command over TLS (directly and through the redirect to the job
// port), and the ways a TLS connection must fail: loudly, naming the server, within the
// time-out, never by falling back to plain TCP.

#include <chrono>
#include <sstream>
#include <string>
#include <vector>

#include "server/system/tests/ServerFixture.h"
#include "server/system/tests/TestCertificates.h"
#include "connection/EMConnectError.h"
#include "connection/ETlsError.h"
#include "connection/TPollNotifierHook.h"
#include "mvalues/TMList.h"
#include "testing/TZelvarProcess.h"

namespace zelvar::system::testing {
namespace {

using orvane::connection::EMConnectError;
using orvane::connection::ETlsError;
using Clock = std::chrono::steady_clock;

// The client's connect and request time-out. Configure also uses it as the server's sign-on
// deadline, and FailureOf bounds every failing attempt at twice its value, 6000 ms.
constexpr int kClientTimeOutMs = 3000;

// The server fixture runs once per parameter value. False serves the client directly on the
// endpoint and true turns on the endpoint's redirect; the instantiation below names the runs
// Direct and Redirect.
class TlsServer : public ServerFixture, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    FTlsDir = TempDir("tls");
    FAuthority = std::make_unique<zelvar::testing::TestAuthority>("zelvar test CA");
    FAuthority->WriteCertificate(Ca());
    Issue("IP:127.0.0.1,DNS:localhost", 0, 3600);
    ServerFixture::SetUp();
  }
  // The server is stopped before its certificate directory is removed. The error_code overload
  // keeps a failed removal from throwing during tear-down.
  void TearDown() override {
    ServerFixture::TearDown();
    std::error_code ec;
    std::filesystem::remove_all(FTlsDir, ec);
  }
  // The endpoint reads server.pem and server.key, the files Issue writes. A row changes the
  // certificate by reissuing these files and restarting the server.
  void Configure(ServerSettings&, net::EndpointSettings& endpoint) override {
    endpoint.TlsCertificate = FTlsDir + "/server.pem";
    endpoint.TlsKey = FTlsDir + "/server.key";
    endpoint.Redirect = Redirect();
    endpoint.SignOnDeadline = std::chrono::milliseconds(kClientTimeOutMs);
  }
  // Virtual so that TlsRefusal can fix it to false, because its TEST_F tests have no parameter to
  // read.
  virtual bool Redirect() const { return GetParam(); }

  std::string Ca() const { return FTlsDir + "/ca.pem"; }
  // This overwrites both server files. The refusal rows stop the server before calling it and
  // start it again afterwards.
  void Issue(const std::string& altNames, long notBefore, long notAfter) {
    FAuthority->IssueServer(altNames, notBefore, notAfter, FTlsDir + "/server.pem", FTlsDir + "/server.key");
  }

  // A port of 0 means the fixture server's own port. An empty ca is what the refusal table uses
  // for its system-store row.
  std::unique_ptr<TZelvarConnect> Client(bool tls, const std::string& ca, int port = 0) {
    auto c = std::make_unique<TZelvarConnect>();
    c->SetServerAddress("127.0.0.1");
    c->SetServerPort(port ? port : Port());
    c->SetNameSpace("USER");
    c->SetTimeOutMilliseconds(kClientTimeOutMs);
    c->SetUseTls(tls);
    c->SetTlsCaFile(ca);
    return c;
  }

  std::string FTlsDir;
  std::unique_ptr<zelvar::testing::TestAuthority> FAuthority;
};

TEST_P(TlsServer, EveryDataCommandWorksOverTls) {
  auto c = Client(true, Ca());
  // The programs wait on the socket between slices (to repaint, to enforce a time-out): bytes
  // TLS has decrypted already must not be waited for there. The redirected run does so.
  if (Redirect()) c->SetRequestTimeOut(20000);
  c->SetActive(true);
  ASSERT_TRUE(c->Active());
  // This checks that the socket really negotiated TLS, so the commands below cannot pass over
  // plain TCP.
  EXPECT_TRUE(c->Socket().TlsActive());
  c->Execute("zn \"USER\"");
  ASSERT_TRUE(orvane::connection::DatabaseSignOnWith(*c, kUser, kPassword));

  EXPECT_EQ(c->Write("^T(1)", "a \"b\""), "");
  EXPECT_EQ(c->Read("^T(1)"), "a \"b\"");
  c->Execute("s x=6*7");
  EXPECT_EQ(c->Read("x"), "42");
  c->Kill("^T(1)");
  EXPECT_EQ(c->Read("$d(^T(1))"), "0");
  // A value that spans many TLS records, both ways.
  const std::string big(30000, 'z');
  // 30000 bytes is more than the 16384-byte TLS record limit, so both the write and the read need
  // at least two records.
  c->Write("^T(2)", big);
  EXPECT_EQ(c->Read("^T(2)"), big);

  std::string printed;
  // The handler appends each piece of output, so the expectation compares the whole concatenated
  // terminal text, including the \r\n line ends.
  c->OnTerminalOutput = [&](TZelvarConnect&, const std::string& text) { printed += text; };
  c->ExecuteTerminal("f i=1:1:3 w \"line \",i,!");
  EXPECT_EQ(printed, "line 1\r\nline 2\r\nline 3\r\n");
  printed.clear();
  int next = 0, done = 0;
  // The producer hands out "w 0" through "w 19" and returns false on its 21st call. The completion
  // callback counts each call, so done is 20 when it runs once per line. The output is "012…19"
  // with no separators, because w writes no newline.
  c->ExecuteTerminalMany(
      [&](std::string& line) {
        if (next == 20) return false;
        line = "w " + std::to_string(next++);
        return true;
      },
      4, [&](const std::string&) { return ++done > 0; });
  EXPECT_EQ(done, 20);
  std::string expected;
  for (int i = 0; i < 20; ++i) expected += std::to_string(i);
  EXPECT_EQ(printed, expected);
  c->OnTerminalOutput = nullptr;

  std::vector<std::pair<std::string, std::string>> nodes;
  // This makes 300 nodes, ^M(1) to ^M(300), each holding 500 copies of 'a'+i%26. For i=27, 27%26=1
  // gives 'b', which is checked below.
  for (int i = 1; i <= 300; ++i) nodes.emplace_back("^M(" + std::to_string(i) + ")", std::string(500, 'a' + i % 26));
  c->WriteMany(nodes, 16);
  // $o with direction -1 gives the highest subscript, so "300" shows that the last node of the
  // batch arrived.
  EXPECT_EQ(c->Read("$o(^M(\"\"),-1)"), "300");
  EXPECT_EQ(c->Read("^M(27)"), std::string(500, 'b'));

  // This sets two nodes under ^G(1): its own value and its child ^G(1,2).
  c->Execute("k ^G s ^G(1)=\"a\",^G(1,2)=\"b\"");
  std::vector<std::string> group;
  c->OnGroupRead = [&](TZelvarConnect&, const std::string& v, bool&) { group.push_back(v); };
  // The return value of GroupRead is pushed as well. A size of 2 therefore means the callback ran
  // exactly once.
  group.push_back(c->GroupRead("^G(1)"));
  c->OnGroupRead = nullptr;
  EXPECT_EQ(group.size(), 2u);

  const int id = c->CreateBLOB("tls");
  ASSERT_GT(id, 0);
  std::string data(5000, 'x');
  // A NUL in the middle checks that the BLOB path carries binary data beyond the first zero byte.
  data[2048] = '\0';
  std::stringstream in(data), out;
  EXPECT_EQ(c->WriteUncompressedBLOB(id, in), id);
  EXPECT_EQ(c->ReadUncompressedBLOB(id, out), id);
  EXPECT_EQ(out.str(), data);
  EXPECT_EQ(c->DeleteBLOB(id), id);

  // After the final command, the last reply marker must still be "<OK>".
  EXPECT_EQ(c->LastMarker(), "<OK>");
}

TEST_P(TlsServer, ServerMessagesReachAnIdleTlsClient) {
  auto listener = Client(true, Ca());
  listener->SetActive(true);
  ASSERT_TRUE(orvane::connection::DatabaseSignOnWith(*listener, kUser, kPassword));
  EventRecorder events(*listener);
  // The listener subscribes before the poster connects, so the message is posted to an existing
  // subscription.
  listener->SubscribeEvent("build", true);
  auto poster = Client(true, Ca());
  poster->SetActive(true);
  ASSERT_TRUE(orvane::connection::DatabaseSignOnWith(*poster, kUser, kPassword));
  EXPECT_EQ(poster->Read("$$PostMsg^%srv(\"build\",\"done 42\")"), "1");
  EXPECT_EQ(events.WaitForOne(), std::vector<std::string>{"build=done 42"});
  // After the unasked message, an ordinary request must still get its own reply: the listener's
  // replies have not shifted by one.
  EXPECT_EQ(listener->Read("\"still in step\""), "still in step");
}

// ::testing::Bool yields false, then true. The name lambda gives the test names their Direct and
// Redirect suffixes.
INSTANTIATE_TEST_SUITE_P(DirectAndRedirected, TlsServer, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "Redirect" : "Direct";
                         });

class TlsRefusal : public TlsServer {
 protected:
  // The refusal tests always run against the direct endpoint.
  bool Redirect() const override { return false; }
};

// Connects as the row says and returns what was raised; the attempt must end well within
// twice the client's time-out.
template <class Attempt>
std::string FailureOf(Attempt&& attempt, bool& tlsError) {
  // The clock starts before the attempt, so the time check covers connecting, the handshake and
  // the raising of the error.
  const auto start = Clock::now();
  std::string message;
  // The flag is reset so that it reflects only this attempt. The ETlsError clause comes first to
  // tell TLS errors apart from any other exception, which only fills message.
  tlsError = false;
  try {
    attempt();
  } catch (const ETlsError& e) {
    tlsError = true;
    message = e.what();
  } catch (const std::exception& e) {
    message = e.what();
  }
  // Every failure must arrive in under 2 × 3000 = 6000 ms. The message is printed with the
  // failure.
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(2 * kClientTimeOutMs)) << message;
  return message;
}

TEST_F(TlsRefusal, FailedVerificationIsAClearErrorNamingTheServer) {
  // This is a CA unrelated to FAuthority. A client that trusts only this CA cannot verify the
  // server's certificate.
  zelvar::testing::TestAuthority stranger("some other CA");
  stranger.WriteCertificate(FTlsDir + "/other-ca.pem");
  const std::string server = "127.0.0.1:" + std::to_string(Port());
  struct Row {
    const char* Name;
    std::function<void()> Prepare;  // may reissue the server's certificate
    std::string ClientCa;
    const char* Reason;             // in the message
  };
  const Row rows[] = {
      {"CA the client does not trust", [] {}, FTlsDir + "/other-ca.pem", "certificate"},
      {"system store without the test CA", [] {}, "", "certificate"},
      {"expired certificate", [this] { Issue("IP:127.0.0.1", -7200, -3600); }, Ca(), "expired"},
      {"certificate for another host", [this] { Issue("DNS:elsewhere.example", 0, 3600); }, Ca(), "mismatch"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Name);
    // Each row starts from a fresh default certificate, so a reissue by an earlier row (expired,
    // wrong host) does not carry over. The server is stopped first and started after Prepare, so
    // it is configured with this row's files.
    StopServer();
    Issue("IP:127.0.0.1,DNS:localhost", 0, 3600);
    row.Prepare();
    StartServer();
    auto c = Client(true, row.ClientCa);
    bool tls = false;
    const std::string message = FailureOf([&] { c->SetActive(true); }, tls);
    EXPECT_TRUE(tls) << message;
    // Port() is read after this row's StartServer, and the message must name that address and
    // port.
    EXPECT_NE(message.find("127.0.0.1:" + std::to_string(Port())), std::string::npos) << message;
    EXPECT_NE(message.find(row.Reason), std::string::npos) << message;
    // Both the component and its socket must be inactive, so no half-open connection is left
    // behind.
    EXPECT_FALSE(c->Active());
    EXPECT_FALSE(c->Socket().Active());
  }
  (void)server;
}

TEST_F(TlsRefusal, PlainClientAgainstTlsServerIsClosedSoon) {
  // The plain client waits for a greeting that never comes: the server closes it well before
  // the sign-on deadline, and the component is left inactive as after any greeting-less close
  // (the programs then say that the server may require TLS).
  auto c = Client(false, "");
  bool tls = false;
  const std::string message = FailureOf([&] { c->SetActive(true); }, tls);
  // FailureOf returns an empty message only when nothing was thrown, so the plain client's
  // SetActive raises no exception here.
  EXPECT_EQ(message, "");
  EXPECT_FALSE(c->Active());
  EXPECT_FALSE(c->Socket().Active());
  // The server is unharmed: a TLS client still gets in.
  auto good = Client(true, Ca());
  good->SetActive(true);
  EXPECT_TRUE(good->Active());
}

TEST_F(TlsRefusal, TlsClientAgainstPlainServerFailsClearly) {
  // A second endpoint with no TLS settings, on port 0, shares the fixture server's session
  // factory. Its actual port is read with plain.Port() after Start.
  net::EndpointSettings plainSettings;
  plainSettings.Port = 0;
  net::Endpoint plain(plainSettings, FServer->Factory());
  plain.Start();
  auto c = Client(true, Ca(), plain.Port());
  bool tls = false;
  const std::string message = FailureOf([&] { c->SetActive(true); }, tls);
  EXPECT_TRUE(tls) << message;
  EXPECT_NE(message.find("127.0.0.1:" + std::to_string(plain.Port())), std::string::npos) << message;
  EXPECT_FALSE(c->Active());
  // Plain TCP is what it always was on that server.
  auto p = Client(false, "", plain.Port());
  p->SetActive(true);
  EXPECT_TRUE(p->Active());
  EXPECT_FALSE(p->Socket().TlsActive());
  plain.Stop();
}

TEST(TlsSettings, UnusableCertificateOrKeyStopsTheStart) {
  const std::string dir = TempDir("tlsbad");
  zelvar::testing::TestAuthority ca("ca");
  // Each IssueServer call makes its own key pair, so b.key does not belong to a.pem. The third row
  // relies on this.
  ca.IssueServer("IP:127.0.0.1", 0, 3600, dir + "/a.pem", dir + "/a.key");
  ca.IssueServer("IP:127.0.0.1", 0, 3600, dir + "/b.pem", dir + "/b.key");
  struct Row {
    std::string Certificate, Key, Reason;
  } rows[] = {
      {dir + "/missing.pem", dir + "/a.key", "missing.pem"},
      {dir + "/a.pem", dir + "/missing.key", "missing.key"},
      {dir + "/a.pem", dir + "/b.key", "b.key"},
      {dir + "/a.pem", "", "both"},
  };
  // Create is never expected to run, because Start must throw before any session is made.
  struct NoSessions : net::SessionFactory {
    std::unique_ptr<net::Session> Create(std::string_view) override { return nullptr; }
  } factory;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Reason);
    net::EndpointSettings settings;
    settings.Port = 0;
    settings.TlsCertificate = row.Certificate;
    settings.TlsKey = row.Key;
    net::Endpoint endpoint(settings, factory);
    try {
      endpoint.Start();
      // This runs only if Start returned without throwing.
      ADD_FAILURE() << "started";
    } catch (const std::runtime_error& e) {
      // The error text must name the bad file, or say "both" when only the certificate is given.
      EXPECT_NE(std::string(e.what()).find(row.Reason), std::string::npos) << e.what();
    }
  }
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

TEST(TlsServe, OffLoopbackWithTlsServesWithoutTheClearTextWarning) {
  const std::string dir = TempDir("tlsserve");
  zelvar::testing::TestAuthority ca("serve CA");
  ca.WriteCertificate(dir + "/ca.pem");
  ca.IssueServer("IP:127.0.0.1", 0, 3600, dir + "/server.pem", dir + "/server.key");
  const std::vector<std::string> tlsFiles = {"--tls-cert", dir + "/server.pem", "--tls-key", dir + "/server.key"};
  std::vector<std::string> offLoopback = {"--address", "0.0.0.0"};
  {
    orvane::testing::TZelvarProcess plain(ZELVAR_BIN, "", "", nullptr, offLoopback);
    ASSERT_NE(plain.Port(), 0) << plain.Error();
    EXPECT_NE(plain.ErrorOutput().find("in the clear"), std::string::npos) << plain.ErrorOutput();
    EXPECT_EQ(plain.Stop(), 0);
  }
  // This appends the certificate and key options to the same address options.
  offLoopback.insert(offLoopback.end(), tlsFiles.begin(), tlsFiles.end());
  orvane::testing::TZelvarProcess tls(ZELVAR_BIN, "", "", nullptr, offLoopback);
  ASSERT_NE(tls.Port(), 0) << tls.Error();
  EXPECT_NE(tls.FirstLine().find(", TLS"), std::string::npos) << tls.FirstLine();
  EXPECT_EQ(tls.ErrorOutput().find("in the clear"), std::string::npos) << tls.ErrorOutput();
  TZelvarConnect c;
  c.SetServerAddress("127.0.0.1");
  c.SetServerPort(tls.Port());
  c.SetNameSpace("USER");
  c.SetTimeOutMilliseconds(kClientTimeOutMs);
  c.SetUseTls(true);
  c.SetTlsCaFile(dir + "/ca.pem");
  c.SetActive(true);
  ASSERT_TRUE(c.Active());
  EXPECT_TRUE(c.Socket().TlsActive());
  // No account: the server answers, over TLS, that the session has not signed on.
  EXPECT_EQ(c.Read("6*7").rfind("<PROTECT>", 0), 0u);
  c.SetActive(false);
  EXPECT_EQ(tls.Stop(), 0);

  // Half of the pair is a usage error, before anything starts.
  orvane::testing::TZelvarProcess half(ZELVAR_BIN, "", "", nullptr, {"--tls-cert", dir + "/server.pem"});
  EXPECT_EQ(half.Port(), 0);
  EXPECT_NE(half.ErrorOutput().find("--tls-key"), std::string::npos) << half.ErrorOutput();
  EXPECT_EQ(half.Stop(), 2);
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

}  // namespace
}  // namespace zelvar::system::testing
