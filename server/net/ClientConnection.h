#pragma once
// One client connection and the thread that serves it. The session's job runs on this
// thread: requests are taken one at a time, each answered completely before the next is
// read. Other threads only cancel, stop, check for a vanished client or queue idle units.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "ClientLink.h"
#include "Request.h"
#include "RequestReader.h"
#include "Session.h"
#include "TlsContext.h"

namespace zelvar::net {

class Endpoint;

class ClientConnection final : public ClientLink {
 public:
  enum class Role {
    Direct,       // greeted "<OK>:key", serves requests on this connection
    Redirecting,  // greeted "<CONNECT>:port:key", only notes what the client sends first
    JobPort,      // must log on with a redirect key, then serves requests
    None          // refused before the protocol began (a failed TLS handshake)
  };

  ClientConnection(Endpoint& endpoint, int fd, Role role);
  ~ClientConnection() override;  // joins the thread and closes the socket
  ClientConnection(const ClientConnection&) = delete;
  ClientConnection& operator=(const ClientConnection&) = delete;

  void Start();
  bool Finished() const { return FFinished.load(); }
  bool Closing() const { return FStop.load(); }
  // Any thread: end at the next chance (server stop): running request interrupted.
  void RequestStop();
  // Any thread: interrupt the running request, if any (cancel from another connection).
  void CancelRunning();
  // Any thread: when a request has run longer than after and the peer has hung up, the
  // job is interrupted so that the session can end and release what it holds.
  void CheckVanished(std::chrono::milliseconds after);

  // Any thread: when the connection was accepted, and whether its session has signed on
  // (a connection on its way to the job port or waiting for its logon has not).
  std::chrono::steady_clock::time_point Accepted() const { return FAccepted; }
  bool SignedOn();
  // Any thread: close the connection for reason (logged when it closes); the first reason
  // given is the one logged.
  void Close(const std::string& reason);

  bool QueueIdleUnit(std::string unit) override;
  std::string PeerAddress() const override { return FPeer; }

  // For the request sink, on this connection's thread only.
  std::string& Out() { return FOut; }
  bool FlushOut();
  // The reply just finished may wait in Out() for the next one: the client has already
  // sent more requests, and those only set or kill. Replies then leave in one send.
  bool HoldingReplies() const { return FHoldReplies; }
  bool Gone() const { return FGone.load(); }
  std::optional<std::string> AwaitCallbackResult();
  std::string NextCallbackId() { return std::to_string(++FCallbackSeq); }

 private:
  enum class ReadResult { Data, Closed, Woken, Timeout };

  void Run();
  void RunRedirecting();
  bool OpenDirect();
  bool OpenFromLogon();
  void ServeRequests();
  bool Handle(Request& request);
  bool RunCommand(Request& request);
  void Adopt(std::unique_ptr<Session> session, std::string identifier);
  void EndSession();
  void ApplyCreate(const Request& create);
  ReadResult ReadMore(int timeoutMs);
  // The idle wait for the next request: one blocking receive with the socket's time-out.
  ReadResult AwaitRequest();
  bool SendNow(std::string_view bytes);
  void SendIdleUnits();
  void MarkGone();
  void NoteCloseReason(const std::string& reason);
  // With TLS: the handshake, bounded by the sign-on deadline; false (the reason noted) when it
  // failed. A client that speaks plain TCP to this port is told nothing it could misread.
  bool StartTls();
  // The transfers of the connection, through TLS when it has it. They behave as send with
  // MSG_DONTWAIT and recv do: -1 with errno EAGAIN for "not now", 0 for a closed peer.
  ssize_t SendBytes(const char* data, std::size_t count);
  ssize_t ReceiveBytes(char* buffer, std::size_t count, bool dontWait);
  // Bytes received and decrypted but not yet taken: the socket shows nothing for them.
  bool Pending() const;
  // True (the reason noted) when this session has just signed on as one too many.
  bool BeyondSessionLimit(bool wasSignedOn);

  Endpoint& FEndpoint;
  int FFd;
  SSL* FTls = nullptr;
  int FWake;  // eventfd: stop, cancel and idle units wake the thread
  std::string FPeer;
  Role FRole;
  std::thread FThread;
  std::atomic<bool> FFinished{false};
  std::atomic<bool> FStop{false};
  std::atomic<bool> FGone{false};
  std::atomic<bool> FCancel{false};
  std::atomic<std::int64_t> FBusySince{0};  // steady clock ticks; 0 while idle
  const std::chrono::steady_clock::time_point FAccepted = std::chrono::steady_clock::now();
  std::mutex FCloseMutex;
  std::string FCloseReason;
  std::string FJobNumber;  // of the session served last, for the closing log line

  RequestReader FReader;
  std::string FOut;
  bool FHoldReplies = false;
  std::string FKey;
  std::string FIdentifier;
  std::uint64_t FCallbackSeq = 0;

  std::mutex FIdleMutex;
  std::deque<std::string> FIdle;
  std::size_t FIdleBytes = 0;

  std::mutex FSessionMutex;  // guards the pointer against other threads' Interrupt
  std::unique_ptr<Session> FSession;
};

}  // namespace zelvar::net
