/*
 * This is a loopback server for connection tests, driven by a script. TScriptedPeer owns listeners
 * on ephemeral ports and runs the script on a thread, keeping the first exception's text for Join.
 * TPeerLink is one accepted connection: it sends raw bytes and reads whole client requests by
 * their wire form. It records each request in the peer under a mutex, so the test thread can read
 * Requests. Each read waits at most 5000 ms and throws on a time-out or a close, which ends the
 * script as a failure.
 */
#include "testing/ScriptedPeer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace orvane::connection::testing {

namespace {

constexpr int kReadWaitMs = 5000;

// Poll is retried on EINTR. The result is true when poll reports an event within WaitMs, and a
// closed peer also counts as an event.
bool WaitReadable(int Fd, int WaitMs) {
  pollfd P{Fd, POLLIN, 0};
  int Ready;
  do {
    Ready = ::poll(&P, 1, WaitMs);
  } while (Ready < 0 && errno == EINTR);
  return Ready > 0;
}

}  // namespace

std::string Bytes(std::string_view Text) { return std::string(Text); }

std::string Chunk(std::string_view Payload) {
  // For example, Chunk("abc") gives "<GO ON>:3", a NUL, then "abc".
  return "<GO ON>:" + std::to_string(Payload.size()) + std::string(1, '\0') + std::string(Payload);
}

std::string Req(char Letter, std::string_view Text) {
  // For example, Req('r', "^X") gives "r", NUL, "2", NUL, "^X".
  return std::string(1, Letter) + '\0' + std::to_string(Text.size()) + '\0' + std::string(Text);
}

TPeerLink::TPeerLink(TScriptedPeer& Peer, int Fd) : FPeer(Peer), FFd(Fd) {
  const int One = 1;
  ::setsockopt(FFd, IPPROTO_TCP, TCP_NODELAY, &One, sizeof One);
}

TPeerLink::~TPeerLink() { Close(); }

void TPeerLink::Send(std::string_view Data) {
  std::size_t Sent = 0;
  while (Sent < Data.size()) {
    // MSG_NOSIGNAL makes send to a closed client fail with an error instead of raising SIGPIPE in
    // the test process.
    const ssize_t N = ::send(FFd, Data.data() + Sent, Data.size() - Sent, MSG_NOSIGNAL);
    if (N < 0 && errno == EINTR) continue;
    if (N <= 0) throw std::runtime_error("peer: send failed");
    Sent += static_cast<std::size_t>(N);
  }
}

void TPeerLink::SendParts(const std::vector<std::string>& Parts, int PauseMs) {
  for (std::size_t I = 0; I < Parts.size(); ++I) {
    // The pause comes only between parts, so n parts take n-1 pauses.
    if (I > 0) std::this_thread::sleep_for(std::chrono::milliseconds(PauseMs));
    Send(Parts[I]);
  }
}

std::string TPeerLink::ReadExactly(std::size_t Count) {
  std::string Data;
  while (Data.size() < Count) {
    if (!WaitReadable(FFd, kReadWaitMs)) throw std::runtime_error("peer: timed out waiting for bytes, have: " + Data);
    char Buffer[65536];
    // The read is capped at what is still missing, so the bytes of a following request stay in the
    // socket.
    const std::size_t Want = std::min(sizeof Buffer, Count - Data.size());
    const ssize_t N = ::recv(FFd, Buffer, Want, 0);
    if (N < 0 && errno == EINTR) continue;
    if (N <= 0) throw std::runtime_error("peer: client closed while bytes were expected, have: " + Data);
    Data.append(Buffer, static_cast<std::size_t>(N));
  }
  return Data;
}

std::string TPeerLink::ReadUntil(char Terminator) {
  std::string Data;
  for (;;) {
    // Reading one byte at a time consumes nothing past the terminator.
    const std::string C = ReadExactly(1);
    Data += C;
    if (C[0] == Terminator) return Data;
  }
}

// A counted field is a decimal length, a NUL, then that many bytes. It is returned with its
// prefix, for example "3", NUL, "abc".
std::string TPeerLink::ReadCounted() {
  const std::string Length = ReadUntil('\0');
  const std::size_t Count = std::stoul(Length.substr(0, Length.size() - 1));
  return Length + ReadExactly(Count);
}

// The first byte selects how many more bytes belong to the request, which keeps consecutive
// requests aligned. An 'r' request reads one more letter and one counted field. A 'w' request
// reads two counted fields. A 'l' request reads up to the NUL, as in "lg:K2" plus a NUL. An "st"
// request ends after two bytes.
std::string TPeerLink::ReadRequest() {
  std::string Request = ReadExactly(1);
  switch (Request[0]) {
    case 'r':
    case 'x':
    case 'k':
    case 't':
    case 'c':
      Request += ReadExactly(1);
      Request += ReadCounted();
      break;
    case 'w':
      Request += ReadExactly(1);
      Request += ReadCounted();
      Request += ReadCounted();
      break;
    case 'l':  // lg:key NUL
      Request += ReadUntil('\0');
      break;
    case 'f':  // fl:len NUL list
      Request += ReadExactly(2);
      Request += ReadCounted();
      break;
    case 's': {  // si:len NUL list, or st
      Request += ReadExactly(1);
      if (Request == "si") {
        Request += ReadExactly(1);
        Request += ReadCounted();
      }
      break;
    }
    // "MR:" and the operation are read up to their colons. "cr" has one more colon field and a
    // counted list; the other operations read up to a NUL and then take one more byte.
    case 'M': {  // MR:cr:ns:len NUL list; MR:op:job NUL NUL; MR:bfl:job NUL NUL
      Request += ReadUntil(':');
      Request += ReadUntil(':');
      if (Request == "MR:cr:") {
        Request += ReadUntil(':');
        Request += ReadCounted();
      } else {
        Request += ReadUntil('\0');
        Request += ReadExactly(1);
      }
      break;
    }
    case '<':  // <CALLBACK>id:len NUL result
      Request += ReadUntil(':');
      Request += ReadCounted();
      break;
    default:
      throw std::runtime_error("peer: request of unknown form starting with byte " +
                               std::to_string(static_cast<unsigned char>(Request[0])));
  }
  // A request is recorded only once it has been parsed completely.
  FPeer.Record(Request);
  return Request;
}

// This returns whatever arrives within WaitMs, stopping early when the client closes or an error
// occurs. It never throws.
std::string TPeerLink::ReadAvailable(int WaitMs) {
  std::string Data;
  auto Deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(WaitMs);
  for (;;) {
    const auto Left = std::chrono::duration_cast<std::chrono::milliseconds>(Deadline - std::chrono::steady_clock::now()).count();
    if (Left <= 0 || !WaitReadable(FFd, static_cast<int>(Left))) return Data;
    char Buffer[4096];
    const ssize_t N = ::recv(FFd, Buffer, sizeof Buffer, 0);
    if (N <= 0) return Data;
    Data.append(Buffer, static_cast<std::size_t>(N));
  }
}

// This is true when the client closes (recv gives 0 or an error) within WaitMs. Any bytes received
// while waiting are discarded.
bool TPeerLink::WaitClosed(int WaitMs) {
  auto Deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(WaitMs);
  for (;;) {
    const auto Left = std::chrono::duration_cast<std::chrono::milliseconds>(Deadline - std::chrono::steady_clock::now()).count();
    if (Left <= 0 || !WaitReadable(FFd, static_cast<int>(Left))) return false;
    char Buffer[4096];
    const ssize_t N = ::recv(FFd, Buffer, sizeof Buffer, 0);
    if (N <= 0) return true;
  }
}

void TPeerLink::Close() {
  if (FFd >= 0) ::close(FFd);
  FFd = -1;
}

void TPeerLink::Reset() {
  if (FFd < 0) return;
  // Linger on with a zero time-out makes close send a reset instead of an orderly FIN, so the
  // client sees its connection reset.
  linger Linger{1, 0};
  ::setsockopt(FFd, SOL_SOCKET, SO_LINGER, &Linger, sizeof Linger);
  Close();
}

// Listener 0 is created here, and it is the first port that Aim and Greet use.
TScriptedPeer::TScriptedPeer() { AddListener(); }

TScriptedPeer::~TScriptedPeer() {
  // The script thread is joined before the listeners close, because a script may still be waiting
  // in Accept. After Join, joinable is false.
  if (FThread.joinable()) FThread.join();
  for (int Fd : FListeners)
    if (Fd >= 0) ::close(Fd);
}

int TScriptedPeer::AddListener() {
  // Binding without a port lets the system choose one, which getsockname reads back. The returned
  // index is what Accept, Pending and CloseListener take.
  const int Fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int One = 1;
  ::setsockopt(Fd, SOL_SOCKET, SO_REUSEADDR, &One, sizeof One);
  sockaddr_in Address{};
  Address.sin_family = AF_INET;
  Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(Fd, reinterpret_cast<sockaddr*>(&Address), sizeof Address) != 0 || ::listen(Fd, 16) != 0)
    throw std::runtime_error("peer: cannot listen");
  socklen_t Length = sizeof Address;
  ::getsockname(Fd, reinterpret_cast<sockaddr*>(&Address), &Length);
  FListeners.push_back(Fd);
  FPorts.push_back(ntohs(Address.sin_port));
  return static_cast<int>(FListeners.size()) - 1;
}

void TScriptedPeer::CloseListener(int Listener) {
  int& Fd = FListeners.at(static_cast<std::size_t>(Listener));
  if (Fd >= 0) ::close(Fd);
  // The slot stays at -1 rather than being erased, so later listener indexes remain valid.
  Fd = -1;
}

void TScriptedPeer::Run(std::function<void(TScriptedPeer&)> Script) {
  // The script's exception is stored rather than left to escape the thread, which would terminate
  // the process.
  FThread = std::thread([this, Script = std::move(Script)] {
    try {
      Script(*this);
    } catch (const std::exception& Error) {
      std::lock_guard<std::mutex> Lock(FMutex);
      FFailure = Error.what();
    }
  });
}

std::string TScriptedPeer::Join() {
  if (FThread.joinable()) FThread.join();
  std::lock_guard<std::mutex> Lock(FMutex);
  return FFailure;
}

bool TScriptedPeer::Pending(int Listener, int WaitMs) {
  return WaitReadable(FListeners.at(static_cast<std::size_t>(Listener)), WaitMs);
}

std::unique_ptr<TPeerLink> TScriptedPeer::Accept(int Listener, int WaitMs) {
  const int ListenFd = FListeners.at(static_cast<std::size_t>(Listener));
  // Waiting first turns a client that never connects into an exception after WaitMs, instead of a
  // blocking accept.
  if (!WaitReadable(ListenFd, WaitMs)) throw std::runtime_error("peer: no connection arrived");
  const int Fd = ::accept4(ListenFd, nullptr, nullptr, SOCK_CLOEXEC);
  if (Fd < 0) throw std::runtime_error("peer: accept failed");
  return std::make_unique<TPeerLink>(*this, Fd);
}

void TScriptedPeer::Record(const std::string& Request) {
  std::lock_guard<std::mutex> Lock(FMutex);
  FRequests.push_back(Request);
}

std::vector<std::string> TScriptedPeer::Requests() const {
  std::lock_guard<std::mutex> Lock(FMutex);
  return FRequests;
}

}  // namespace orvane::connection::testing
