#include "connection/TCustomIpClient.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

#include <arpa/inet.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <string>

#include "connection/ETlsError.h"

namespace orvane::connection {

TCustomIpClient::TCustomIpClient() = default;

TCustomIpClient::~TCustomIpClient() {
  OnDisconnect = nullptr;
  TCustomIpClient::Close();
  FreeTlsContext();
}

void TCustomIpClient::FreeTlsContext() {
  if (FTlsContext) SSL_CTX_free(static_cast<SSL_CTX*>(FTlsContext));
  FTlsContext = nullptr;
}

void TCustomIpClient::SetTls(bool Value) {
  if (Value == FUseTls) return;
  Close();
  FUseTls = Value;
}

void TCustomIpClient::SetTlsCaFile(const std::string& Value) {
  if (Value == FTlsCaFile) return;
  Close();
  FTlsCaFile = Value;
  FreeTlsContext();
}

namespace {

std::string TlsQueueText() {
  std::string Text;
  while (unsigned long Code = ERR_get_error()) {
    char Line[256];
    ERR_error_string_n(Code, Line, sizeof Line);
    if (!Text.empty()) Text += "; ";
    Text += Line;
  }
  return Text;
}

}  // namespace

void TCustomIpClient::StartTls() {
  const std::string Server = RemoteHost() + ":" + RemotePort();
  auto Fail = [&](const std::string& Why) {
    Close();
    throw ETlsError("TLS connection to " + Server + " failed: " + Why);
  };
  ERR_clear_error();
  if (!FTlsContext) {
    SSL_CTX* Context = SSL_CTX_new(TLS_client_method());
    if (!Context) Fail("cannot set up TLS: " + TlsQueueText());
    SSL_CTX_set_min_proto_version(Context, TLS1_2_VERSION);
    SSL_CTX_set_verify(Context, SSL_VERIFY_PEER, nullptr);
    // A server that closes its socket without the closing alert ends the connection as it
    // would in plain TCP: the command sees a lost connection, not a socket error.
    SSL_CTX_set_options(Context, SSL_OP_IGNORE_UNEXPECTED_EOF);
    // A record in one receive instead of its header and its body in two.
    SSL_CTX_set_read_ahead(Context, 1);
    // Requests and replies are mostly a few dozen bytes: the cheapest strong cipher first.
    SSL_CTX_set_ciphersuites(Context, "TLS_AES_128_GCM_SHA256:TLS_CHACHA20_POLY1305_SHA256:TLS_AES_256_GCM_SHA384");
    // Requests are written whole and retried with the same bytes after a wait limit.
    SSL_CTX_set_mode(Context, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    const bool Loaded = FTlsCaFile.empty() ? SSL_CTX_set_default_verify_paths(Context) == 1
                                           : SSL_CTX_load_verify_locations(Context, FTlsCaFile.c_str(), nullptr) == 1;
    if (!Loaded) {
      SSL_CTX_free(Context);
      Fail(FTlsCaFile.empty() ? "the system's trusted certificates cannot be read"
                              : "the CA file " + FTlsCaFile + " cannot be read (" + TlsQueueText() + ")");
    }
    FTlsContext = Context;
  }
  SSL* Session = SSL_new(static_cast<SSL_CTX*>(FTlsContext));
  if (!Session) Fail("cannot set up TLS: " + TlsQueueText());
  AdoptTls(Session);  // freed with the socket from here on
  SSL_set_fd(Session, Handle());
  // The certificate must be the named server's: a host name is checked against its names, an
  // address against its addresses.
  in_addr V4;
  in6_addr V6;
  const std::string& Host = RemoteHost();
  if (::inet_pton(AF_INET, Host.c_str(), &V4) == 1 || ::inet_pton(AF_INET6, Host.c_str(), &V6) == 1) {
    X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(Session), Host.c_str());
  } else {
    SSL_set_tlsext_host_name(Session, Host.c_str());
    SSL_set1_host(Session, Host.c_str());
  }
  // The handshake runs without blocking so that ConnectTimeOut bounds it as it bounds the
  // connect, with the owner's wait handler between slices.
  const int Flags = ::fcntl(Handle(), F_GETFL);
  ::fcntl(Handle(), F_SETFL, Flags | O_NONBLOCK);
  const auto Start = std::chrono::steady_clock::now();
  std::string Failure;
  for (;;) {
    ERR_clear_error();
    errno = 0;
    const int Rc = SSL_connect(Session);
    if (Rc == 1) break;
    const int Error = SSL_get_error(Session, Rc);
    if (Error != SSL_ERROR_WANT_READ && Error != SSL_ERROR_WANT_WRITE) {
      const long Verify = SSL_get_verify_result(Session);
      if (Verify != X509_V_OK)
        Failure = std::string("the server's certificate was not accepted (") +
                  X509_verify_cert_error_string(Verify) + ")";
      else {
        const std::string Queue = TlsQueueText();
        Failure = "the TLS handshake failed (" +
                  (Queue.empty() ? std::string("the server closed the connection") : Queue) +
                  "); is TLS switched on at the server?";
      }
      break;
    }
    const int Elapsed = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - Start).count());
    if (FConnectTimeOut >= 0 && Elapsed >= FConnectTimeOut) {
      Failure = "no TLS handshake within " + std::to_string(FConnectTimeOut) + " ms (does the server speak TLS?)";
      break;
    }
    int Slice = 50;
    if (FConnectTimeOut >= 0) Slice = std::min(Slice, FConnectTimeOut - Elapsed);
    pollfd P{Handle(), static_cast<short>(Error == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT), 0};
    int Ready;
    do {
      Ready = ::poll(&P, 1, Slice);
    } while (Ready < 0 && errno == EINTR);
    if (Ready == 0 && OnConnectWait && !OnConnectWait(Elapsed)) {
      Failure = "the TLS handshake was given up";
      break;
    }
  }
  ::fcntl(Handle(), F_SETFL, Flags);
  if (!Failure.empty()) Fail(Failure);
}

void TCustomIpClient::Open() {
  TBaseSocket::Open();
  if (!Active() || FConnected) return;
  sockaddr_in Address;
  bool Built;
  try {
    Built = BuildAddress(RemoteHost(), RemotePort(), Address);
  } catch (...) {
    TBaseSocket::Close();
    throw;
  }
  if (!Built || !Active()) return;
  FConnected = ConnectWithin(&Address, sizeof Address);
  if (FConnected) {
    // Requests are written whole in one send; waiting to coalesce them only adds latency.
    const int One = 1;
    ::setsockopt(Handle(), IPPROTO_TCP, TCP_NODELAY, &One, sizeof One);
    if (FUseTls) StartTls();
    if (OnConnect) OnConnect(*this);
  }
}

bool TCustomIpClient::ConnectWithin(const void* Address, unsigned AddressLength) {
  // Connect without blocking so that the attempt is bounded by ConnectTimeOut, then put the
  // descriptor back in the mode the socket is in.
  const int Flags = ::fcntl(Handle(), F_GETFL);
  ::fcntl(Handle(), F_SETFL, Flags | O_NONBLOCK);
  int Result = ::connect(Handle(), static_cast<const sockaddr*>(Address), AddressLength);
  if (Result < 0 && (errno == EINPROGRESS || errno == EINTR)) {
    pollfd P{Handle(), POLLOUT, 0};
    int Ready;
    bool Abandoned = false;
    if (OnConnectWait) {
      // In slices, so that the owner's wait handler runs while a dead network path is tried.
      const auto Start = std::chrono::steady_clock::now();
      for (;;) {
        const int Elapsed = static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - Start).count());
        int Slice = 50;
        if (FConnectTimeOut >= 0) Slice = std::min(Slice, std::max(0, FConnectTimeOut - Elapsed));
        do {
          Ready = ::poll(&P, 1, Slice);
        } while (Ready < 0 && errno == EINTR);
        if (Ready != 0 || (FConnectTimeOut >= 0 && Elapsed >= FConnectTimeOut)) break;
        if (!OnConnectWait(Elapsed)) {
          Abandoned = true;
          break;
        }
      }
    } else {
      do {
        Ready = ::poll(&P, 1, FConnectTimeOut);
      } while (Ready < 0 && errno == EINTR);
    }
    if (Abandoned) {
      errno = ECONNABORTED;
    } else if (Ready == 0) {
      errno = ETIMEDOUT;
    } else if (Ready > 0) {
      int Error = 0;
      socklen_t Length = sizeof Error;
      ::getsockopt(Handle(), SOL_SOCKET, SO_ERROR, &Error, &Length);
      if (Error == 0)
        Result = 0;
      else
        errno = Error;
    }
  }
  const int SavedErrno = errno;
  ::fcntl(Handle(), F_SETFL, Flags);
  if (Result == 0) return true;
  errno = SavedErrno;
  DoHandleError();
  return false;
}

void TCustomIpClient::Close() {
  if (FConnected) {
    FConnected = false;
    // The socket is going away either way; a peer that already reset it makes shutdown fail,
    // which is no reason to report anything. A TLS session says goodbye first, not waiting
    // for an answer.
    if (TlsActive()) ShutdownTls();
    ::shutdown(Handle(), SHUT_RDWR);
    if (OnDisconnect) OnDisconnect(*this);
  }
  TBaseSocket::Close();
}

bool TCustomIpClient::Connect() {
  Open();
  return FConnected;
}

void TCustomIpClient::Disconnect() { Close(); }

}  // namespace orvane::connection
