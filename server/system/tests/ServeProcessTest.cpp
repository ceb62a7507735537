// The zelvar program as a user runs it: serve in its own process (stopped by signals and
// by kill -9), console on a "terminal" made of pipes, and the account verbs.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

#include "server/system/tests/ServerFixture.h"
#include "connection/SignOn.h"
#include "connection/TZelvarConnect.h"
#include "testing/WaitFor.h"

extern char** environ;

using namespace std::chrono_literals;
using orvane::connection::TZelvarConnect;
using zelvar::system::testing::TempDir;

namespace {

struct Process {
  pid_t Pid = -1;
  int Out = -1;  // its standard output
  int In = -1;   // its standard input
};

// Starts the zelvar program with args; stdin and stdout are pipes, stderr is /dev/null
// unless ZELVAR_TEST_LOG is set.
Process Spawn(const std::vector<std::string>& args) {
  int out[2], in[2];
  EXPECT_EQ(pipe2(out, O_CLOEXEC), 0);
  EXPECT_EQ(pipe2(in, O_CLOEXEC), 0);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, in[0], 0);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  if (!getenv("ZELVAR_TEST_LOG")) posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  std::vector<std::string> all{ZELVAR_BIN};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  Process p;
  EXPECT_EQ(posix_spawn(&p.Pid, ZELVAR_BIN, &fa, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&fa);
  close(out[1]);
  close(in[0]);
  p.Out = out[0];
  p.In = in[1];
  return p;
}

// Everything the process writes until it closes its output (or the time is up).
std::string ReadAll(int fd, std::chrono::milliseconds limit = 10000ms) {
  std::string s;
  auto until = std::chrono::steady_clock::now() + limit;
  char buf[4096];
  while (std::chrono::steady_clock::now() < until) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    s.append(buf, static_cast<std::size_t>(n));
  }
  return s;
}

std::string ReadLine(int fd, std::chrono::milliseconds limit = 10000ms) {
  std::string s;
  auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    char c;
    if (read(fd, &c, 1) != 1) break;
    if (c == '\n') break;
    s.push_back(c);
  }
  return s;
}

// Exit status, or -1 when it did not end in time (it is then killed).
int WaitExit(pid_t pid, std::chrono::milliseconds limit = 10000ms) {
  auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    int status = 0;
    pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::this_thread::sleep_for(10ms);
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  return -1;
}

struct Server {
  Process Proc;
  int Port = 0;
};

Server StartServe(const std::string& dir, std::vector<std::string> extra = {}) {
  std::vector<std::string> args{"serve", "--data", dir, "--port", "0"};
  args.insert(args.end(), extra.begin(), extra.end());
  Server s;
  s.Proc = Spawn(args);
  std::string line = ReadLine(s.Proc.Out);
  std::smatch m;
  if (std::regex_search(line, m, std::regex("listening on 127\\.0\\.0\\.1:([0-9]+)")))
    s.Port = std::stoi(m[1]);
  EXPECT_NE(s.Port, 0) << line;
  return s;
}

std::unique_ptr<TZelvarConnect> Connect(int port) {
  auto c = std::make_unique<TZelvarConnect>();
  c->SetServerAddress("127.0.0.1");
  c->SetServerPort(port);
  c->SetNameSpace("USER");
  c->SetActive(true);
  return c;
}

class ServeProcess : public ::testing::Test {
 protected:
  void SetUp() override { FDir = TempDir("proc"); }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(FDir, ec);
  }
  std::string FDir;
};

}  // namespace

TEST_F(ServeProcess, SignsOnWithAnAccountAndStopsCleanlyOnSigterm) {
  std::string pwFile = FDir + "-pw";
  std::ofstream(pwFile) << "s3cret-pass\n";
  Process init = Spawn({"user", "add", "alice", "--data", FDir, "--password-file", pwFile});
  EXPECT_EQ(ReadAll(init.Out), "user alice added\n");
  EXPECT_EQ(WaitExit(init.Pid), 0);
  std::filesystem::remove(pwFile);

  Server s = StartServe(FDir, {"--redirect"});
  {
    auto c = Connect(s.Port);
    ASSERT_TRUE(c->Active());
    EXPECT_TRUE(c->ActiveSession());  // logged on at the job port
    c->Execute("zn \"USER\"");
    EXPECT_FALSE(orvane::connection::DatabaseSignOnWith(*c, "alice", "wrong"));
    ASSERT_TRUE(orvane::connection::DatabaseSignOnWith(*c, "alice", "s3cret-pass"));
    c->Execute("s ^Stop=42");
    // A request that would run for ever is interrupted by the stop, sent once it runs.
    auto watcher = Connect(s.Port);
    watcher->Execute("zn \"USER\"");
    ASSERT_TRUE(orvane::connection::DatabaseSignOnWith(*watcher, "alice", "s3cret-pass"));
    watcher->Execute("k ^Running");
    std::thread stopper([&] {
      orvane::testing::WaitFor([&] { return watcher->Read("$g(^Running)") == "1"; });
      kill(s.Proc.Pid, SIGTERM);
    });
    EXPECT_EQ(c->Execute("s ^Running=1 f  h 1").rfind("<INTERRUPT>", 0), 0u);
    stopper.join();
  }
  EXPECT_EQ(WaitExit(s.Proc.Pid), 0);
  Server again = StartServe(FDir, {"--no-auth"});
  auto c = Connect(again.Port);
  EXPECT_EQ(c->Read("^Stop"), "42");
  kill(again.Proc.Pid, SIGINT);
  EXPECT_EQ(WaitExit(again.Proc.Pid), 0);
}

TEST_F(ServeProcess, KillNineKeepsEveryAcknowledgedSet) {
  Server s = StartServe(FDir, {"--no-auth"});
  constexpr int kWriters = 4;
  std::atomic<bool> stop{false};
  std::vector<std::atomic<int>> acknowledged(kWriters);
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w) {
    writers.emplace_back([&, w] {
      try {
        auto c = Connect(s.Port);
        for (int i = 1; !stop.load(); ++i) {
          std::string reply = c->Write("^K(" + std::to_string(w) + "," + std::to_string(i) + ")",
                                       "v" + std::to_string(i));
          if (!c->Active() || !reply.empty()) break;  // lost: not acknowledged
          acknowledged[static_cast<std::size_t>(w)] = i;
        }
      } catch (const std::exception&) {
      }
    });
  }
  // Kill while every writer is in full flow (however slow the machine is today).
  auto until = std::chrono::steady_clock::now() + 10s;
  auto flowing = [&] {
    for (auto& a : acknowledged)
      if (a.load() < 20) return false;
    return true;
  };
  while (!flowing() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(5ms);
  kill(s.Proc.Pid, SIGKILL);
  WaitExit(s.Proc.Pid);
  stop = true;
  for (auto& t : writers) t.join();

  Server again = StartServe(FDir, {"--no-auth"});
  auto c = Connect(again.Port);
  for (int w = 0; w < kWriters; ++w) {
    int n = acknowledged[static_cast<std::size_t>(w)].load();
    EXPECT_GT(n, 0) << "writer " << w;
    // Every acknowledged node is there, with its value.
    std::string prefix = "^K(" + std::to_string(w) + ",";
    c->Write("x", "");
    EXPECT_EQ(c->Read("$g(" + prefix + std::to_string(n) + "))"), "v" + std::to_string(n)) << w;
    EXPECT_EQ(c->Read("$g(" + prefix + "1))"), "v1") << w;
    c->Execute("s bad=0 f i=1:1:" + std::to_string(n) + " s:$g(" + prefix + "i))'=(\"v\"_i) bad=bad+1");
    EXPECT_EQ(c->Read("bad"), "0") << w;
  }
  kill(again.Proc.Pid, SIGTERM);
  EXPECT_EQ(WaitExit(again.Proc.Pid), 0);
}

struct Reported {
  int Seen = 0;            // the highest number the reading job reported
  bool Backwards = false;  // a report went below an earlier one
};

// One job runs code in a request that never replies; another reads expr (a number) again and
// again until it has reported past 1000 for a while. Then the server gets kill -9.
Reported ReportUntilKillNine(const std::string& dir, const std::string& code, const std::string& expr) {
  Server s = StartServe(dir, {"--no-auth"});
  std::thread writer([&] {
    try {
      auto c = Connect(s.Port);
      c->Execute(code);
    } catch (const std::exception&) {
    }
  });
  auto reader = Connect(s.Port);
  Reported r;
  auto until = std::chrono::steady_clock::now() + 20s;
  int reports = 0;
  while (std::chrono::steady_clock::now() < until && reports < 50) {
    const int n = std::atoi(reader->Read(expr).c_str());
    r.Backwards |= n < r.Seen;
    r.Seen = std::max(r.Seen, n);
    if (r.Seen > 1000) ++reports;  // in full flow: keep reporting a while
  }
  kill(s.Proc.Pid, SIGKILL);
  WaitExit(s.Proc.Pid);
  writer.join();
  return r;
}

TEST_F(ServeProcess, KillNineKeepsEverySetAnotherJobReported) {
  // One job writes ^L(1), ^L(2), ... in a request that never replies; another reports how far
  // it got. Whatever that report said must be there after kill -9.
  const auto [seen, backwards] = ReportUntilKillNine(FDir, "f i=1:1 s ^L(i)=i", "$o(^L(\"\"),-1)");
  EXPECT_FALSE(backwards) << "a job saw fewer of the other's writes than before";
  ASSERT_GT(seen, 1000) << "the writing job did not get going";

  Server again = StartServe(FDir, {"--no-auth"});
  auto c = Connect(again.Port);
  EXPECT_EQ(c->Read("$g(^L(" + std::to_string(seen) + "))"), std::to_string(seen));
  c->Execute("s bad=0 f i=1:1:" + std::to_string(seen) + " s:$g(^L(i))'=i bad=bad+1");
  EXPECT_EQ(c->Read("bad"), "0");
  kill(again.Proc.Pid, SIGTERM);
  EXPECT_EQ(WaitExit(again.Proc.Pid), 0);
}

TEST_F(ServeProcess, KillNineKeepsEveryKillAnotherJobReported) {
  // One job sets ^M(i) with two children and kills ^M(i-1), in a request that never replies;
  // another reports the first node left. No node before it may come back after kill -9.
  const auto [seen, backwards] =
      ReportUntilKillNine(FDir, "f i=1:1 s ^M(i,1)=i,^M(i,2)=i,^M(i)=i k:i>1 ^M(i-1)", "$o(^M(\"\"))");
  EXPECT_FALSE(backwards) << "a job saw a killed node again";
  ASSERT_GT(seen, 1000) << "the writing job did not get going";

  Server again = StartServe(FDir, {"--no-auth"});
  auto c = Connect(again.Port);
  const int first = std::atoi(c->Read("$o(^M(\"\"))").c_str());
  EXPECT_GE(first, seen) << "a kill another job reported was undone";
  // What is left is whole, but for the newest node.
  EXPECT_EQ(c->Read("$d(^M(" + std::to_string(first) + "))"), "11");
  EXPECT_EQ(c->Read("$g(^M(" + std::to_string(first) + ",2))"), std::to_string(first));
  kill(again.Proc.Pid, SIGTERM);
  EXPECT_EQ(WaitExit(again.Proc.Pid), 0);
}

TEST_F(ServeProcess, ConsoleRunsAJobOnTheCallersTerminal) {
  // Without a server: a clear failure.
  Process none = Spawn({"console", "--data", FDir, "-x", "w 1"});
  EXPECT_EQ(WaitExit(none.Pid), 2);

  Server s = StartServe(FDir, {"--no-auth"});
  Process p = Spawn({"console", "--data", FDir, "-nspace", "SAMPLES", "-x", "r x w $znspace,\":\",x*2,!"});
  std::string input = "21\n";
  ASSERT_EQ(write(p.In, input.data(), input.size()), static_cast<ssize_t>(input.size()));
  EXPECT_EQ(ReadAll(p.Out), "SAMPLES:42\n");
  EXPECT_EQ(WaitExit(p.Pid), 0);

  Process fails = Spawn({"console", "--data", FDir, "-x", "w \"before\" s x=1/0", "-x", "w \"never\""});
  EXPECT_EQ(ReadAll(fails.Out), "before");
  EXPECT_EQ(WaitExit(fails.Pid), 1);

  Process halts = Spawn({"console", "--data", FDir, "-x", "w \"a\" h", "-x", "w \"b\""});
  EXPECT_EQ(ReadAll(halts.Out), "a");
  EXPECT_EQ(WaitExit(halts.Pid), 0);

  // Ctrl-C interrupts the job.
  Process loops = Spawn({"console", "--data", FDir, "-x", "w \"looping\",! f  h 1"});
  EXPECT_EQ(ReadLine(loops.Out), "looping");  // the job runs: Ctrl-C now reaches it
  kill(loops.Pid, SIGINT);
  EXPECT_EQ(WaitExit(loops.Pid), 1);

  kill(s.Proc.Pid, SIGTERM);
  EXPECT_EQ(WaitExit(s.Proc.Pid), 0);
}

TEST_F(ServeProcess, AccountAndNamespaceVerbs) {
  std::string pwFile = FDir + "-pw";
  std::ofstream(pwFile) << "pw-from-file\n";
  std::string emptyFile = FDir + "-empty";
  std::ofstream(emptyFile) << "\n";
  struct Case {
    std::vector<std::string> Args;
    std::string Out;
    int Status;
  };
  const std::vector<Case> cases = {
      {{"user", "add", "bob", "--password-file", pwFile}, "user bob added\n", 0},
      {{"user", "add", "bob", "--password-file", pwFile}, "user bob has a new password\n", 0},
      {{"user", "add", "amy", "--password-file", emptyFile}, "", 2},
      {{"user", "add", "bad\tname", "--password-file", pwFile}, "", 2},
      {{"user", "add", "--password-file", pwFile}, "", 2},
      {{"user", "list"}, "bob\n", 0},
      {{"user", "remove", "nobody"}, "", 1},
      {{"user", "remove", "bob"}, "user bob removed\n", 0},
      {{"user", "frobnicate"}, "", 2},
      {{"namespace", "add", "Extra1"}, "namespace EXTRA1 added\n", 0},
      {{"namespace", "add", "EXTRA1"}, "namespace EXTRA1 exists already\n", 0},
      {{"namespace", "add", "bad-name"}, "", 2},
      {{"namespace", "list"}, "%SYS\nEXTRA1\nSAMPLES\nUSER\n", 0},
      {{"serve", "--port", "notanumber"}, "", 2},
      {{"serve", "--bogus"}, "", 2},
  };
  for (const auto& k : cases) {
    std::vector<std::string> args = k.Args;
    args.insert(args.begin() + 1, {"--data", FDir});
    Process p = Spawn(args);
    EXPECT_EQ(ReadAll(p.Out), k.Out) << k.Args[0] << " " << k.Args[1];
    EXPECT_EQ(WaitExit(p.Pid), k.Status) << k.Args[0] << " " << k.Args[1];
  }
  // The password may also come from ORVANE_PASSWORD, never from the command line.
  setenv("ORVANE_PASSWORD", "from-env", 1);
  Process env = Spawn({"user", "add", "carol", "--data", FDir});
  unsetenv("ORVANE_PASSWORD");
  EXPECT_EQ(ReadAll(env.Out), "user carol added\n");
  EXPECT_EQ(WaitExit(env.Pid), 0);
  Server s = StartServe(FDir);
  auto c = Connect(s.Port);
  c->Execute("zn \"EXTRA1\"");
  EXPECT_TRUE(orvane::connection::DatabaseSignOnWith(*c, "carol", "from-env"));
  EXPECT_EQ(c->Read("$znspace"), "EXTRA1");
  kill(s.Proc.Pid, SIGTERM);
  EXPECT_EQ(WaitExit(s.Proc.Pid), 0);
  std::filesystem::remove(pwFile);
  std::filesystem::remove(emptyFile);
}
