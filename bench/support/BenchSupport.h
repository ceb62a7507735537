#pragma once
// What the benchmarks share: clocks and summaries, the loopback sockets and the raw echo peer
// that give the physical floor a ratio is measured against, and where the programs built
// beside a benchmark are.
#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <string>
#include <thread>
#include <vector>

namespace orvane::bench {

using Clock = std::chrono::steady_clock;

inline double Seconds(Clock::duration D) { return std::chrono::duration<double>(D).count(); }
inline double Ms(Clock::duration D) { return std::chrono::duration<double, std::milli>(D).count(); }

// The middle value (the upper one of an even count); 0 for none.
double Median(std::vector<double> Values);

// A listening socket on an ephemeral loopback port, its port in Port; -1 when it failed.
int ListenLoopback(int& Port);
// A socket connected to Port on loopback, with Nagle off as our client and server have it;
// -1 when it failed.
int ConnectLoopback(int Port);

// A raw echo peer: whatever arrives goes straight back, to one client. The floor of a server in
// another process is an echo peer in another process (a round trip then pays the same switch
// between address spaces); the floor of a peer that is a thread of this process, a thread.
class TEchoPeer {
 public:
  explicit TEchoPeer(bool OwnProcess);
  ~TEchoPeer();
  TEchoPeer(const TEchoPeer&) = delete;
  TEchoPeer& operator=(const TEchoPeer&) = delete;
  int Port() const { return FPort; }

 private:
  void Serve();

  int FListener = -1;
  int FPort = 0;
  pid_t FChild = -1;
  std::thread FThread;
};

// The client side of an echo peer.
class TEchoClient {
 public:
  explicit TEchoClient(int Port) : FFd(ConnectLoopback(Port)) {}
  ~TEchoClient();
  TEchoClient(const TEchoClient&) = delete;
  TEchoClient& operator=(const TEchoClient&) = delete;
  // Seconds for Count round trips of Size bytes each, one at a time; -1 when the peer went.
  double RoundTrips(long Count, std::size_t Size);
  // Seconds to send Bytes in blocks of Block bytes, each waited for back; -1 when the peer went.
  double Stream(std::size_t Bytes, std::size_t Block = 32768);

 private:
  bool RoundTrip(std::string& Out, std::string& In);

  int FFd;
};

// Runs Args[0] with Args and waits for it, its output and errors written to the file Output;
// true when it ran and exited with 0.
bool Spawn(const std::vector<std::string>& Args, const std::string& Output = "/dev/null");

// The folder of the running program, where the build puts zelvar beside the benchmarks.
std::string ProgramDir();

}  // namespace orvane::bench
