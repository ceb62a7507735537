#pragma once
// A loopback relay in front of a server: each client that connects to Port() is joined to a
// new connection to the target port, and bytes are copied both ways. A test arms it to hang
// up on the next request, so that the client sees exactly what a server that closes the
// connection looks like: its request swallowed, then end of stream, and the server never runs
// it.
#include <atomic>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

namespace orvane::testing {

class TLoopbackRelay {
 public:
  // Listens on an ephemeral loopback port; throws std::runtime_error when it cannot.
  explicit TLoopbackRelay(int TargetPort);
  ~TLoopbackRelay();
  TLoopbackRelay(const TLoopbackRelay&) = delete;
  TLoopbackRelay& operator=(const TLoopbackRelay&) = delete;

  int Port() const { return FPort; }
  // Every connection open now closes both ways when its client next sends anything; what
  // it sent does not reach the server.
  void HangUpOnNextRequest();

 private:
  struct TPair;
  void AcceptLoop();
  static void Relay(TPair& Pair);

  int FTarget;
  int FListen = -1;
  int FPort = 0;
  int FWake[2] = {-1, -1};
  std::atomic<bool> FStopping{false};
  std::mutex FMutex;
  std::list<std::unique_ptr<TPair>> FPairs;
  std::thread FAcceptThread;
};

}  // namespace orvane::testing
