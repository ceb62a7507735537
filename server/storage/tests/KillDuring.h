#pragma once
// Crash tests: a child process writes and acknowledges each write on a pipe; the parent kills
// it with SIGKILL a while after its first acknowledgement and collects everything it
// acknowledged before dying.
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

namespace zelvar::storage::testing {

struct KilledChild {
  std::string Acks;      // every acknowledgement the child wrote
  bool Killed = false;   // false: the child ended by itself (or never started)
  int Status = 0;        // its wait status
};

// Forks, runs child(ackFd) in the child (which must never return), and kills the child
// `after` past its first acknowledgement. The pipe is drained all along, so the child never
// blocks on a full pipe and the kill lands while it writes.
template <class Child>
KilledChild RunAndKill(Child child, std::chrono::milliseconds after) {
  KilledChild result;
  int fds[2];
  if (::pipe(fds) != 0) return result;
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    return result;
  }
  if (pid == 0) {
    ::close(fds[0]);
    child(fds[1]);
    ::_exit(4);
  }
  ::close(fds[1]);
  using Clock = std::chrono::steady_clock;
  char buf[65536];
  auto until = Clock::time_point::max();
  for (;;) {
    const auto now = Clock::now();
    if (now >= until) break;
    pollfd p{fds[0], POLLIN, 0};
    const int wait = until == Clock::time_point::max()
                         ? 5000
                         : static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(until - now).count()) + 1;
    if (::poll(&p, 1, wait) <= 0) break;
    const ssize_t n = ::read(fds[0], buf, sizeof buf);
    if (n <= 0) break;
    result.Acks.append(buf, static_cast<std::size_t>(n));
    if (until == Clock::time_point::max()) until = Clock::now() + after;
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, &result.Status, 0);
  result.Killed = WIFSIGNALED(result.Status);
  // Whatever it acknowledged before dying is still in the pipe.
  ssize_t n;
  while ((n = ::read(fds[0], buf, sizeof buf)) > 0) result.Acks.append(buf, static_cast<std::size_t>(n));
  ::close(fds[0]);
  return result;
}

// The greatest n of the "V n" acknowledgements in text; 0 when there is none.
inline int LastVersion(const std::string& text) {
  int last = 0, v = 0;
  for (std::size_t at = 0; (at = text.find('V', at)) != std::string::npos; ++at)
    if (std::sscanf(text.c_str() + at, "V %d", &v) == 1 && v > last) last = v;
  return last;
}

}  // namespace zelvar::storage::testing
