/*
 * RunProgram starts the program with posix_spawn in a new session. Its stdout and stderr go to two
 * pipes and its stdin to /dev/null. The function then polls both pipes until each reaches end of
 * file or the limit passes, and kills the program if it is still running. In either case, waitpid
 * collects the exit status, or 128 plus the signal number.
 */
#include "testing/RunProgram.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace orvane::testing {

TProgramRun RunProgram(const std::string& Program, const std::vector<std::string>& Arguments,
                       const std::vector<std::string>& Environment, std::chrono::milliseconds Limit) {
  TProgramRun Result;
  std::vector<std::string> Argv = {Program};
  Argv.insert(Argv.end(), Arguments.begin(), Arguments.end());
  // The copies give the non-const char pointers that posix_spawn takes. They must stay alive until
  // posix_spawn returns.
  std::vector<std::string> Env = Environment;
  std::vector<char*> ArgvPointers, EnvPointers;
  for (auto& A : Argv) ArgvPointers.push_back(A.data());
  ArgvPointers.push_back(nullptr);
  for (auto& E : Env) EnvPointers.push_back(E.data());
  EnvPointers.push_back(nullptr);

  int OutPipe[2], ErrPipe[2];
  // O_CLOEXEC keeps the pipe ends out of the child. The dup2 onto 1 and 2 clears close-on-exec
  // only on those two descriptors.
  if (::pipe2(OutPipe, O_CLOEXEC) != 0) {
    Result.Error = "cannot make a pipe";
    return Result;
  }
  if (::pipe2(ErrPipe, O_CLOEXEC) != 0) {
    ::close(OutPipe[0]);
    ::close(OutPipe[1]);
    Result.Error = "cannot make a pipe";
    return Result;
  }
  posix_spawn_file_actions_t Actions;
  posix_spawn_file_actions_init(&Actions);
  posix_spawn_file_actions_adddup2(&Actions, OutPipe[1], 1);
  posix_spawn_file_actions_adddup2(&Actions, ErrPipe[1], 2);
  posix_spawn_file_actions_addopen(&Actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawnattr_t Attributes;
  posix_spawnattr_init(&Attributes);
  posix_spawnattr_setflags(&Attributes, POSIX_SPAWN_SETSID);
  pid_t Pid;
  const int Spawned =
      posix_spawn(&Pid, Program.c_str(), &Actions, &Attributes, ArgvPointers.data(), EnvPointers.data());
  posix_spawn_file_actions_destroy(&Actions);
  posix_spawnattr_destroy(&Attributes);
  ::close(OutPipe[1]);
  ::close(ErrPipe[1]);
  // The parent closed its write ends just above in both outcomes. Otherwise the reads below would
  // never see end of file.
  if (Spawned != 0) {
    ::close(OutPipe[0]);
    ::close(ErrPipe[0]);
    Result.Error = "cannot start " + Program;
    return Result;
  }
  const auto Deadline = std::chrono::steady_clock::now() + Limit;
  pollfd Fds[2] = {{OutPipe[0], POLLIN, 0}, {ErrPipe[0], POLLIN, 0}};
  int Open = 2;
  while (Open > 0 && std::chrono::steady_clock::now() < Deadline) {
    // Polling in 200 ms slices rechecks the deadline even when nothing arrives. A poll error and a
    // poll time-out both just loop.
    if (::poll(Fds, 2, 200) <= 0) continue;
    for (int I = 0; I < 2; ++I) {
      // POLLHUP counts too, so a pipe whose writer closed is read, returns 0 and is counted as
      // closed.
      if (Fds[I].fd < 0 || !(Fds[I].revents & (POLLIN | POLLHUP))) continue;
      char Buffer[65536];
      const ssize_t N = ::read(Fds[I].fd, Buffer, sizeof Buffer);
      if (N <= 0) {
        ::close(Fds[I].fd);
        Fds[I].fd = -1;
        --Open;
      } else {
        (I == 0 ? Result.Out : Result.Err).append(Buffer, static_cast<std::size_t>(N));
      }
    }
  }
  // Open > 0 means the deadline passed while a pipe was still open.
  if (Open > 0) {
    ::kill(Pid, SIGKILL);
    Result.Error = Program + " did not finish";
    for (auto& P : Fds)
      if (P.fd >= 0) ::close(P.fd);
  }
  int Status = 0;
  ::waitpid(Pid, &Status, 0);
  // For example, a program killed with SIGKILL (signal 9) reports an exit of 137.
  Result.Exit = WIFEXITED(Status) ? WEXITSTATUS(Status) : 128 + WTERMSIG(Status);
  return Result;
}

}  // namespace orvane::testing
