#include "global_editor/tests/ZelvarProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

namespace orvane::global_editor::testing {

namespace {

pid_t Spawn(const std::vector<std::string>& Argv, int StdoutFd) {
  const pid_t Pid = ::fork();
  if (Pid != 0) return Pid;
  if (StdoutFd >= 0) ::dup2(StdoutFd, STDOUT_FILENO);
  const int Null = ::open("/dev/null", O_RDWR);
  if (Null >= 0) {
    ::dup2(Null, STDIN_FILENO);
    if (StdoutFd < 0) ::dup2(Null, STDOUT_FILENO);
    // The server's log only when asked for, so test output stays readable.
    if (!std::getenv("ZELVAR_TEST_LOG")) ::dup2(Null, STDERR_FILENO);
  }
  std::vector<char*> Args;
  for (const auto& A : Argv) Args.push_back(const_cast<char*>(A.c_str()));
  Args.push_back(nullptr);
  ::execv(Args[0], Args.data());
  ::_exit(127);
}

}  // namespace

TZelvarProcess::TZelvarProcess(const std::string& Program) : FProgram(Program) {
  char Template[] = "/tmp/zelvar-ge-XXXXXX";
  if (!::mkdtemp(Template)) {
    FError = "cannot make a temporary directory";
    return;
  }
  FDataDir = Template;
  const std::string PasswordFile = FDataDir + "/password";
  std::ofstream(PasswordFile) << Password << "\n";
  if (Run({"init"}) != 0 || Run({"user", "add", UserName, "--password-file", PasswordFile}) != 0) {
    FError = "zelvar init or user add failed";
    return;
  }
  int Pipe[2];
  if (::pipe(Pipe) != 0) {
    FError = "pipe failed";
    return;
  }
  FServer = Spawn({FProgram, "serve", "--address", "127.0.0.1", "--port", "0", "--data", FDataDir}, Pipe[1]);
  ::close(Pipe[1]);
  // "zelvar: listening on 127.0.0.1:PORT ..." within ten seconds.
  std::string Line;
  const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (Line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < Deadline) {
    pollfd P{Pipe[0], POLLIN, 0};
    if (::poll(&P, 1, 100) <= 0) continue;
    char Buffer[256];
    const ssize_t N = ::read(Pipe[0], Buffer, sizeof Buffer);
    if (N <= 0) break;
    Line.append(Buffer, static_cast<std::size_t>(N));
  }
  ::close(Pipe[0]);
  const std::size_t Colon = Line.find("127.0.0.1:");
  if (Colon != std::string::npos) FPort = std::atoi(Line.c_str() + Colon + 10);
  if (FPort == 0) FError = "zelvar serve did not start: " + Line;
}

TZelvarProcess::~TZelvarProcess() {
  if (FServer > 0) {
    ::kill(FServer, SIGTERM);
    int Status = 0;
    for (int I = 0; I < 100 && ::waitpid(FServer, &Status, WNOHANG) == 0; ++I) ::usleep(50000);
    if (::waitpid(FServer, &Status, WNOHANG) == 0) {
      ::kill(FServer, SIGKILL);
      ::waitpid(FServer, &Status, 0);
    }
  }
  if (!FDataDir.empty()) {
    std::error_code Ignored;
    std::filesystem::remove_all(FDataDir, Ignored);
  }
}

int TZelvarProcess::Run(const std::vector<std::string>& Arguments) const {
  std::vector<std::string> Argv = {FProgram};
  Argv.insert(Argv.end(), Arguments.begin(), Arguments.end());
  Argv.push_back("--data");
  Argv.push_back(FDataDir);
  const pid_t Pid = Spawn(Argv, -1);
  int Status = 0;
  if (Pid < 0 || ::waitpid(Pid, &Status, 0) != Pid) return -1;
  return WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
}

}  // namespace orvane::global_editor::testing
