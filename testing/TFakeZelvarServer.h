#pragma once
// A scripted peer for tests and benchmarks: a loopback TCP server that speaks the framing of the
// Zelvar protocol (greeting, framed requests, "<GO ON>" chunks, "<OK>", terminal streams) and
// hands every request to a handler that decides the reply. Each session runs on its own thread;
// the handler is called on those threads, one request at a time per session.
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace orvane::testing {

struct TFakeRequest {
  char Kind = 0;        // 'r', 'x', 'w', 'k', 't', 'c', or 0 for the other request forms
  std::string First;    // expression, command line, reference, or the variable name of 'w'
  std::string Second;   // the value of 'w'
  std::string Raw;      // the request's bytes
};

struct TFakeReply {
  std::vector<std::string> Chunks;  // one "<GO ON>" unit each
  std::string Terminal;             // 't': the printed output before the zero byte
  std::string Closing = "<OK>";     // the closing unit's header ("<OK>", or an error marker)
  bool Drop = false;                // close the session instead of answering
};

// The requests as short texts, to compare with a list: "r EXPR", "x CMD", "t CMD", "k REF",
// "w NAME=VALUE"; the other request forms are left out.
std::vector<std::string> Trace(const std::vector<TFakeRequest>& Requests);

class TFakeZelvarServer {
 public:
  using THandler = std::function<TFakeReply(int Session, const TFakeRequest& Request)>;

  // Port 0 picks a free one.
  explicit TFakeZelvarServer(THandler Handler, int Port = 0);
  ~TFakeZelvarServer();
  TFakeZelvarServer(const TFakeZelvarServer&) = delete;
  TFakeZelvarServer& operator=(const TFakeZelvarServer&) = delete;

  int Port() const { return FPort; }
  // The greeting sent to each new session ("<OK>:KEY" by default).
  void SetGreeting(const std::string& Greeting);
  // Every request received so far, in order, over all sessions.
  std::vector<TFakeRequest> Requests() const;
  void ClearRequests();
  // Closes every open session (the server stays up and accepts new ones).
  void DropSessions();
  // Stops accepting: later connection attempts are refused.
  void Stop();
  int SessionCount() const { return FSessionCount; }
  // Sessions still open on this side (a dropped one counts until its thread has closed it).
  int OpenSessions() const;

 private:
  void AcceptLoop();
  void Serve(int Fd, int Session);

  THandler FHandler;
  int FListenFd = -1;
  int FPort = 0;
  std::string FGreeting = "<OK>:FAKEKEY";
  std::atomic<bool> FStopping{false};
  std::atomic<int> FSessionCount{0};
  std::thread FAcceptThread;
  mutable std::mutex FMutex;
  std::vector<TFakeRequest> FRequests;
  std::vector<int> FOpenFds;
  std::vector<std::thread> FSessions;
};

}  // namespace orvane::testing
