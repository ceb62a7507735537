#pragma once
// A loopback protocol peer in front of a TFakeMServer: it greets each connection with a
// session key, cuts the requests of the wire protocol ("r", "w", "x", "k", "si:") and answers
// them from the fake, one chunk per result, so the real connection component, the windows and
// the benchmark can run against it while no real server is at hand. Sign-on checks the user
// name and password it was given. Sessions are served one after another on the peer's thread.
#include <atomic>
#include <mutex>
#include <string>
#include <thread>

#include "global_editor/tests/FakeMServer.h"

namespace orvane::global_editor::testing {

class TFakeMPeer {
 public:
  // Port 0 picks a free one.
  explicit TFakeMPeer(TFakeMServer& Server, int Port = 0, std::string UserName = "user",
                      std::string Password = "secret");
  ~TFakeMPeer();
  TFakeMPeer(const TFakeMPeer&) = delete;
  TFakeMPeer& operator=(const TFakeMPeer&) = delete;

  int Port() const { return FPort; }
  // Held while a request is served: tests take it to look at the fake between requests.
  std::mutex& Mutex() { return FMutex; }
  long Requests() const { return FRequests; }
  // From now on, the connection is closed instead of answering the request after Count more.
  void DropAfter(long Count) { FDropAfter = Count; }

 private:
  void Run();
  void Serve(int Fd);
  std::string Answer(char Kind, const std::string& First, const std::string& Second);

  TFakeMServer& FServer;
  std::string FUserName;
  std::string FPassword;
  int FListener = -1;
  int FPort = 0;
  std::atomic<bool> FStop{false};
  std::atomic<long> FRequests{0};
  std::atomic<long> FDropAfter{-1};
  std::mutex FMutex;
  std::thread FThread;
};

}  // namespace orvane::global_editor::testing
