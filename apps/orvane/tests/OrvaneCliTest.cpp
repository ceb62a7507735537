// The orvane program end to end against a scripted server: arguments, exit statuses,
// output, error messages, and where the password comes from.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QSettings>
#include <QTemporaryDir>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "testing/ConnectTestSupport.h"
#include "testing/RunProgram.h"
#include "connection/ConnectionStore.h"

extern char** environ;

using namespace orvane::connection;
using namespace orvane::connection::testing;

namespace {

using TRun = orvane::testing::TProgramRun;

// Each test gets a fresh temporary directory that serves as both the child program's configuration
// home and this process's settings path, so saved profiles never leak from one test to another.
class OrvaneCli : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(FConfig.isValid());
    // Points this process's user-scope QSettings at the temporary directory, so SaveConnection
    // writes profiles where the child, given XDG_CONFIG_HOME and HOME there, will look for them.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, FConfig.path());
  }

  // Runs the program in a new session (no controlling terminal: it cannot prompt).
  TRun Run(const std::vector<std::string>& Arguments, const std::vector<std::string>& Environment = {}) {
    // The child gets only these variables plus the case's own. No ORVANE_USER or ORVANE_PASSWORD
    // is passed unless a case adds it, so credentials come only from what the test gives.
    std::vector<std::string> Env = {"XDG_CONFIG_HOME=" + FConfig.path().toStdString(),
                                    "HOME=" + FConfig.path().toStdString(), "PATH=/usr/bin:/bin"};
    Env.insert(Env.end(), Environment.begin(), Environment.end());
    // A non-empty Error means the run itself went wrong. It is recorded as a failure, but the
    // result is still returned so the caller's own checks report too.
    TRun Result = orvane::testing::RunProgram(ORVANE_PROGRAM, Arguments, Env, std::chrono::seconds(20));
    if (!Result.Error.empty()) ADD_FAILURE() << Result.Error;
    return Result;
  }

  std::vector<std::string> Server(TScriptedPeer& Peer) { return {"--host", "127.0.0.1", "--port", std::to_string(Peer.Port())}; }

  QTemporaryDir FConfig;
};

// A is taken by value, so the caller's vector is left alone and the joined copy is returned.
std::vector<std::string> Join(std::vector<std::string> A, const std::vector<std::string>& B) {
  A.insert(A.end(), B.begin(), B.end());
  return A;
}

// Builds the exact bytes of a write request: 'w', NUL, then the name and the value, each as a
// decimal length, NUL and the bytes. For example, "^X(1)" and "v a l" give "w\0" "5\0^X(1)" "5\0v
// a l". The s suffix keeps the NUL, where a plain literal would end at it.
std::string WriteReq(const std::string& Name, const std::string& Value) {
  return "w\0"s + std::to_string(Name.size()) + '\0' + Name + std::to_string(Value.size()) + '\0' + Value;
}

// Script side: greeting and namespace switch.
std::unique_ptr<TPeerLink> Switched(TScriptedPeer& P, const std::string& NameSpace = "USER") {
  // The first request after the greeting must be an execute of zn "NAMESPACE". Anything else
  // throws and stops the script.
  auto Link = Greet(P);
  if (Link->ReadRequest() != Req('x', "zn \"" + NameSpace + "\"")) throw std::runtime_error("peer: no namespace switch");
  Link->Send(kOk);
  return Link;
}

// Script side: the sign-on requests, answered with Verdict for the check.
void SignOn(TPeerLink& Link, const std::string& Verdict) {
  // The requests are read but not checked here; tests check them through Peer.Requests. Counting
  // the namespace switch as request 0, prepare is 1, user 2, password 3, check 4 and forget 5.
  Link.ReadRequest();  // prepare
  Link.Send(kOk);
  Link.ReadRequest();  // user
  Link.Send(kOk);
  Link.ReadRequest();  // password
  Link.Send(kOk);
  Link.ReadRequest();  // check
  Link.Send(Chunk(Verdict) + kOk);
  Link.ReadRequest();  // forget the password
  Link.Send(kOk);
  // Only an accepted sign-on goes on to the license request, so a refused one has one exchange
  // fewer.
  if (Verdict != "0") {
    Link.ReadRequest();  // license
    Link.Send(kOk);
  }
}

TEST_F(OrvaneCli, PrintsItsUsage) {
  const TRun Help = Run({"--help"});
  EXPECT_EQ(Help.Exit, 0);
  EXPECT_NE(Help.Out.find("usage: orvane"), std::string::npos);
  EXPECT_NE(Help.Out.find("--password-file"), std::string::npos);
  EXPECT_EQ(Help.Err, "");
}

// Every case must end with status 2, the exact message and nothing on standard output, before any
// connection is made.
TEST_F(OrvaneCli, RefusesBadArgumentsWithoutConnecting) {
  TScriptedPeer Peer;
  const struct {
    std::vector<std::string> Arguments;
    std::string Message;
  } Cases[] = {
      {{}, "orvane: no command given (see orvane --help)\n"},
      {{"frobnicate"}, "orvane: unknown command frobnicate (see orvane --help)\n"},
      {{"read"}, "orvane: usage: orvane [options] read EXPR (see orvane --help)\n"},
      {{"write", "X"}, "orvane: usage: orvane [options] write NAME VALUE (see orvane --help)\n"},
      {{"--bogus", "read", "1"}, "orvane: unknown option --bogus (see orvane --help)\n"},
      {{"--port"}, "orvane: option --port needs a value (see orvane --help)\n"},
      {{"--password", "secret", "read", "1"},
       "orvane: passwords are not taken on the command line: use --password-file or ORVANE_PASSWORD (see orvane --help)\n"},
      {{"--namespace", "US\"ER", "read", "1"}, "orvane: invalid namespace 'US\"ER'\n"},
      {{"--namespace", "", "read", "1"}, "orvane: invalid namespace ''\n"},
      {{"--port", "70000", "read", "1"}, "orvane: invalid port '70000'\n"},
      {{"--profile", "Nowhere", "read", "1"}, "orvane: no connection profile named 'Nowhere'\n"},
  };
  for (const auto& Case : Cases) {
    std::vector<std::string> Arguments = Case.Arguments;
    // The empty case and the bare --port case are run as they stand. Every other case gets the
    // peer's host and port in front, so only the option under test can be at fault.
    if (!Arguments.empty() && Arguments[0] != "--port") Arguments = Join(Server(Peer), Arguments);
    // Credentials are present, so no case can fail for lack of them; each failure comes from the
    // argument check itself.
    const TRun Result = Run(Arguments, {"ORVANE_USER=u", "ORVANE_PASSWORD=p"});
    EXPECT_EQ(Result.Exit, 2) << Case.Message;
    EXPECT_EQ(Result.Err, Case.Message);
    EXPECT_EQ(Result.Out, "");
  }
  // The peer must report nothing pending, which shows that no case reached it.
  EXPECT_FALSE(Peer.Pending(0, 0));
}

TEST_F(OrvaneCli, ReportsAServerThatIsNotThere) {
  // A peer is opened only to learn a free port and then destroyed, so nothing listens there when
  // the program connects.
  int FreePort;
  {
    TScriptedPeer Gone;
    FreePort = Gone.Port();
  }
  // The connection layer's refusal text is passed through word for word after the "orvane: "
  // prefix.
  const TRun Result = Run({"--no-signon", "--port", std::to_string(FreePort), "read", "1"});
  EXPECT_EQ(Result.Exit, 1);
  EXPECT_EQ(Result.Err,
            "orvane: Windows socket error. Code 10061: Connection refused. Can't establish connection with "
            "database.\nCheck server is running.\n");
}

// Request holds the bytes the peer must receive; each Reply part is sent in turn; Exit, Out and
// Err are what the program must produce.
struct TCommandCase {
  const char* Name;
  std::vector<std::string> Arguments;
  std::string Request;
  std::vector<std::string> Reply;
  int Exit;
  std::string Out;
  std::string Err;
};

TEST_F(OrvaneCli, RunsEachCommand) {
  // In the execute case, "a\r" and "\nb" arrive in separate chunks, yet the CR LF pair still
  // becomes one LF, giving "a\nbc\n". A lone final CR is kept, as in "y\r". In the 2048-byte case,
  // block one ends with the CR and block two starts with the LF, and the output still has a single
  // LF. In the lost terminal stream, "part" was already streamed, so it stays on Out even though
  // the run fails.
  const TCommandCase Cases[] = {
      {"read", {"read", "$ZV"}, Req('r', "$ZV"), {Chunk("Zelvar 1.0") + kOk}, 0, "Zelvar 1.0\n", ""},
      {"read of bytes", {"read", "$C(1,255)"}, Req('r', "$C(1,255)"), {Chunk("\x01\xff") + kOk}, 0, "\x01\xff\n", ""},
      // Chunks are joined as sent; output on a pipe gets LF line ends, also across chunks.
      {"execute prints the chunks as sent", {"execute", "d list"}, Req('x', "d list"),
       {Chunk("a\r") + Chunk("\nb"), Chunk("c\r\n") + kOk}, 0, "a\nbc\n", ""},
      {"execute --items puts each chunk on a line", {"--items", "execute", "d list"}, Req('x', "d list"),
       {Chunk("a") + Chunk("b"), Chunk("c") + kOk}, 0, "a\nb\nc\n", ""},
      {"execute --raw keeps CR LF", {"--raw", "execute", "d list"}, Req('x', "d list"),
       {Chunk("a\r") + Chunk("\nb\r") + kOk}, 0, "a\r\nb\r", ""},
      {"terminal streams the output", {"terminal", "d ^ROU"}, Req('t', "d ^ROU"),
       {"hello\r\n", "world\r\n"s + '\0' + kOk}, 0, "hello\nworld\n", ""},
      // The stream reaches the program in blocks of 2048 bytes: a CR ends the first one here.
      {"terminal CR LF across blocks", {"terminal", "d ^ROU"}, Req('t', "d ^ROU"),
       {std::string(2047, 'x') + "\r\ny\r"s + '\0' + kOk}, 0, std::string(2047, 'x') + "\ny\r", ""},
      {"terminal --raw", {"--raw", "terminal", "d ^ROU"}, Req('t', "d ^ROU"),
       {"hello\r\n"s + '\0' + kOk}, 0, "hello\r\n", ""},
      {"write", {"write", "^X(1)", "v a l"}, WriteReq("^X(1)", "v a l"), {kOk}, 0, "", ""},
      {"kill", {"kill", "^X"}, Req('k', "^X"), {kOk}, 0, "", ""},
      {"error reply of a read", {"read", "x"}, Req('r', "x"), {"<UNDEFINED>x+1^R *x\0"s}, 1, "",
       "orvane: server error: <UNDEFINED>x+1^R *x\n"},
      {"error reply of an execute is no data", {"execute", "d x"}, Req('x', "d x"), {Chunk("a") + "<SYNTAX>\0"s}, 1,
       "", "orvane: server error: <SYNTAX>\n"},
      {"lost in the middle", {"read", "x"}, Req('r', "x"), {"<GO ON>:9\0ab"s}, 1, "",
       "orvane: the connection to 127.0.0.1:PORT was lost\n"},
      {"lost in the terminal stream", {"terminal", "w 1"}, Req('t', "w 1"), {"part"}, 1, "part",
       "orvane: the connection to 127.0.0.1:PORT was lost\n"},
  };
  // A new peer for each case, so a script left half done cannot disturb the next case.
  for (const TCommandCase& Case : Cases) {
    TScriptedPeer Peer;
    std::string Request;
    // Request is captured by reference and read only after Peer.Join, by which point the script
    // has finished filling it in.
    Peer.Run([&](TScriptedPeer& P) {
      auto Link = Switched(P);
      Request = Link->ReadRequest();
      Link->SendParts(Case.Reply);
    });
    const TRun Result = Run(Join(Join(Server(Peer), {"--no-signon"}), Case.Arguments));
    EXPECT_EQ(Peer.Join(), "") << Case.Name;
    EXPECT_EQ(Request, Case.Request) << Case.Name;
    EXPECT_EQ(Result.Exit, Case.Exit) << Case.Name;
    EXPECT_EQ(Result.Out, Case.Out) << Case.Name;
    std::string Err = Case.Err;
    // The peer's port is known only at run time, so the PORT placeholder in the expected text is
    // swapped for it.
    if (const auto At = Err.find("PORT"); At != std::string::npos) Err.replace(At, 4, std::to_string(Peer.Port()));
    EXPECT_EQ(Result.Err, Err) << Case.Name;
  }
}

// The peer answers the namespace switch with an error reply and waits for the program to hang up.
// The program must quote both the namespace and the server's text.
TEST_F(OrvaneCli, ReportsARefusedNamespaceSwitch) {
  TScriptedPeer Peer;
  Peer.Run([](TScriptedPeer& P) {
    auto Link = Greet(P);
    Link->ReadRequest();
    Link->Send("<NAMESPACE>\0"s);
    Link->WaitClosed(3000);
  });
  const TRun Result = Run(Join(Server(Peer), {"--no-signon", "--namespace", "NOPE", "read", "1"}));
  EXPECT_EQ(Result.Exit, 1);
  EXPECT_EQ(Result.Err, "orvane: cannot switch to namespace NOPE: <NAMESPACE>\n");
  EXPECT_EQ(Peer.Join(), "");
}

// The file ends with a newline, but the password expected on the wire is "from-file", so the line
// end must be stripped. In the second case --password-file wins over ORVANE_PASSWORD, which is
// never sent.
TEST_F(OrvaneCli, SignsOnWithCredentialsFromTheEnvironmentOrAFile) {
  std::filesystem::path PasswordFile = FConfig.path().toStdString() + "/password";
  std::ofstream(PasswordFile) << "from-file\n";
  const struct {
    const char* Name;
    std::vector<std::string> Arguments;
    std::vector<std::string> Environment;
    std::string User;
    std::string Password;
  } Cases[] = {
      {"environment", {}, {"ORVANE_USER=alice", "ORVANE_PASSWORD=env-secret"}, "alice", "env-secret"},
      {"file and option", {"--user", "bob", "--password-file", PasswordFile.string()}, {"ORVANE_PASSWORD=ignored"},
       "bob", "from-file"},
  };
  for (const auto& Case : Cases) {
    TScriptedPeer Peer;
    Peer.Run([&](TScriptedPeer& P) {
      auto Link = Switched(P);
      SignOn(*Link, "1");
      Link->ReadRequest();
      Link->Send(Chunk("ok") + kOk);
    });
    const TRun Result = Run(Join(Join(Server(Peer), Case.Arguments), {"read", "1"}), Case.Environment);
    EXPECT_EQ(Peer.Join(), "") << Case.Name;
    EXPECT_EQ(Result.Exit, 0) << Case.Name << Result.Err;
    EXPECT_EQ(Result.Out, "ok\n") << Case.Name;
    const auto Requests = Peer.Requests();
    // The eight requests are: the namespace switch, prepare, user, password, check, forget,
    // license and the read. Indices 2, 3 and 5 are the user write, the password write and the kill
    // of %password.
    ASSERT_EQ(Requests.size(), 8u) << Case.Name;
    EXPECT_EQ(Requests[2], WriteReq("%username", Case.User)) << Case.Name;
    EXPECT_EQ(Requests[3], WriteReq("%password", Case.Password)) << Case.Name;
    EXPECT_EQ(Requests[5], Req('k', "%password")) << Case.Name;
  }
}

// A refused sign-on has its own status 3, apart from 1 (failure) and 2 (bad usage). The password
// must appear on neither stream.
TEST_F(OrvaneCli, ARefusedSignOnNeverShowsThePassword) {
  TScriptedPeer Peer;
  Peer.Run([](TScriptedPeer& P) {
    auto Link = Switched(P);
    SignOn(*Link, "0");
    Link->WaitClosed(3000);
  });
  const TRun Result = Run(Join(Server(Peer), {"read", "1"}), {"ORVANE_USER=alice", "ORVANE_PASSWORD=hunter2"});
  EXPECT_EQ(Peer.Join(), "");
  EXPECT_EQ(Result.Exit, 3);
  EXPECT_EQ(Result.Err, "orvane: sign-on refused for user alice\n");
  EXPECT_EQ(Result.Out.find("hunter2"), std::string::npos);
  EXPECT_EQ(Result.Err.find("hunter2"), std::string::npos);
}

// Run starts the child without a controlling terminal, so missing credentials are an error with
// status 2 rather than a prompt. With neither user nor password given, the user is reported.
TEST_F(OrvaneCli, WithoutATerminalMissingCredentialsAreAnError) {
  TScriptedPeer Peer;
  const TRun NoPassword = Run(Join(Server(Peer), {"--user", "alice", "read", "1"}));
  EXPECT_EQ(NoPassword.Exit, 2);
  EXPECT_EQ(NoPassword.Err, "orvane: no password given (use --password-file or ORVANE_PASSWORD)\n");
  const TRun NoUser = Run(Join(Server(Peer), {"read", "1"}));
  EXPECT_EQ(NoUser.Exit, 2);
  EXPECT_EQ(NoUser.Err, "orvane: no user name given (use --user or ORVANE_USER)\n");
  const TRun NoFile = Run(Join(Server(Peer), {"--user", "a", "--password-file", "/no/such/file", "read", "1"}));
  EXPECT_EQ(NoFile.Exit, 2);
  EXPECT_EQ(NoFile.Err, "orvane: cannot read the password file /no/such/file\n");
  EXPECT_FALSE(Peer.Pending(0, 0));
}

// The peer reads the request and never answers, holding the link for 5 seconds. Only the
// one-second watchdog can end the run, so it must finish well inside 4 seconds, with the
// watchdog's message.
TEST_F(OrvaneCli, GivesUpOnAServerThatNeverAnswersWhenAsked) {
  TScriptedPeer Peer;
  Peer.Run([](TScriptedPeer& P) {
    auto Link = Switched(P);
    Link->ReadRequest();
    Link->WaitClosed(5000);  // no reply
  });
  const auto Start = std::chrono::steady_clock::now();
  const TRun Result = Run(Join(Server(Peer), {"--no-signon", "--timeout", "1", "read", "1"}));
  EXPECT_LT(std::chrono::steady_clock::now() - Start, std::chrono::seconds(4));
  EXPECT_EQ(Result.Exit, 1);
  EXPECT_EQ(Result.Err, "orvane: no result within 1 seconds\n");
  EXPECT_EQ(Peer.Join(), "");
  // A zero timeout is refused as bad usage, with status 2.
  EXPECT_EQ(Run({"--timeout", "0", "read", "1"}).Exit, 2);
}

TEST_F(OrvaneCli, AsksForThePasswordOnTheTerminalWithoutEcho) {
  TScriptedPeer Peer;
  Peer.Run([](TScriptedPeer& P) {
    auto Link = Switched(P);
    SignOn(*Link, "1");
    Link->ReadRequest();
    Link->Send(Chunk("fine") + kOk);
  });
  int Master;
  // forkpty gives the child a terminal, so it may prompt. Its environment has no ORVANE_PASSWORD,
  // so the password has to be asked for.
  const pid_t Pid = ::forkpty(&Master, nullptr, nullptr, nullptr);
  ASSERT_GE(Pid, 0);
  // If exec fails, the child leaves with 127 through _exit, so it never runs the test framework's
  // exit handling.
  if (Pid == 0) {
    const std::string Port = std::to_string(Peer.Port());
    const std::string Config = "XDG_CONFIG_HOME=" + FConfig.path().toStdString();
    char* const Env[] = {const_cast<char*>("ORVANE_USER=alice"), const_cast<char*>(Config.c_str()), nullptr};
    ::execle(ORVANE_PROGRAM, ORVANE_PROGRAM, "--host", "127.0.0.1", "--port", Port.c_str(), "read", "1",
             static_cast<char*>(nullptr), Env);
    ::_exit(127);
  }
  std::string Screen;
  // Collects the terminal's output until Until appears or 5 seconds pass, polling in 100 ms steps.
  // A read of zero or less stops early.
  auto ReadScreen = [&](const std::string& Until) {
    const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (Screen.find(Until) == std::string::npos && std::chrono::steady_clock::now() < Deadline) {
      pollfd P{Master, POLLIN, 0};
      if (::poll(&P, 1, 100) <= 0) continue;
      char Buffer[256];
      const ssize_t N = ::read(Master, Buffer, sizeof Buffer);
      if (N <= 0) break;
      Screen.append(Buffer, static_cast<std::size_t>(N));
    }
  };
  ReadScreen("Password: ");
  ASSERT_NE(Screen.find("Password: "), std::string::npos) << Screen;
  // Thirteen bytes: the password and the newline that ends the prompt's input.
  ASSERT_EQ(::write(Master, "typed-secret\n", 13), 13);
  ReadScreen("fine");
  int Status = 0;
  const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  // Waits without blocking for up to 5 seconds, then kills a child that hangs and reaps it, so no
  // stray process is left behind.
  while (::waitpid(Pid, &Status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > Deadline) {
      ::kill(Pid, SIGKILL);
      ::waitpid(Pid, &Status, 0);
      ADD_FAILURE() << "orvane did not finish: " << Screen;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::close(Master);
  EXPECT_EQ(Peer.Join(), "");
  EXPECT_TRUE(WIFEXITED(Status) && WEXITSTATUS(Status) == 0) << Screen;
  EXPECT_NE(Screen.find("fine"), std::string::npos) << Screen;
  // With echo off, the typed password never comes back through the terminal.
  EXPECT_EQ(Screen.find("typed-secret"), std::string::npos) << "the password was echoed: " << Screen;
  const auto Requests = Peer.Requests();
  ASSERT_GE(Requests.size(), 4u);
  // Index 3 is the password write, as in the sign-on order: switch, prepare, user, password.
  EXPECT_EQ(Requests[3], WriteReq("%password", "typed-secret"));
}

TEST_F(OrvaneCli, TakesServerAndNamespaceFromAProfile) {
  TScriptedPeer Peer;
  // The profile supplies host, port and namespace SAMPLES, so the peer insists on zn "SAMPLES" and
  // no --port or --host is given.
  ASSERT_TRUE(SaveConnection(TConnection{"Local", "", "127.0.0.1", std::to_string(Peer.Port()), "SAMPLES"}));
  Peer.Run([](TScriptedPeer& P) {
    auto Link = Switched(P, "SAMPLES");
    Link->ReadRequest();
    Link->Send(Chunk("1") + kOk);
  });
  const TRun Result = Run({"--profile", "Local", "--no-signon", "read", "1"});
  EXPECT_EQ(Peer.Join(), "");
  EXPECT_EQ(Result.Exit, 0) << Result.Err;
  EXPECT_EQ(Result.Out, "1\n");
}

// A TLS client meets a server that answers in plain text: the run fails, naming the server
// and TLS, and nothing goes out in plain text after the refused handshake. The same from a
// profile that has "Use TLS" on.
TEST_F(OrvaneCli, TlsAgainstAPlainServerFailsNamingTheServer) {
  // Both cases save the TLS profile, but only the second one uses it; the first asks for TLS with
  // --tls.
  const struct {
    const char* Name;
    bool FromProfile;
  } Cases[] = {{"--tls", false}, {"profile", true}};
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TScriptedPeer Peer;
    TConnection Profile{"Secure", "", "127.0.0.1", std::to_string(Peer.Port()), "USER"};
    Profile.UseTls = true;
    ASSERT_TRUE(SaveConnection(Profile));
    std::string Seen;
    // The peer accepts a raw connection and records whatever bytes come first, then greets as a
    // plain server would.
    Peer.Run([&](TScriptedPeer& P) {
      auto Link = P.Accept();
      if (!Link) return;
      Seen = Link->ReadAvailable(2000);
      Link->Send(std::string("<OK>:KEY") + '\0');  // what a plain server would greet with
      Link->WaitClosed(5000);
    });
    const auto Start = std::chrono::steady_clock::now();
    const TRun Result = Case.FromProfile ? Run({"--profile", "Secure", "--no-signon", "read", "1"})
                                         : Run({"--port", std::to_string(Peer.Port()), "--tls", "--no-signon", "read", "1"});
    EXPECT_LT(std::chrono::steady_clock::now() - Start, std::chrono::seconds(15));
    Peer.Join();
    EXPECT_EQ(Result.Exit, 1) << Result.Err;
    EXPECT_NE(Result.Err.find("TLS"), std::string::npos) << Result.Err;
    EXPECT_NE(Result.Err.find("127.0.0.1:" + std::to_string(Peer.Port())), std::string::npos) << Result.Err;
    EXPECT_EQ(Result.Out, "");
    // What reached the server was a TLS handshake record, not a request.
    ASSERT_FALSE(Seen.empty());
    // 22 is the TLS record type of a handshake, so the first bytes were a handshake rather than a
    // plain request.
    EXPECT_EQ(static_cast<unsigned char>(Seen[0]), 22);
  }
}

// A server that requires TLS closes a plain connection without a greeting: the message says
// that TLS may be what is missing.
TEST_F(OrvaneCli, PlainConnectionClosedWithoutGreetingHintsAtTls) {
  // The peer closes the connection at once, without any greeting.
  TScriptedPeer Peer;
  Peer.Run([](TScriptedPeer& P) {
    auto Link = P.Accept();
    if (Link) Link->Close();
  });
  const TRun Result = Run({"--port", std::to_string(Peer.Port()), "--no-signon", "read", "1"});
  Peer.Join();
  EXPECT_EQ(Result.Exit, 1) << Result.Err;
  EXPECT_NE(Result.Err.find("failed to connect to 127.0.0.1:" + std::to_string(Peer.Port())), std::string::npos)
      << Result.Err;
  EXPECT_NE(Result.Err.find("if it requires TLS, connect with TLS"), std::string::npos) << Result.Err;
}

}  // namespace
