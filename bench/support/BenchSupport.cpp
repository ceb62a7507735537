/*
 * Provides the shared benchmark helpers: loopback sockets with Nagle off, a one-client echo peer
 * run as a thread or a forked child, a client that times blocking round trips against it, a
 * launcher that runs a program with its output sent to a file, and the running program's folder. A
 * TEchoPeer serves as soon as it is built. Its destructor waits for its only client to hang up, so
 * a TEchoClient on it must be destroyed first.
 */
#include "bench/support/BenchSupport.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

extern char** environ;

namespace orvane::bench {

namespace {

// Port 0 asks bind for an ephemeral port; htonl and htons put address and port in network byte
// order.
sockaddr_in Loopback(int Port) {
  sockaddr_in Address{};
  Address.sin_family = AF_INET;
  Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  Address.sin_port = htons(static_cast<uint16_t>(Port));
  return Address;
}

void NoDelay(int Fd) {
  const int One = 1;
  ::setsockopt(Fd, IPPROTO_TCP, TCP_NODELAY, &One, sizeof One);
}

}  // namespace

double Median(std::vector<double> Values) {
  if (Values.empty()) return 0;
  std::sort(Values.begin(), Values.end());
  // Sorted {3,1,2} gives {1,2,3} and index 1 picks 2; for four values index 2 picks the upper
  // middle.
  return Values[Values.size() / 2];
}

int ListenLoopback(int& Port) {
  const int Listener = ::socket(AF_INET, SOCK_STREAM, 0);
  if (Listener < 0) return -1;
  sockaddr_in Address = Loopback(0);
  socklen_t Length = sizeof Address;
  // Any failing step closes the socket and returns -1 with Port unchanged; getsockname reads back
  // the port that bind chose.
  if (::bind(Listener, reinterpret_cast<sockaddr*>(&Address), sizeof Address) != 0 || ::listen(Listener, 16) != 0 ||
      ::getsockname(Listener, reinterpret_cast<sockaddr*>(&Address), &Length) != 0) {
    ::close(Listener);
    return -1;
  }
  Port = ntohs(Address.sin_port);
  return Listener;
}

int ConnectLoopback(int Port) {
  const int Fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (Fd < 0) return -1;
  NoDelay(Fd);
  const sockaddr_in Address = Loopback(Port);
  if (::connect(Fd, reinterpret_cast<const sockaddr*>(&Address), sizeof Address) != 0) {
    ::close(Fd);
    return -1;
  }
  return Fd;
}

TEchoPeer::TEchoPeer(bool OwnProcess) {
  FListener = ListenLoopback(FPort);
  // On failure no thread or child starts, so the destructor has nothing to join or wait for.
  if (FListener < 0) return;
  if (OwnProcess) {
    FChild = ::fork();
    // The child serves and leaves by _exit, so it never runs this object's destructor or the
    // parent's exit handlers.
    if (FChild == 0) {
      Serve();
      ::_exit(0);
    }
  } else {
    FThread = std::thread([this] { Serve(); });
  }
}

TEchoPeer::~TEchoPeer() {
  // Join returns only once Serve has seen the client close.
  if (FThread.joinable()) FThread.join();
  if (FChild > 0) ::waitpid(FChild, nullptr, 0);
  if (FListener >= 0) ::close(FListener);
}

void TEchoPeer::Serve() {
  const int Fd = ::accept(FListener, nullptr, nullptr);
  if (Fd < 0) return;
  NoDelay(Fd);
  std::vector<char> Buffer(65536);
  for (;;) {
    const ssize_t Got = ::recv(Fd, Buffer.data(), Buffer.size(), 0);
    if (Got <= 0) break;
    // send may take fewer bytes than asked, so the loop repeats until all Got bytes are echoed.
    for (ssize_t Sent = 0; Sent < Got;) {
      const ssize_t N = ::send(Fd, Buffer.data() + Sent, static_cast<std::size_t>(Got - Sent), MSG_NOSIGNAL);
      if (N <= 0) {
        ::close(Fd);
        return;
      }
      Sent += N;
    }
  }
  ::close(Fd);
}

TEchoClient::~TEchoClient() {
  if (FFd >= 0) ::close(FFd);
}

bool TEchoClient::RoundTrip(std::string& Out, std::string& In) {
  if (::send(FFd, Out.data(), Out.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(Out.size())) return false;
  // recv may return part of a reply, so reading goes on until In is full.
  for (std::size_t Got = 0; Got < In.size();) {
    const ssize_t N = ::recv(FFd, In.data() + Got, In.size() - Got, 0);
    if (N <= 0) return false;
    Got += static_cast<std::size_t>(N);
  }
  return true;
}

double TEchoClient::RoundTrips(long Count, std::size_t Size) {
  std::string Out(Size, 'x'), In(Size, '\0');
  const auto Start = Clock::now();
  for (long I = 0; I < Count; ++I)
    if (!RoundTrip(Out, In)) return -1;
  return Seconds(Clock::now() - Start);
}

double TEchoClient::Stream(std::size_t Bytes, std::size_t Block) {
  std::string Out(Block, 's'), In(Block, '\0');
  const auto Start = Clock::now();
  // Only whole blocks are sent: Bytes 100000 with Block 32768 makes 4 round trips, 131072 bytes.
  for (std::size_t Done = 0; Done < Bytes; Done += Block)
    if (!RoundTrip(Out, In)) return -1;
  return Seconds(Clock::now() - Start);
}

bool Spawn(const std::vector<std::string>& Args, const std::string& Output) {
  std::vector<std::string> Copy = Args;
  std::vector<char*> Argv;
  // posix_spawn takes non-const char pointers, hence the mutable copy of Args.
  for (std::string& A : Copy) Argv.push_back(A.data());
  Argv.push_back(nullptr);
  posix_spawn_file_actions_t Actions;
  posix_spawn_file_actions_init(&Actions);
  posix_spawn_file_actions_addopen(&Actions, 1, Output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // Standard error is made a copy of standard output, which already points at Output.
  posix_spawn_file_actions_adddup2(&Actions, 1, 2);
  pid_t Pid = -1;
  // posix_spawn does not search PATH, so Args[0] must be a path.
  const int Spawned = posix_spawn(&Pid, Argv[0], &Actions, nullptr, Argv.data(), environ);
  posix_spawn_file_actions_destroy(&Actions);
  if (Spawned != 0) return false;
  int Status = 0;
  ::waitpid(Pid, &Status, 0);
  // A child ended by a signal counts as failure.
  return WIFEXITED(Status) && WEXITSTATUS(Status) == 0;
}

std::string ProgramDir() {
  char Path[4096];
  const ssize_t N = ::readlink("/proc/self/exe", Path, sizeof Path - 1);
  if (N <= 0) return ".";
  const std::string P(Path, static_cast<std::size_t>(N));
  // Cutting at the last slash drops the file name: /opt/b/bench_server gives /opt/b.
  return P.substr(0, P.rfind('/'));
}

}  // namespace orvane::bench
