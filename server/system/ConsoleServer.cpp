#include "server/system/ConsoleServer.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "server/system/ServerEnvironment.h"
#include "server/net/ServerLog.h"
#include "server/engine/FdDevice.h"
#include "server/engine/Job.h"
#include "server/storage/Database.h"

namespace zelvar::system {

namespace {

constexpr std::uint32_t kMaxRequest = 1 << 20;

bool ReadExact(int fd, char* buf, std::size_t n, std::vector<int>* fds) {
  std::size_t got = 0;
  while (got < n) {
    iovec iov{buf + got, n - got};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * 4)];
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    if (fds) {
      msg.msg_control = control;
      msg.msg_controllen = sizeof control;
    }
    ssize_t r = recvmsg(fd, &msg, MSG_CMSG_CLOEXEC);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    if (fds) {
      for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
        if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS) {
          std::size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
          for (std::size_t i = 0; i < count; ++i) {
            int f;
            std::memcpy(&f, CMSG_DATA(c) + i * sizeof(int), sizeof(int));
            fds->push_back(f);
          }
        }
      }
    }
    got += static_cast<std::size_t>(r);
  }
  return true;
}

void SendAll(int fd, const std::string& s) {
  storage::CommitPending();  // the console's end may follow the job's last writes
  std::size_t off = 0;
  while (off < s.size()) {
    ssize_t n = send(fd, s.data() + off, s.size() - off, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    off += static_cast<std::size_t>(n);
  }
}

}  // namespace

struct ConsoleServer::Client {
  int Fd = -1;
  std::thread Thread;
  std::atomic<bool> Done{false};
  std::mutex JobMutex;
  engine::Job* Running = nullptr;
};

std::string ConsoleServer::DefaultSocketPath(const std::string& dataDir) {
  return dataDir + "/console.sock";
}

ConsoleServer::ConsoleServer(ServerEnvironment& env, std::string socketPath)
    : FEnv(env), FPath(std::move(socketPath)) {}

ConsoleServer::~ConsoleServer() { Stop(); }

void ConsoleServer::Start() {
  sockaddr_un addr{};
  if (FPath.size() >= sizeof addr.sun_path) throw std::runtime_error("console socket path too long: " + FPath);
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, FPath.c_str(), FPath.size() + 1);
  // A socket file left by a server that died is replaced; one that answers belongs to a
  // live server, which keeps it.
  int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (probe >= 0 && connect(probe, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
    close(probe);
    throw std::runtime_error("another server is serving this data directory (" + FPath + ")");
  }
  if (probe >= 0) close(probe);
  unlink(FPath.c_str());
  FListen = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (FListen < 0) throw std::runtime_error("cannot create the console socket");
  mode_t old = umask(0077);
  int rc = bind(FListen, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  umask(old);
  if (rc != 0 || listen(FListen, 16) != 0) {
    int err = errno;
    close(FListen);
    FListen = -1;
    throw std::runtime_error("cannot listen on " + FPath + ": " + std::strerror(err));
  }
  chmod(FPath.c_str(), 0600);
  if (pipe2(FWake, O_CLOEXEC | O_NONBLOCK) != 0) throw std::runtime_error("cannot create wake pipe");
  FAccept = std::thread([this] { AcceptLoop(); });
}

void ConsoleServer::Stop() {
  if (FListen < 0 || FStopping.exchange(true)) return;
  char one = 1;
  (void)!write(FWake[1], &one, 1);
  if (FAccept.joinable()) FAccept.join();
  std::list<std::unique_ptr<Client>> clients;
  {
    std::lock_guard lock(FMutex);
    clients.swap(FClients);
  }
  for (auto& c : clients) {
    std::lock_guard lock(c->JobMutex);
    if (c->Running) c->Running->Terminate();
    shutdown(c->Fd, SHUT_RDWR);
  }
  for (auto& c : clients) {
    if (c->Thread.joinable()) c->Thread.join();
    close(c->Fd);
  }
  close(FListen);
  close(FWake[0]);
  close(FWake[1]);
  unlink(FPath.c_str());
  FListen = -1;
}

void ConsoleServer::AcceptLoop() {
  while (!FStopping.load()) {
    pollfd fds[2] = {{FWake[0], POLLIN, 0}, {FListen, POLLIN, 0}};
    if (poll(fds, 2, 500) < 0 && errno != EINTR) break;
    if (FStopping.load()) break;
    {
      std::lock_guard lock(FMutex);
      for (auto it = FClients.begin(); it != FClients.end();) {
        if ((*it)->Done.load()) {
          (*it)->Thread.join();
          close((*it)->Fd);
          it = FClients.erase(it);
        } else {
          ++it;
        }
      }
    }
    if (!(fds[1].revents & POLLIN)) continue;
    int fd = accept4(FListen, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    ucred cred{};
    socklen_t len = sizeof cred;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != geteuid()) {
      net::Log(net::LogLevel::Warning, "console connection from another user refused");
      close(fd);
      continue;
    }
    auto client = std::make_unique<Client>();
    client->Fd = fd;
    Client* raw = client.get();
    std::lock_guard lock(FMutex);
    FClients.push_back(std::move(client));
    raw->Thread = std::thread([this, raw] {
      Serve(*raw);
      raw->Done = true;
    });
  }
}

void ConsoleServer::Serve(Client& client) {
  std::vector<int> fds;
  auto closeFds = [&] {
    for (int f : fds) close(f);
  };
  char head[4];
  if (!ReadExact(client.Fd, head, 4, &fds)) {
    closeFds();
    return;
  }
  std::uint32_t length = static_cast<unsigned char>(head[0]) |
                         (static_cast<std::uint32_t>(static_cast<unsigned char>(head[1])) << 8) |
                         (static_cast<std::uint32_t>(static_cast<unsigned char>(head[2])) << 16) |
                         (static_cast<std::uint32_t>(static_cast<unsigned char>(head[3])) << 24);
  std::string body(length <= kMaxRequest ? length : 0, '\0');
  if (length > kMaxRequest || !ReadExact(client.Fd, body.data(), body.size(), &fds) || fds.size() != 2) {
    SendAll(client.Fd, "EXIT 2\nmalformed console request\n");
    closeFds();
    return;
  }
  std::vector<std::string> fields;
  std::size_t start = 0;
  while (start <= body.size()) {
    auto nul = body.find('\0', start);
    if (nul == std::string::npos) nul = body.size();
    fields.push_back(body.substr(start, nul - start));
    start = nul + 1;
  }
  if (fields.size() < 3 || fields[0] != "ZLVC1") {
    SendAll(client.Fd, "EXIT 2\nmalformed console request\n");
    closeFds();
    return;
  }
  const std::string& ns = fields[1];
  if (!FEnv.Db().HasNamespace(ns)) {
    SendAll(client.Fd, "EXIT 2\nno namespace " + ns + "\n");
    closeFds();
    return;
  }
  int status = 0;
  std::string error;
  {
    engine::FdDevice terminal(fds[0], fds[1], fields[2].empty() ? "|CONSOLE|" : fields[2]);
    engine::Job job(FEnv.GetMachine(), terminal, ns);
    job.SetDirectModeRoutine("%srv");
    FEnv.Debugger().JobStarted(job);
    {
      std::lock_guard lock(client.JobMutex);
      client.Running = &job;
    }
    std::atomic<bool> finished{false};
    // Ctrl-C arrives as a byte; the console going away ends the job.
    std::thread watcher([&] {
      while (!finished.load()) {
        pollfd p{client.Fd, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        char b;
        ssize_t n = recv(client.Fd, &b, 1, 0);
        if (n == 1 && b == 'I') {
          job.Interrupt();
        } else if (n <= 0) {
          job.Terminate();
          break;
        }
      }
    });
    net::Log(net::LogLevel::Info, "console job " + std::to_string(job.Number()) + " in " + ns);
    for (std::size_t i = 3; i < fields.size(); ++i) {
      engine::RunResult r = job.Execute(fields[i]);
      terminal.Flush();
      if (r.Halted) break;
      if (!r.Ok) {
        status = 1;
        error = r.Error;
        break;
      }
    }
    terminal.Flush();
    finished = true;
    watcher.join();
    FEnv.Debugger().JobEnded(job);
    std::lock_guard lock(client.JobMutex);
    client.Running = nullptr;
  }
  closeFds();
  SendAll(client.Fd, "EXIT " + std::to_string(status) + "\n" + error + (error.empty() ? "" : "\n"));
}

}  // namespace zelvar::system
