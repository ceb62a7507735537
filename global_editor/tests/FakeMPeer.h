#pragma once
// A TFakeMServer on the wire: the shared loopback peer of the test library cuts the requests
// and this answers "r", "w", "x" and "k" from the fake, one chunk per result, so the real
// connection component, the windows and the benchmark can run against it while no real server
// is at hand. Sign-on checks the user name and password it was given.
#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "global_editor/tests/FakeMServer.h"
#include "testing/TFakeZelvarServer.h"

namespace orvane::global_editor::testing {

class TFakeMPeer {
 public:
  // Port 0 picks a free one.
  explicit TFakeMPeer(TFakeMServer& Server, int Port = 0, std::string UserName = "user",
                      std::string Password = "secret");
  TFakeMPeer(const TFakeMPeer&) = delete;
  TFakeMPeer& operator=(const TFakeMPeer&) = delete;

  int Port() const { return FPeer->Port(); }
  // Held while a request is served: tests take it to look at the fake between requests.
  std::mutex& Mutex() { return FMutex; }
  long Requests() const { return FRequests; }
  // From now on, the connection is closed instead of answering the request after Count more.
  void DropAfter(long Count) { FDropAfter = Count; }

 private:
  orvane::testing::TFakeReply Answer(const orvane::testing::TFakeRequest& Request);

  TFakeMServer& FServer;
  std::string FUserName;
  std::string FPassword;
  std::atomic<long> FRequests{0};
  std::atomic<long> FDropAfter{-1};
  std::mutex FMutex;
  // Last: its sessions stop before the members they use go.
  std::unique_ptr<orvane::testing::TFakeZelvarServer> FPeer;
};

}  // namespace orvane::global_editor::testing
