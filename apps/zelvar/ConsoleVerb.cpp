// zelvar console: runs M command lines in a new job of the running server, with this
// terminal as the job's principal device (output and READ). The terminal's descriptors go
// to the server over its console socket in the data directory; Ctrl-C interrupts the job.
// The exit status is the job's: 0 done or halted, 1 an uncaught M error, 2 no server.
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "server/system/ConsoleServer.h"
#include "apps/zelvar/DataDir.h"
#include "apps/zelvar/Verbs.h"

namespace zelvar::app {

namespace {

volatile sig_atomic_t gSocket = -1;

void OnInterrupt(int) {
  if (gSocket >= 0) {
    char i = 'I';
    (void)!send(gSocket, &i, 1, MSG_NOSIGNAL);
  }
}

}  // namespace

int ConsoleMain(const CommandLine& c) {
  if (!CommandsOnly(c, "console")) return 2;
  std::string dir = DataDirOf(c);
  std::string path = system::ConsoleServer::DefaultSocketPath(dir);
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (fd < 0 || path.size() >= sizeof addr.sun_path) {
    std::fprintf(stderr, "zelvar console: cannot reach the server at %s\n", path.c_str());
    return 2;
  }
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    std::fprintf(stderr, "zelvar console: no server is running on %s (%s)\n", dir.c_str(),
                 std::strerror(errno));
    close(fd);
    return 2;
  }
  std::string terminal = "|CONSOLE|";
  if (isatty(0))
    if (const char* n = ttyname(0)) terminal = n;
  std::string body = std::string("ZLVC1") + '\0' + c.Namespace + '\0' + terminal;
  for (const auto& x : c.Execute) body += '\0' + x;
  std::string message(4, '\0');
  for (int i = 0; i < 4; ++i) message[static_cast<std::size_t>(i)] = static_cast<char>((body.size() >> (8 * i)) & 0xff);
  message += body;

  // The job may write before this process reaches its receive loop, and a caller that
  // sees that output may press Ctrl-C at once: hold SIGINT from here until the request
  // is sent, so it interrupts the job instead of killing this process.
  sigset_t interrupt, previous;
  sigemptyset(&interrupt);
  sigaddset(&interrupt, SIGINT);
  sigprocmask(SIG_BLOCK, &interrupt, &previous);
  struct sigaction sa {};
  sa.sa_handler = OnInterrupt;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, nullptr);

  int fds[2] = {0, 1};
  iovec iov{message.data(), message.size()};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof fds)];
  msghdr msg{};
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  msg.msg_control = control;
  msg.msg_controllen = sizeof control;
  cmsghdr* cm = CMSG_FIRSTHDR(&msg);
  cm->cmsg_level = SOL_SOCKET;
  cm->cmsg_type = SCM_RIGHTS;
  cm->cmsg_len = CMSG_LEN(sizeof fds);
  std::memcpy(CMSG_DATA(cm), fds, sizeof fds);
  ssize_t sent = sendmsg(fd, &msg, MSG_NOSIGNAL);
  if (sent < 0) {
    std::fprintf(stderr, "zelvar console: cannot talk to the server (%s)\n", std::strerror(errno));
    close(fd);
    return 2;
  }
  std::size_t off = static_cast<std::size_t>(sent);
  while (off < message.size()) {
    ssize_t n = send(fd, message.data() + off, message.size() - off, MSG_NOSIGNAL);
    if (n <= 0) {
      std::fprintf(stderr, "zelvar console: the server went away\n");
      close(fd);
      return 2;
    }
    off += static_cast<std::size_t>(n);
  }
  gSocket = fd;
  sigprocmask(SIG_SETMASK, &previous, nullptr);

  std::string reply;
  char buf[4096];
  for (;;) {
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    reply.append(buf, static_cast<std::size_t>(n));
  }
  gSocket = -1;
  close(fd);
  if (reply.rfind("EXIT ", 0) != 0) {
    std::fprintf(stderr, "zelvar console: the server ended the job without a status\n");
    return 2;
  }
  auto nl = reply.find('\n');
  int status = std::atoi(reply.substr(5, nl - 5).c_str());
  std::string error = nl == std::string::npos ? "" : reply.substr(nl + 1);
  if (!error.empty()) std::fprintf(stderr, "%s", error.c_str());
  return status;
}

}  // namespace zelvar::app
