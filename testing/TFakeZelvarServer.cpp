/*
 * A loopback TCP server for the NUL-delimited request framing. The constructor binds, reads back
 * the port and starts an accept thread; each accepted socket gets a thread running Serve. Serve
 * sends the greeting, buffers received bytes, cuts out complete requests with CutRequest, logs
 * each one and answers it. Lettered requests go to the handler, whose reply is framed as optional
 * terminal text, <GO ON> chunks and a closing unit; all other requests are acknowledged directly.
 * FMutex guards the greeting, the request log, the open sockets and the thread list.
 */
#include "testing/TFakeZelvarServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace orvane::testing {

// Formats the log for assertions: 'w' requests become "w name=value" and other lettered kinds "x
// cmd"; requests of kind 0, such as logon, are left out.
std::vector<std::string> Trace(const std::vector<TFakeRequest>& Requests) {
  std::vector<std::string> Out;
  for (const auto& R : Requests) {
    if (R.Kind == 'w')
      Out.push_back("w " + R.First + "=" + R.Second);
    else if (R.Kind)
      Out.push_back(std::string(1, R.Kind) + " " + R.First);
  }
  return Out;
}

namespace {

bool SendAll(int Fd, const std::string& Bytes) {
  std::size_t Sent = 0;
  while (Sent < Bytes.size()) {
    // MSG_NOSIGNAL stops a closed peer from raising SIGPIPE; partial sends loop until every byte
    // has gone out.
    const ssize_t N = ::send(Fd, Bytes.data() + Sent, Bytes.size() - Sent, MSG_NOSIGNAL);
    if (N < 0 && errno == EINTR) continue;
    if (N <= 0) return false;
    Sent += static_cast<std::size_t>(N);
  }
  return true;
}

// A header ended by one NUL, so "<OK>" becomes five bytes.
std::string Unit(const std::string& Header) { return Header + std::string(1, '\0'); }

std::string Chunk(const std::string& Data) {
  // For example, "abc" is framed as "<GO ON>:3", a NUL, then "abc".
  return "<GO ON>:" + std::to_string(Data.size()) + std::string(1, '\0') + Data;
}

// Reads a decimal length ended by a NUL at Pos; false when the buffer does not hold it yet.
bool TakeLength(const std::string& Buffer, std::size_t& Pos, std::size_t& Length) {
  const std::size_t Nul = Buffer.find('\0', Pos);
  if (Nul == std::string::npos) return false;
  Length = 0;
  // Non-digit bytes are skipped rather than rejected, so an empty field reads as length 0.
  for (std::size_t I = Pos; I < Nul; ++I)
    if (Buffer[I] >= '0' && Buffer[I] <= '9') Length = Length * 10 + std::size_t(Buffer[I] - '0');
  Pos = Nul + 1;
  return true;
}

bool TakeBytes(const std::string& Buffer, std::size_t& Pos, std::size_t Length, std::string& Out) {
  // Pos is at most the buffer size here, so the subtraction cannot wrap.
  if (Buffer.size() - Pos < Length) return false;
  Out.assign(Buffer, Pos, Length);
  Pos += Length;
  return true;
}

// Cuts one request from the front of Buffer; false when it is not complete yet.
bool CutRequest(std::string& Buffer, TFakeRequest& Request) {
  if (Buffer.empty()) return false;
  std::size_t Pos = 0, Length = 0;
  // Buffer stays untouched until a request is complete, so an incomplete one is cut again after
  // the next recv.
  Request = TFakeRequest{};
  const char Kind = Buffer[0];
  // Lettered form: kind, NUL, length, NUL, bytes; 'w' adds a second length and its bytes. For
  // example, "x", NUL, "2", NUL, "hi" gives kind x with First "hi".
  if ((Kind == 'r' || Kind == 'x' || Kind == 'k' || Kind == 't' || Kind == 'c' || Kind == 'w') &&
      Buffer.size() > 1 && Buffer[1] == '\0') {
    Pos = 2;
    Request.Kind = Kind;
    if (!TakeLength(Buffer, Pos, Length) || !TakeBytes(Buffer, Pos, Length, Request.First)) return false;
    if (Kind == 'w' && (!TakeLength(Buffer, Pos, Length) || !TakeBytes(Buffer, Pos, Length, Request.Second)))
      return false;
  } else if (Buffer.compare(0, 3, "si:") == 0 || Buffer.compare(0, 3, "fl:") == 0) {
    // si: and fl: carry a length followed by that many bytes, which are skipped; Kind stays 0.
    Pos = 3;
    if (!TakeLength(Buffer, Pos, Length) || Buffer.size() - Pos < Length) return false;
    Pos += Length;
  } else if (Buffer.size() >= 2 && Buffer.compare(0, 2, "st") == 0) {
    Pos = 2;
  } else {
    // Anything else runs to the first NUL and is kept only in Raw, with Kind 0.
    const std::size_t Nul = Buffer.find('\0');
    if (Nul == std::string::npos) return false;
    Pos = Nul + 1;
  }
  // Raw holds exactly the bytes consumed, and erasing them leaves the next request at the front.
  Request.Raw.assign(Buffer, 0, Pos);
  Buffer.erase(0, Pos);
  return true;
}

}  // namespace

TFakeZelvarServer::TFakeZelvarServer(THandler Handler, int Port) : FHandler(std::move(Handler)) {
  FListenFd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (FListenFd < 0) throw std::runtime_error("fake server: socket failed");
  int One = 1;
  ::setsockopt(FListenFd, SOL_SOCKET, SO_REUSEADDR, &One, sizeof One);
  sockaddr_in Address{};
  Address.sin_family = AF_INET;
  Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system choose a free port, which getsockname then reads back.
  Address.sin_port = htons(static_cast<uint16_t>(Port));
  if (::bind(FListenFd, reinterpret_cast<sockaddr*>(&Address), sizeof Address) != 0 ||
      ::listen(FListenFd, 16) != 0) {
    ::close(FListenFd);
    throw std::runtime_error("fake server: bind or listen failed");
  }
  socklen_t Size = sizeof Address;
  ::getsockname(FListenFd, reinterpret_cast<sockaddr*>(&Address), &Size);
  FPort = ntohs(Address.sin_port);
  // Started last, so AcceptLoop sees a fully built object.
  FAcceptThread = std::thread([this] { AcceptLoop(); });
}

TFakeZelvarServer::~TFakeZelvarServer() {
  // Accepting stops first so no session thread is added. Open sockets are then shut down so their
  // recv returns. The threads are swapped out under the lock and joined outside it, because an
  // exiting thread needs FMutex to remove its fd.
  Stop();
  DropSessions();
  std::vector<std::thread> Sessions;
  {
    std::lock_guard Lock(FMutex);
    Sessions.swap(FSessions);
  }
  for (std::thread& T : Sessions) T.join();
}

void TFakeZelvarServer::SetGreeting(const std::string& Greeting) {
  std::lock_guard Lock(FMutex);
  FGreeting = Greeting;
}

std::vector<TFakeRequest> TFakeZelvarServer::Requests() const {
  std::lock_guard Lock(FMutex);
  return FRequests;
}

void TFakeZelvarServer::ClearRequests() {
  std::lock_guard Lock(FMutex);
  FRequests.clear();
}

void TFakeZelvarServer::DropSessions() {
  std::lock_guard Lock(FMutex);
  // Uses shutdown rather than close, because each fd stays owned by its Serve thread, which closes
  // it.
  for (int Fd : FOpenFds) ::shutdown(Fd, SHUT_RDWR);
}

int TFakeZelvarServer::OpenSessions() const {
  std::lock_guard Lock(FMutex);
  return static_cast<int>(FOpenFds.size());
}

void TFakeZelvarServer::Stop() {
  // exchange makes the body run once, even when the destructor calls Stop again.
  if (FStopping.exchange(true)) return;
  ::shutdown(FListenFd, SHUT_RDWR);
  if (FAcceptThread.joinable()) FAcceptThread.join();
  ::close(FListenFd);
}

void TFakeZelvarServer::AcceptLoop() {
  for (;;) {
    const int Fd = ::accept(FListenFd, nullptr, nullptr);
    if (Fd < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // A connection accepted during stopping is closed at once.
    if (FStopping) {
      ::close(Fd);
      return;
    }
    int One = 1;
    ::setsockopt(Fd, IPPROTO_TCP, TCP_NODELAY, &One, sizeof One);
    // Session numbers start at 1 and are passed to the handler as its session key.
    const int Session = ++FSessionCount;
    std::lock_guard Lock(FMutex);
    FOpenFds.push_back(Fd);
    FSessions.emplace_back([this, Fd, Session] { Serve(Fd, Session); });
  }
}

void TFakeZelvarServer::Serve(int Fd, int Session) {
  std::string Greeting;
  {
    std::lock_guard Lock(FMutex);
    Greeting = FGreeting;
  }
  bool Open = SendAll(Fd, Unit(Greeting));
  std::string Buffer;
  char Block[65536];
  while (Open) {
    const ssize_t N = ::recv(Fd, Block, sizeof Block, 0);
    if (N < 0 && errno == EINTR) continue;
    if (N <= 0) break;
    Buffer.append(Block, static_cast<std::size_t>(N));
    TFakeRequest Request;
    std::string Pending;  // the replies to every request of this read, sent together
    while (Open && CutRequest(Buffer, Request)) {
      {
        std::lock_guard Lock(FMutex);
        FRequests.push_back(Request);
      }
      std::string Out;
      // Kind-0 requests never reach the handler; a logon starting "lg:" gets "<OK>:JOB1".
      if (Request.Kind == 0) {
        // Logon, client address, group read and the rest: acknowledged.
        Out = Request.Raw.compare(0, 3, "lg:") == 0 ? Unit("<OK>:JOB1") : Unit("<OK>");
      } else {
        const TFakeReply Reply = FHandler(Session, Request);
        // Drop closes the connection without answering this request; replies already gathered from
        // the same read are still sent below.
        if (Reply.Drop) {
          Open = false;
          break;
        }
        // Only terminal requests carry terminal text, ended by a NUL, ahead of the chunks.
        if (Request.Kind == 't') {
          Out = Reply.Terminal;
          Out += '\0';
        }
        for (const std::string& Data : Reply.Chunks) Out += Chunk(Data);
        Out += Unit(Reply.Closing);
      }
      Pending += Out;
    }
    // Replies are batched per recv, so requests that arrive together are answered in one send.
    if (!Pending.empty() && !SendAll(Fd, Pending)) Open = false;
    if (!Open) break;
    if (Buffer.size() > (64u << 20)) break;  // a peer that never completes a request
  }
  {
    std::lock_guard Lock(FMutex);
    // The fd is removed before it is closed, so DropSessions can never shut down a number that has
    // since been reused.
    FOpenFds.erase(std::remove(FOpenFds.begin(), FOpenFds.end(), Fd), FOpenFds.end());
  }
  ::close(Fd);
}

}  // namespace orvane::testing
