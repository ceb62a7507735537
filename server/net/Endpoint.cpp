#include "Endpoint.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <vector>

#include "ClientConnection.h"
#include "ServerLog.h"
#include "SocketUtil.h"

namespace zelvar::net {

namespace {
constexpr int kHousekeepingMs = 200;
}

Endpoint::Endpoint(EndpointSettings settings, SessionFactory& factory)
    : FSettings(std::move(settings)), FFactory(factory) {}

Endpoint::~Endpoint() { Stop(); }

void Endpoint::Start() {
  if (FStarted) return;
  if (FSettings.Tls()) {
    if (FSettings.TlsCertificate.empty() || FSettings.TlsKey.empty())
      throw std::runtime_error("TLS needs both a certificate and its key");
    FTls = std::make_unique<TlsContext>(FSettings.TlsCertificate, FSettings.TlsKey);
  }
  if (pipe2(FWakePipe, O_CLOEXEC | O_NONBLOCK) != 0)
    throw std::runtime_error("cannot create wake pipe");
  try {
    FListen = ListenTcp(FSettings.Address, FSettings.Port);
    FPort = LocalPort(FListen);
    if (FSettings.Redirect) {
      FJobListen = ListenTcp(FSettings.Address, FSettings.JobPort);
      FJobPort = LocalPort(FJobListen);
    }
  } catch (...) {
    if (FListen >= 0) close(FListen);
    close(FWakePipe[0]);
    close(FWakePipe[1]);
    FListen = -1;
    FWakePipe[0] = FWakePipe[1] = -1;
    throw;
  }
  FStarted = true;
  FAcceptThread = std::thread([this] { AcceptLoop(); });
  Log(LogLevel::Info, "listening on " + FSettings.Address + ":" + std::to_string(FPort) +
                          (FSettings.Redirect ? ", job port " + std::to_string(FJobPort) : "") +
                          (FTls ? ", TLS" : ""));
}

void Endpoint::Stop() {
  if (!FStarted || FStopping.exchange(true)) return;
  char one = 1;
  (void)!write(FWakePipe[1], &one, 1);
  if (FAcceptThread.joinable()) FAcceptThread.join();
  std::list<std::unique_ptr<ClientConnection>> connections;
  {
    std::lock_guard lock(FMutex);
    connections.swap(FConnections);
  }
  for (auto& c : connections) c->RequestStop();
  connections.clear();  // joins every session thread
  FTable.Clear();
  if (FListen >= 0) close(FListen);
  if (FJobListen >= 0) close(FJobListen);
  close(FWakePipe[0]);
  close(FWakePipe[1]);
  FListen = FJobListen = -1;
  Log(LogLevel::Info, "endpoint stopped");
}

std::size_t Endpoint::ActiveConnections() {
  std::lock_guard lock(FMutex);
  std::size_t n = 0;
  for (auto& c : FConnections)
    if (!c->Finished()) ++n;
  return n;
}

std::size_t Endpoint::SignedOnConnections() {
  std::lock_guard lock(FMutex);
  std::size_t n = 0;
  for (auto& c : FConnections)
    if (!c->Finished() && c->SignedOn()) ++n;
  return n;
}

void Endpoint::CloseUnsigned(std::size_t room) {
  const auto now = std::chrono::steady_clock::now();
  std::vector<ClientConnection*> signingOn;
  for (auto& c : FConnections) {
    if (c->Finished() || c->Closing() || c->SignedOn()) continue;
    if (now - c->Accepted() >= FSettings.SignOnDeadline) {
      c->Close("not signed on within " + std::to_string(FSettings.SignOnDeadline.count()) + " ms");
      continue;
    }
    signingOn.push_back(c.get());
  }
  // The list is in order of arrival: the oldest go first.
  const std::size_t limit = FSettings.MaxSigningOn > room ? FSettings.MaxSigningOn - room : 0;
  for (std::size_t i = 0; i + limit < signingOn.size(); ++i)
    signingOn[i]->Close("oldest of more than " + std::to_string(FSettings.MaxSigningOn) +
                        " connections signing on");
}

void Endpoint::AcceptLoop() {
  while (!FStopping.load()) {
    pollfd fds[3] = {{FWakePipe[0], POLLIN, 0}, {FListen, POLLIN, 0}, {FJobListen, POLLIN, 0}};
    int n = poll(fds, FJobListen >= 0 ? 3 : 2, kHousekeepingMs);
    if (FStopping.load()) break;
    if (n > 0) {
      if (fds[1].revents & POLLIN) AcceptFrom(FListen, false);
      if (FJobListen >= 0 && (fds[2].revents & POLLIN)) AcceptFrom(FJobListen, true);
    }
    Housekeeping();
  }
}

void Endpoint::AcceptFrom(int listenFd, bool jobPort) {
  for (;;) {
    int fd = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK)
        Log(LogLevel::Warning, std::string("accept failed: ") + std::to_string(errno));
      return;
    }
    PrepareConnection(fd);
    auto role = jobPort ? ClientConnection::Role::JobPort
                : FSettings.Redirect ? ClientConnection::Role::Redirecting
                                     : ClientConnection::Role::Direct;
    auto connection = std::make_unique<ClientConnection>(*this, fd, role);
    ClientConnection* raw = connection.get();
    {
      std::lock_guard lock(FMutex);
      CloseUnsigned(1);
      FConnections.push_back(std::move(connection));
    }
    raw->Start();
  }
}

void Endpoint::Housekeeping() {
  std::list<std::unique_ptr<ClientConnection>> finished;
  {
    std::lock_guard lock(FMutex);
    CloseUnsigned(0);
    for (auto it = FConnections.begin(); it != FConnections.end();) {
      if ((*it)->Finished()) {
        finished.push_back(std::move(*it));
        it = FConnections.erase(it);
      } else {
        (*it)->CheckVanished(std::chrono::milliseconds(kHousekeepingMs));
        ++it;
      }
    }
  }
  finished.clear();  // joins outside the lock
  FTable.Expire(FSettings.KeyLife, FSettings.StoredLife);
}

}  // namespace zelvar::net
