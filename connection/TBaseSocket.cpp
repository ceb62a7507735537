#include "connection/TBaseSocket.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <cerrno>
#include <vector>

#include <poll.h>

#include "connection/SocketErrors.h"

namespace orvane::connection {

namespace {

int PlatformDomain(TSocketDomain Domain) {
  switch (Domain) {
    case pfUnspec: return AF_UNSPEC;
    case pfUnix: return AF_UNIX;
    case pfInet: return AF_INET;
    case pfIpx: return AF_IPX;
    case pfSna: return AF_SNA;
    case pfDecnet: return AF_DECnet;
    case pfAppleTalk: return AF_APPLETALK;
    default: return -1;
  }
}

int PlatformType(TSocketType Type) {
  switch (Type) {
    case stStream: return SOCK_STREAM;
    case stDgram: return SOCK_DGRAM;
    case stRaw: return SOCK_RAW;
    case stRdm: return SOCK_RDM;
    case stSeqPacket: return SOCK_SEQPACKET;
  }
  return -1;
}

}  // namespace

TBaseSocket::TBaseSocket() = default;

TBaseSocket::~TBaseSocket() { TBaseSocket::Close(); }

void TBaseSocket::SetActive(bool Value) {
  if (Value == FActive) return;
  if (Value)
    Open();
  else
    Close();
}

void TBaseSocket::Open() {
  if (FActive) return;
  const int Domain = PlatformDomain(FDomain);
  const int Type = PlatformType(FSockType);
  if (Domain < 0 || Type < 0) {
    ReportError(Domain < 0 ? 10047 : 10044);
    return;
  }
  const int Handle = ::socket(Domain, Type | SOCK_CLOEXEC, FProtocol);
  if (Handle < 0) {
    DoHandleError();
    return;
  }
  FHandle = Handle;
  FActive = true;
  FNonBlockingIO = false;
  // The mode is applied here without notifications: they start when the mode is next set.
  if (FBlockMode == bmNonBlocking) {
    if (ErrorCheck(::fcntl(FHandle, F_SETFL, O_NONBLOCK)) != -1) FNonBlockingIO = true;
  }
  ApplyWaitLimit();
  FBytesReceived = 0;
  FBytesSent = 0;
  if (OnCreateHandle) OnCreateHandle(*this);
}

void TBaseSocket::Close() {
  if (!FActive) return;
  StopWatching();
  if (FTls) {
    SSL_free(FTls);
    FTls = nullptr;
  }
  ::close(FHandle);
  FHandle = -1;
  FActive = false;
  FNonBlockingIO = false;
  if (OnDestroyHandle) OnDestroyHandle(*this);
}

void TBaseSocket::SetBlockMode(TServerSocketBlockMode Mode) {
  if (Mode == FBlockMode) return;
  FBlockMode = Mode;
  if (!FActive) return;
  ApplyBlockMode();
}

void TBaseSocket::ApplyBlockMode() {
  const bool NonBlocking = FBlockMode == bmNonBlocking;
  if (NonBlocking)
    StartWatching();
  else
    StopWatching();
  if (NonBlocking != FNonBlockingIO) {
    if (ErrorCheck(::fcntl(FHandle, F_SETFL, NonBlocking ? O_NONBLOCK : 0)) != -1)
      FNonBlockingIO = NonBlocking;
  }
}

void TBaseSocket::SetNotifications(bool On) {
  if (On)
    StartWatching();
  else
    StopWatching();
}

void TBaseSocket::SetWaitLimit(int Ms) {
  FWaitLimit = Ms < 0 ? 0 : Ms;
  ApplyWaitLimit();
}

void TBaseSocket::ApplyWaitLimit() {
  if (!FActive) return;
  timeval Limit{FWaitLimit / 1000, (FWaitLimit % 1000) * 1000};
  ::setsockopt(FHandle, SOL_SOCKET, SO_RCVTIMEO, &Limit, sizeof Limit);
  ::setsockopt(FHandle, SOL_SOCKET, SO_SNDTIMEO, &Limit, sizeof Limit);
}

void TBaseSocket::SetDomain(TSocketDomain Value) {
  if (Value == FDomain) return;
  Close();
  FDomain = Value;
}

void TBaseSocket::SetProtocol(std::uint16_t Value) {
  if (Value == FProtocol) return;
  Close();
  FProtocol = Value;
}

void TBaseSocket::SetSockType(TSocketType Value) {
  if (Value == FSockType) return;
  Close();
  FSockType = Value;
}

void TBaseSocket::SetNotifierHook(TSocketNotifierHook* Hook) {
  if (Hook == FHook) return;
  StopWatching();
  FHook = Hook;
  if (FActive && FBlockMode == bmNonBlocking) StartWatching();
}

bool TBaseSocket::NonBlockingIO() const {
  if (!FActive) return false;
  const int Flags = ::fcntl(FHandle, F_GETFL);
  return Flags != -1 && (Flags & O_NONBLOCK) != 0;
}

void TBaseSocket::StartWatching() {
  if (FWatching || !FHook || !FActive) return;
  FHook->Watch(FHandle, [this] { ReadNotification(); });
  FWatching = true;
}

void TBaseSocket::StopWatching() {
  if (!FWatching) return;
  FWatching = false;
  if (FHook) FHook->Unwatch(FHandle);
}

void TBaseSocket::ReadNotification() {
  if (!FActive) return;
  try {
    int Queued = 0;
    if (::ioctl(FHandle, FIONREAD, &Queued) == 0 && Queued == 0) {
      // Readable with nothing queued: the peer closed the connection, or it failed.
      char Probe;
      const ssize_t Peeked = ::recv(FHandle, &Probe, 1, MSG_PEEK | MSG_DONTWAIT);
      if (Peeked == 0) {
        PeerClosed();
        return;
      }
      if (Peeked < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
        DoHandleError();
        if (FActive) PeerClosed();
        return;
      }
      if (Peeked < 0) return;
    }
    if (OnReadReady) OnReadReady(*this);
  } catch (const std::exception& Error) {
    if (OnNotifyException) OnNotifyException(Error);
  }
}

void TBaseSocket::PeerClosed() { Close(); }

void TBaseSocket::AdoptTls(ssl_st* Session) {
  if (FTls) SSL_free(FTls);
  FTls = Session;
}

void TBaseSocket::ShutdownTls() {
  if (!FTls || !SSL_is_init_finished(FTls)) return;
  ERR_clear_error();
  SSL_shutdown(FTls);
  ERR_clear_error();
}

bool TBaseSocket::Pending() const { return FTls && SSL_has_pending(FTls) == 1; }

int TBaseSocket::TlsReceive(char* Buf, int Count, bool Peek) {
  ERR_clear_error();
  errno = 0;
  std::size_t Got = 0;
  const std::size_t Size = static_cast<std::size_t>(Count < 0 ? 0 : Count);
  const int Rc = Peek ? SSL_peek_ex(FTls, Buf, Size, &Got) : SSL_read_ex(FTls, Buf, Size, &Got);
  if (Rc == 1) return static_cast<int>(Got);
  switch (SSL_get_error(FTls, Rc)) {
    case SSL_ERROR_ZERO_RETURN: return 0;  // the server closed the TLS session
    case SSL_ERROR_WANT_READ:
    case SSL_ERROR_WANT_WRITE: errno = EAGAIN; return -1;  // the wait limit passed
    case SSL_ERROR_SYSCALL:
      // The connection ended without the closing alert: a closed peer as plain TCP sees it.
      if (errno == 0) return 0;
      return -1;
    default: errno = ECONNRESET; return -1;
  }
}

int TBaseSocket::TlsSend(const char* Buf, int Count) {
  ERR_clear_error();
  errno = 0;
  std::size_t Written = 0;
  const std::size_t Size = static_cast<std::size_t>(Count < 0 ? 0 : Count);
  if (Size == 0) return 0;
  if (SSL_write_ex(FTls, Buf, Size, &Written) == 1) return static_cast<int>(Written);
  switch (SSL_get_error(FTls, 0)) {
    case SSL_ERROR_WANT_READ:
    case SSL_ERROR_WANT_WRITE: errno = EAGAIN; return -1;
    case SSL_ERROR_SYSCALL:
      if (errno == 0) errno = EPIPE;
      return -1;
    default: errno = ECONNRESET; return -1;
  }
}

int TBaseSocket::SendBuf(const char* Buf, int Count, int Flags) {
  if (OnSend) OnSend(*this, const_cast<char*>(Buf), Count);
  ssize_t Sent;
  do {
    Sent = FTls ? TlsSend(Buf, Count)
                : ::send(FHandle, Buf, static_cast<std::size_t>(Count < 0 ? 0 : Count), Flags | MSG_NOSIGNAL);
  } while (Sent < 0 && errno == EINTR);
  const int Result = ErrorCheck(static_cast<int>(Sent));
  if (Result != -1) FBytesSent += Result;
  return Result;
}

int TBaseSocket::ReceiveBuf(char* Buf, int Count, int Flags) {
  ssize_t Received;
  do {
    Received = FTls ? TlsReceive(Buf, Count, (Flags & MSG_PEEK) != 0)
                    : ::recv(FHandle, Buf, static_cast<std::size_t>(Count < 0 ? 0 : Count), Flags);
  } while (Received < 0 && errno == EINTR);
  int Result = ErrorCheck(static_cast<int>(Received));
  if (Result != -1) {
    if (OnReceive) OnReceive(*this, Buf, Result);
    FBytesReceived += Result;
  }
  return Result;
}

int TBaseSocket::ReceiveWait(char* Buf, int Count, int Flags) {
  ssize_t Received;
  do {
    Received = FTls ? TlsReceive(Buf, Count, (Flags & MSG_PEEK) != 0)
                    : ::recv(FHandle, Buf, static_cast<std::size_t>(Count < 0 ? 0 : Count), Flags);
  } while (Received < 0 && errno == EINTR);
  if (Received < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return kTimedOut;
  int Result = ErrorCheck(static_cast<int>(Received));
  if (Result != -1 && (Flags & MSG_PEEK) == 0) {
    if (OnReceive) OnReceive(*this, Buf, Result);
    FBytesReceived += Result;
  }
  return Result;
}

int TBaseSocket::PeekBuf(char* Buf, int Count) {
  ssize_t Peeked;
  do {
    Peeked = FTls ? TlsReceive(Buf, Count, true)
                  : ::recv(FHandle, Buf, static_cast<std::size_t>(Count < 0 ? 0 : Count), MSG_PEEK);
  } while (Peeked < 0 && errno == EINTR);
  return ErrorCheck(static_cast<int>(Peeked));
}

std::string TBaseSocket::ReceiveText() {
  if (FTls && FActive) {
    // What is decrypted already, and what the queued records give, without waiting for a
    // record that has only partly arrived.
    std::string Text;
    const int Flags = ::fcntl(FHandle, F_GETFL);
    ::fcntl(FHandle, F_SETFL, Flags | O_NONBLOCK);
    char Block[16384];
    for (;;) {
      const int Got = TlsReceive(Block, sizeof Block, false);
      if (Got <= 0) break;
      Text.append(Block, static_cast<std::size_t>(Got));
    }
    ::fcntl(FHandle, F_SETFL, Flags);
    FBytesReceived += static_cast<std::int64_t>(Text.size());
    return Text;
  }
  int Queued = 0;
  if (!FActive || ::ioctl(FHandle, FIONREAD, &Queued) != 0 || Queued <= 0) return {};
  std::string Text(static_cast<std::size_t>(Queued), '\0');
  const ssize_t Received = ::recv(FHandle, Text.data(), Text.size(), MSG_DONTWAIT);
  Text.resize(Received > 0 ? static_cast<std::size_t>(Received) : 0);
  FBytesReceived += static_cast<std::int64_t>(Text.size());
  return Text;
}

std::string TBaseSocket::Receiveln(std::string_view Separator) {
  std::string Line;
  if (Separator.empty()) return Line;
  char Chunk[511];
  for (;;) {
    const int Peeked = PeekBuf(Chunk, sizeof Chunk);
    if (Peeked <= 0) return Line;
    const std::size_t Before = Line.size();
    Line.append(Chunk, static_cast<std::size_t>(Peeked));
    const std::size_t From = Before >= Separator.size() ? Before - Separator.size() + 1 : 0;
    const std::size_t Found = Line.find(Separator, From);
    const std::size_t Take = Found == std::string::npos
                                 ? static_cast<std::size_t>(Peeked)
                                 : Found + Separator.size() - Before;
    Line.resize(Before);
    std::vector<char> Sink(Take);
    const int Received = ReceiveBuf(Sink.data(), static_cast<int>(Take));
    if (Received <= 0) return Line;
    Line.append(Sink.data(), static_cast<std::size_t>(Received));
    if (Found != std::string::npos && static_cast<std::size_t>(Received) == Take) {
      Line.resize(Found);
      return Line;
    }
  }
}

int TBaseSocket::Sendln(std::string_view Text, std::string_view Separator) {
  std::string Line(Text);
  Line.append(Separator);
  return SendBuf(Line.data(), static_cast<int>(Line.size()));
}

void TBaseSocket::SendStream(std::istream& Stream) {
  char Block[512];
  while (Stream) {
    Stream.read(Block, sizeof Block);
    const std::streamsize Got = Stream.gcount();
    if (Got <= 0) break;
    if (SendBuf(Block, static_cast<int>(Got)) < 0) break;
  }
}

bool TBaseSocket::Select(bool* ReadReady, bool* WriteReady, bool* ExceptFlag, int TimeOut) {
  if (!FActive) return false;
  if (ReadReady && Pending()) {
    *ReadReady = true;
    if (WriteReady) *WriteReady = false;
    if (ExceptFlag) *ExceptFlag = false;
    return true;
  }
  pollfd P{FHandle, 0, 0};
  if (ReadReady) P.events |= POLLIN;
  if (WriteReady) P.events |= POLLOUT;
  if (ExceptFlag) P.events |= POLLPRI;
  int Ready;
  do {
    Ready = ::poll(&P, 1, TimeOut < 0 ? -1 : TimeOut);
  } while (Ready < 0 && errno == EINTR);
  if (Ready < 0) {
    try {
      DoHandleError();
    } catch (...) {
    }
    return false;
  }
  // A closed or failed connection counts as readable, as a receive would then not block.
  const bool Readable = (P.revents & (POLLIN | POLLHUP | POLLERR)) != 0;
  const bool Writable = (P.revents & (POLLOUT | POLLERR)) != 0;
  const bool Except = (P.revents & POLLPRI) != 0;
  if (ReadReady) *ReadReady = Readable;
  if (WriteReady) *WriteReady = Writable;
  if (ExceptFlag) *ExceptFlag = Except;
  return (ReadReady && Readable) || (WriteReady && Writable) || (ExceptFlag && Except);
}

bool TBaseSocket::WaitForData(int TimeOut) {
  bool Readable = false;
  bool Except = false;
  if (!Select(&Readable, nullptr, &Except, TimeOut) || !Readable || Except) return false;
  char Probe;
  return PeekBuf(&Probe, 1) == 1;
}

int TBaseSocket::ErrorCheck(int Result) {
  if (Result == -1) DoHandleError();
  return Result;
}

void TBaseSocket::DoHandleError() { ReportError(SocketErrorFromErrno(errno)); }

void TBaseSocket::ReportError(int Code) {
  if (OnError) OnError(*this, Code);
}

}  // namespace orvane::connection
