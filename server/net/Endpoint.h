#pragma once
// The protocol endpoint: listens (on loopback by default), greets each connection with a
// fresh session key - directly ("<OK>:key") or by redirect to the job port
// ("<CONNECT>:port:key") - and gives every session its own thread and job.
#include <atomic>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

#include "EndpointSettings.h"
#include "Session.h"
#include "SessionTable.h"
#include "TlsContext.h"

namespace zelvar::net {

class ClientConnection;

class Endpoint {
 public:
  Endpoint(EndpointSettings settings, SessionFactory& factory);
  ~Endpoint();  // Stop()
  Endpoint(const Endpoint&) = delete;
  Endpoint& operator=(const Endpoint&) = delete;

  // Binds the listeners and starts accepting. Throws std::runtime_error when it cannot.
  void Start();
  // Stops accepting, interrupts every job, waits for every session thread to end and ends
  // every stored session. Idempotent.
  void Stop();

  int Port() const { return FPort; }
  int JobPort() const { return FJobPort; }
  const EndpointSettings& Settings() const { return FSettings; }
  SessionTable& Table() { return FTable; }
  SessionFactory& Factory() { return FFactory; }
  // The TLS context every connection starts its session from; null without TLS.
  TlsContext* Tls() const { return FTls.get(); }
  // Connections being served now (not counting stored sessions).
  std::size_t ActiveConnections();
  // Connections whose session has signed on.
  std::size_t SignedOnConnections();

 private:
  void AcceptLoop();
  void AcceptFrom(int listenFd, bool jobPort);
  void Housekeeping();
  // Closes connections past their sign-on deadline, and the oldest ones still signing on
  // while more than the limit are; under FMutex.
  void CloseUnsigned(std::size_t room);

  EndpointSettings FSettings;
  SessionFactory& FFactory;
  SessionTable FTable;
  std::unique_ptr<TlsContext> FTls;
  int FListen = -1;
  int FJobListen = -1;
  int FPort = 0;
  int FJobPort = 0;
  int FWakePipe[2] = {-1, -1};
  std::atomic<bool> FStopping{false};
  bool FStarted = false;
  std::thread FAcceptThread;
  std::mutex FMutex;
  std::list<std::unique_ptr<ClientConnection>> FConnections;
};

}  // namespace zelvar::net
