/*
 * Drives the zelvar program as child processes. The constructor makes a temporary directory, runs
 * `user add` to its end when a user is given, calls Prepare, then starts `serve` and parses the
 * port from the first line serve prints. Spawn puts standard output on a pipe and error output in
 * a log file, and ReadLine and Wait poll against deadlines so that a hung child cannot hang a
 * test. A failure is recorded in FError, with the log's tail, and leaves the port at 0. Stop and
 * the destructor signal the server, reap it and remove the directory.
 */
#include "testing/TZelvarProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <thread>
#include <vector>

// posix_spawn is given this process's environment, so each child inherits it.
extern char** environ;

namespace orvane::testing {

namespace {

// Starts Bin with Args, its standard output on a pipe (returned in Out), its error output
// appended to Log (so a failure can show it) unless ZELVAR_TEST_LOG asks for it on the terminal
// and Keep does not.
pid_t Spawn(const std::string& Bin, std::vector<std::string> Args, int& Out, const std::string& Log,
            bool Keep = false) {
  int Pipe[2];
  if (::pipe2(Pipe, O_CLOEXEC) != 0) return -1;
  posix_spawn_file_actions_t Actions;
  posix_spawn_file_actions_init(&Actions);
  // Pipe[1] carries O_CLOEXEC, but the copy dup2 makes on descriptor 1 does not, so only standard
  // output survives the exec.
  posix_spawn_file_actions_adddup2(&Actions, Pipe[1], 1);
  posix_spawn_file_actions_addopen(&Actions, 0, "/dev/null", O_RDONLY, 0);
  // With ZELVAR_TEST_LOG set and Keep false, the child shares this process's standard error.
  if (Keep || !::getenv("ZELVAR_TEST_LOG"))
    posix_spawn_file_actions_addopen(&Actions, 2, Log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  Args.insert(Args.begin(), Bin);
  std::vector<char*> Argv;
  for (std::string& A : Args) Argv.push_back(A.data());
  Argv.push_back(nullptr);
  pid_t Pid = -1;
  if (posix_spawn(&Pid, Bin.c_str(), &Actions, nullptr, Argv.data(), environ) != 0) Pid = -1;
  posix_spawn_file_actions_destroy(&Actions);
  ::close(Pipe[1]);
  Out = Pipe[0];
  return Pid;
}

// Reads one byte at a time, so nothing after the newline is consumed. It returns the line without
// its newline, or what it has by end of stream, an error or the deadline.
std::string ReadLine(int Fd, std::chrono::milliseconds Limit) {
  std::string Line;
  const auto Until = std::chrono::steady_clock::now() + Limit;
  while (std::chrono::steady_clock::now() < Until) {
    pollfd P{Fd, POLLIN, 0};
    if (::poll(&P, 1, 100) <= 0) continue;
    char C;
    if (::read(Fd, &C, 1) != 1 || C == '\n') break;
    Line.push_back(C);
  }
  return Line;
}

// The exit status, 128 + the signal that ended it, or -1 when it had to be killed at the limit.
int Wait(pid_t Pid, std::chrono::milliseconds Limit) {
  const auto Until = std::chrono::steady_clock::now() + Limit;
  while (std::chrono::steady_clock::now() < Until) {
    int Status = 0;
    // Polls every 10 ms without blocking; a child ended by SIGTERM (15), for example, gives 143.
    if (::waitpid(Pid, &Status, WNOHANG) == Pid)
      return WIFEXITED(Status) ? WEXITSTATUS(Status) : WIFSIGNALED(Status) ? 128 + WTERMSIG(Status) : -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::kill(Pid, SIGKILL);
  ::waitpid(Pid, nullptr, 0);
  return -1;
}

std::string ReadAll(const std::string& Path) {
  std::ifstream In(Path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
}

// The last lines of the log, for an error message.
std::string Tail(const std::string& Log) {
  std::string Text = ReadAll(Log);
  // Only the last 2000 bytes are kept.
  if (Text.size() > 2000) Text.erase(0, Text.size() - 2000);
  return Text.empty() ? std::string() : "\n--- zelvar said:\n" + Text;
}

}  // namespace

TZelvarProcess::TZelvarProcess(const std::string& ZelvarBin, const std::string& User, const std::string& Password)
    : TZelvarProcess(ZelvarBin, User, Password, nullptr) {}

TZelvarProcess::TZelvarProcess(const std::string& ZelvarBin, const std::string& User, const std::string& Password,
                               const std::function<bool(const std::string& DataDirectory)>& Prepare,
                               const std::vector<std::string>& ServeArguments)
    : FBin(ZelvarBin), FUser(User), FPassword(Password) {
  // The data directory, both logs and the password file all sit under this one directory, which
  // the destructor removes.
  char Template[] = "/tmp/orvane-zelvar-XXXXXX";
  if (!::mkdtemp(Template)) {
    FError = "no temporary directory";
    return;
  }
  FData = std::string(Template) + "/data";
  FLog = std::string(Template) + "/log";
  FServeLog = std::string(Template) + "/serve.log";
  int Out = -1;
  // An empty User skips creating an account. The password reaches user add through a file of mode
  // 0600, which is removed once user add succeeds.
  if (!User.empty()) {
    const std::string PasswordFile = std::string(Template) + "/password";
    {
      // The temporary stream is flushed and closed at the end of this statement, before user add
      // reads the file.
      std::ofstream(PasswordFile) << Password << "\n";
      ::chmod(PasswordFile.c_str(), 0600);
    }
    const pid_t Add =
        Spawn(ZelvarBin, {"user", "add", User, "--data", FData, "--password-file", PasswordFile}, Out, FLog);
    // user add must exit with status 0 within 30 seconds.
    if (Add < 0 || Wait(Add, std::chrono::seconds(30)) != 0) {
      FError = "zelvar user add failed (" + ZelvarBin + ")" + Tail(FLog);
      if (Out >= 0) ::close(Out);
      return;
    }
    ::close(Out);
    std::filesystem::remove(PasswordFile);
  }
  if (Prepare && !Prepare(FData)) {
    FError = "the data directory could not be prepared";
    return;
  }
  // Port 0 asks serve for an ephemeral port, which is then read back from its first line.
  std::vector<std::string> Serve = {"serve", "--data", FData, "--port", "0"};
  Serve.insert(Serve.end(), ServeArguments.begin(), ServeArguments.end());
  // Its error output is kept apart, for ErrorOutput.
  FPid = Spawn(ZelvarBin, Serve, Out, FServeLog, true);
  if (FPid < 0) {
    FError = "zelvar serve did not start (" + ZelvarBin + ")";
    return;
  }
  FFirstLine = ReadLine(Out, std::chrono::seconds(30));
  ::close(Out);
  std::smatch M;
  if (std::regex_search(FFirstLine, M, std::regex("listening on [0-9.]+:([0-9]+)")))
    FPort = std::stoi(M[1]);
  else
    FError = "zelvar serve did not report its port; its first line: " + FFirstLine + Tail(FServeLog);
}

std::string TZelvarProcess::ErrorOutput() const { return FServeLog.empty() ? std::string() : ReadAll(FServeLog); }

int TZelvarProcess::Stop() {
  // A second call returns -1, since FPid is reset after the first.
  if (FPid <= 0) return -1;
  ::kill(FPid, SIGTERM);
  const int Status = Wait(FPid, std::chrono::seconds(10));
  FPid = -1;
  return Status;
}

int TZelvarProcess::Run(const std::vector<std::string>& Arguments) const {
  // Without a data directory, where mkdtemp failed, nothing runs.
  if (FData.empty()) return -1;
  std::vector<std::string> Args = Arguments;
  Args.push_back("--data");
  Args.push_back(FData);
  int Out = -1;
  const pid_t Pid = Spawn(FBin, Args, Out, FLog);
  // Read its output to the end so that a chatty verb never blocks on a full pipe.
  const auto Until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (Pid >= 0 && std::chrono::steady_clock::now() < Until) {
    pollfd P{Out, POLLIN, 0};
    if (::poll(&P, 1, 100) <= 0) continue;
    char Buffer[4096];
    // The output is thrown away; the loop ends at end of stream, error, or the 60-second deadline.
    if (::read(Out, Buffer, sizeof Buffer) <= 0) break;
  }
  if (Out >= 0) ::close(Out);
  // The child then gets 10 more seconds to exit.
  return Pid < 0 ? -1 : Wait(Pid, std::chrono::seconds(10));
}

TZelvarProcess::~TZelvarProcess() {
  Stop();
  // With ZELVAR_TEST_LOG set, the serve log goes to standard error before the directory is
  // removed.
  if (::getenv("ZELVAR_TEST_LOG") && !FServeLog.empty()) std::fputs(ErrorOutput().c_str(), stderr);
  if (!FData.empty()) {
    std::error_code Ignored;
    // The parent of FData is the temporary directory, so the logs are removed with it.
    std::filesystem::remove_all(std::filesystem::path(FData).parent_path(), Ignored);
  }
}

}  // namespace orvane::testing
