// Connections that never sign on must not lock users out: a thousand idle ones are open
// while twenty users sign on and work, and the idle ones are closed at the sign-on deadline.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "server/system/tests/ServerFixture.h"

namespace zelvar::system::testing {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr milliseconds kDeadline{2000};

class SignOnLoad : public ServerFixture {
 protected:
  void Configure(ServerSettings&, net::EndpointSettings& endpoint) override {
    endpoint.SignOnDeadline = kDeadline;
    endpoint.MaxSessions = 64;
  }
};

int ConnectRaw(int port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// True once the peer has closed fd (everything it sent before is read and dropped).
bool ClosedByPeer(int fd) {
  char buf[256];
  for (;;) {
    ssize_t n = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
    if (n == 0) return true;
    if (n < 0) return errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR;
  }
}

TEST_F(SignOnLoad, ThousandIdleConnectionsLockNobodyOutAndAreClosedAtTheDeadline) {
  constexpr int kIdle = 1000;
  constexpr int kUsers = 20;
  std::vector<int> idle;
  idle.reserve(kIdle);
  const auto idleStart = Clock::now();
  for (int i = 0; i < kIdle; ++i) {
    int fd = ConnectRaw(Port());
    ASSERT_GE(fd, 0) << "connection " << i;
    idle.push_back(fd);
  }
  const auto idleOpened = Clock::now();

  std::vector<std::string> failures(kUsers);
  std::vector<long long> signOnMs(kUsers, 0);
  std::vector<std::thread> users;
  for (int u = 0; u < kUsers; ++u) {
    users.emplace_back([&, u] {
      std::string& fail = failures[static_cast<std::size_t>(u)];
      try {
        auto begin = Clock::now();
        auto c = Connect();
        signOnMs[static_cast<std::size_t>(u)] =
            std::chrono::duration_cast<milliseconds>(Clock::now() - begin).count();
        std::string user = std::to_string(u);
        for (int i = 1; i <= 20 && fail.empty(); ++i) {
          std::string round = std::to_string(i);
          c->Write("^SignOnLoad(" + user + "," + round + ")", round);
          if (c->Read("^SignOnLoad(" + user + "," + round + ")") != round) fail = "read " + round;
        }
        if (c->Read("$d(^SignOnLoad(" + user + "))") != "10") fail = "data";
      } catch (const std::exception& e) {
        fail = e.what();
      }
    });
  }
  for (auto& t : users) t.join();
  for (int u = 0; u < kUsers; ++u) {
    EXPECT_EQ(failures[static_cast<std::size_t>(u)], "") << "user " << u;
    EXPECT_LT(signOnMs[static_cast<std::size_t>(u)], 1000) << "user " << u;
  }

  // Every idle connection is closed once its deadline has passed (plus the housekeeping
  // tick and this machine's slack), and none long before it.
  std::vector<bool> closed(idle.size(), false);
  std::size_t open = idle.size();
  bool closedEarly = false;
  const auto giveUp = idleOpened + kDeadline + milliseconds(3000);
  while (open > 0 && Clock::now() < giveUp) {
    for (std::size_t i = 0; i < idle.size(); ++i) {
      if (closed[i] || !ClosedByPeer(idle[i])) continue;
      closed[i] = true;
      --open;
      if (Clock::now() - idleStart < kDeadline - milliseconds(100)) closedEarly = true;
    }
    std::this_thread::sleep_for(milliseconds(20));
  }
  EXPECT_EQ(open, 0u) << "idle connections still open after the deadline";
  EXPECT_FALSE(closedEarly);
  for (int fd : idle) close(fd);
  auto c = Connect();
  EXPECT_EQ(c->Read("$d(^SignOnLoad)"), "10");
}

TEST_F(SignOnLoad, FailedSignOnsOnFreshConnectionsKeepTheirGrowingDelay) {
  // The fixture's delay starts at 20 ms and doubles up to 100 ms; a new connection per try
  // (and connections closed at the deadline) must not reset it.
  const long long atLeast[] = {20, 40, 80, 100};
  for (long long expected : atLeast) {
    auto c = Connect("USER", false);
    auto begin = Clock::now();
    EXPECT_FALSE(orvane::connection::DatabaseSignOnWith(*c, kUser, "wrong"));
    auto took = std::chrono::duration_cast<milliseconds>(Clock::now() - begin).count();
    EXPECT_GE(took, expected);
  }
  auto c = Connect();
  EXPECT_EQ(c->Read("1+1"), "2");
}

}  // namespace
}  // namespace zelvar::system::testing
