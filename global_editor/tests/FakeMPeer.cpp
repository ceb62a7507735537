#include "global_editor/tests/FakeMPeer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace orvane::global_editor::testing {

namespace {

bool SendAll(int Fd, const std::string& Bytes) {
  std::size_t Done = 0;
  while (Done < Bytes.size()) {
    const ssize_t N = ::send(Fd, Bytes.data() + Done, Bytes.size() - Done, MSG_NOSIGNAL);
    if (N < 0 && errno == EINTR) continue;
    if (N <= 0) return false;
    Done += static_cast<std::size_t>(N);
  }
  return true;
}

// The bytes of one connection, read as the requests need them.
class TInput {
 public:
  TInput(int Fd, const std::atomic<bool>& Stop) : FFd(Fd), FStop(Stop) {}

  // False at the end of the connection (or when the peer stops).
  bool Byte(char& C) {
    if (FPos == FData.size() && !Fill()) return false;
    C = FData[FPos++];
    return true;
  }
  bool Until(char Terminator, std::string& Out) {
    Out.clear();
    for (char C; Byte(C);) {
      if (C == Terminator) return true;
      Out += C;
      if (Out.size() > 64) return false;  // no header of the protocol is that long
    }
    return false;
  }
  bool Exactly(std::size_t Count, std::string& Out) {
    Out.clear();
    while (Out.size() < Count) {
      if (FPos == FData.size() && !Fill()) return false;
      const std::size_t Take = std::min(Count - Out.size(), FData.size() - FPos);
      Out.append(FData, FPos, Take);
      FPos += Take;
    }
    return true;
  }
  // "len NUL text": a counted text.
  bool Counted(std::string& Out) {
    std::string Length;
    if (!Until('\0', Length) || Length.empty() || Length.size() > 9) return false;
    for (char C : Length)
      if (C < '0' || C > '9') return false;
    return Exactly(std::stoul(Length), Out);
  }

 private:
  // A blocking receive that wakes every 100 ms (the socket's receive time-out) to notice a stop.
  bool Fill() {
    FData.erase(0, FPos);
    FPos = 0;
    char Buffer[65536];
    for (;;) {
      const ssize_t N = ::recv(FFd, Buffer, sizeof Buffer, 0);
      if (FStop) return false;
      if (N < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
      if (N <= 0) return false;
      FData.append(Buffer, static_cast<std::size_t>(N));
      return true;
    }
  }

  int FFd;
  const std::atomic<bool>& FStop;
  std::string FData;
  std::size_t FPos = 0;
};

}  // namespace

TFakeMPeer::TFakeMPeer(TFakeMServer& Server, int Port, std::string UserName, std::string Password)
    : FServer(Server), FUserName(std::move(UserName)), FPassword(std::move(Password)) {
  FListener = ::socket(AF_INET, SOCK_STREAM, 0);
  if (FListener < 0) throw std::runtime_error("socket failed");
  const int One = 1;
  ::setsockopt(FListener, SOL_SOCKET, SO_REUSEADDR, &One, sizeof One);
  sockaddr_in Address{};
  Address.sin_family = AF_INET;
  Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  Address.sin_port = htons(static_cast<uint16_t>(Port));
  if (::bind(FListener, reinterpret_cast<sockaddr*>(&Address), sizeof Address) != 0 ||
      ::listen(FListener, 8) != 0) {
    ::close(FListener);
    throw std::runtime_error(std::string("cannot listen: ") + std::strerror(errno));
  }
  socklen_t Length = sizeof Address;
  ::getsockname(FListener, reinterpret_cast<sockaddr*>(&Address), &Length);
  FPort = ntohs(Address.sin_port);
  FThread = std::thread([this] { Run(); });
}

TFakeMPeer::~TFakeMPeer() {
  FStop = true;
  if (FThread.joinable()) FThread.join();
  ::close(FListener);
}

void TFakeMPeer::Run() {
  while (!FStop) {
    pollfd P{FListener, POLLIN, 0};
    if (::poll(&P, 1, 100) <= 0) continue;
    const int Fd = ::accept(FListener, nullptr, nullptr);
    if (Fd < 0) continue;
    const int One = 1;
    ::setsockopt(Fd, IPPROTO_TCP, TCP_NODELAY, &One, sizeof One);
    const timeval Wake{0, 100000};
    ::setsockopt(Fd, SOL_SOCKET, SO_RCVTIMEO, &Wake, sizeof Wake);
    Serve(Fd);
    ::close(Fd);
  }
}

void TFakeMPeer::Serve(int Fd) {
  if (!SendAll(Fd, std::string("<OK>:fake-session-key") + '\0')) return;
  TInput In(Fd, FStop);
  for (char Kind; In.Byte(Kind);) {
    std::string First, Second, Header;
    if (Kind == 'r' || Kind == 'x' || Kind == 'k' || Kind == 'w') {
      char Nul;
      if (!In.Byte(Nul) || Nul != '\0' || !In.Counted(First)) return;
      if (Kind == 'w' && !In.Counted(Second)) return;
    } else if (Kind == 's') {
      // "si:" with a $LIST of the client's address.
      if (!In.Until(':', Header) || Header != "i" || !In.Counted(First)) return;
      Kind = 'i';
    } else {
      return;  // a request this peer does not speak: the connection ends, as a server's would
    }
    if (FDropAfter == 0) return;
    if (FDropAfter > 0) --FDropAfter;
    std::string Reply;
    {
      std::lock_guard<std::mutex> Lock(FMutex);
      ++FRequests;
      Reply = Answer(Kind, First, Second);
    }
    if (!SendAll(Fd, Reply)) return;
  }
}

std::string TFakeMPeer::Answer(char Kind, const std::string& First, const std::string& Second) {
  const std::string Ok = std::string("<OK>") + '\0';
  auto Result = [&](const std::string& Value) {
    // An M error comes back as the fake's reply unit itself.
    if (!Value.empty() && Value.front() == '<' && Value.back() == '\0') return Value;
    if (Value.empty()) return Ok;
    return "<GO ON>:" + std::to_string(Value.size()) + '\0' + Value + Ok;
  };
  switch (Kind) {
    case 'r':
      if (First.rfind("$SYSTEM.Security.Login(", 0) == 0) {
        if (First == "$SYSTEM.Security.Login(\" \",\" \")") return Result("0");
        const bool Valid = FServer.Local("%username") == FUserName &&
                           FServer.Local("%password") == FPassword;
        return Result(Valid ? "1" : "0");
      }
      if (First.rfind("$system.License.Login(", 0) == 0) return Result("1");
      return Result(FServer.Read(First));
    case 'w': return Result(FServer.Write(First, Second));
    case 'x': return Result(FServer.Execute(First));
    case 'k': return Result(FServer.Kill(First));
    default: return Ok;
  }
}

}  // namespace orvane::global_editor::testing
