#pragma once
// A platform socket with its life cycle, byte transfer, readiness waits and the notified
// mode: in non-blocking mode the socket asks its notifier hook to report readability, so that
// bytes the server sends between requests reach the owner's thread without polling.
//
// Failures of platform calls never raise here: they are reported once through OnError with
// the Windows Sockets code and the call returns -1. The owner's OnError handler decides
// (the connection closes the socket and raises).
#include <cstdint>
#include <exception>
#include <functional>
#include <istream>
#include <string>
#include <string_view>

#include "connection/SocketTypes.h"
#include "connection/TSocketNotifierHook.h"

struct ssl_st;

namespace orvane::connection {

class TBaseSocket {
 public:
  TBaseSocket();
  virtual ~TBaseSocket();
  TBaseSocket(const TBaseSocket&) = delete;
  TBaseSocket& operator=(const TBaseSocket&) = delete;

  bool Active() const { return FActive; }
  void SetActive(bool Value);
  virtual void Open();
  virtual void Close();

  TServerSocketBlockMode BlockMode() const { return FBlockMode; }
  // On an open socket: non-blocking mode registers read notifications with the hook and sets
  // non-blocking I/O; any other mode cancels them and sets blocking I/O. On a closed socket
  // only the mode is stored.
  void SetBlockMode(TServerSocketBlockMode Mode);

  std::int64_t BytesReceived() const { return FBytesReceived; }
  std::int64_t BytesSent() const { return FBytesSent; }
  TSocketDomain Domain() const { return FDomain; }
  void SetDomain(TSocketDomain Value);
  std::uint16_t Protocol() const { return FProtocol; }
  void SetProtocol(std::uint16_t Value);
  TSocketType SockType() const { return FSockType; }
  void SetSockType(TSocketType Value);
  // The platform descriptor, -1 when closed.
  int Handle() const { return FHandle; }

  // The hook that reports readability in non-blocking mode; null: no notifications.
  void SetNotifierHook(TSocketNotifierHook* Hook);
  TSocketNotifierHook* NotifierHook() const { return FHook; }
  // Whether read notifications are registered with the hook now.
  bool NotificationsOn() const { return FWatching; }
  // Registers or cancels read notifications without changing the I/O mode: for an owner that
  // reads between requests only what is already queued (ReceiveText never waits).
  void SetNotifications(bool On);
  // Bounds each blocking receive and send to Ms milliseconds (0: no bound); kept across opens.
  void SetWaitLimit(int Ms);
  // Whether the descriptor is in non-blocking I/O now (asks the platform).
  bool NonBlockingIO() const;

  int SendBuf(const char* Buf, int Count, int Flags = 0);
  int ReceiveBuf(char* Buf, int Count, int Flags = 0);
  int PeekBuf(char* Buf, int Count);
  // ReceiveBuf for a blocking socket with a wait limit: kTimedOut when the limit passed with
  // nothing to read (no error is reported then).
  static constexpr int kTimedOut = -2;
  int ReceiveWait(char* Buf, int Count, int Flags = 0);
  // Every byte queued now, in one receive; no error report (used from the notification).
  std::string ReceiveText();
  // Bytes up to the separator (not returned), peeking at most 511 bytes at a time.
  std::string Receiveln(std::string_view Separator = "\r\n");
  int Sendln(std::string_view Text, std::string_view Separator = "\r\n");
  // Sends the rest of Stream in blocks of 512 bytes until it is exhausted or a send fails.
  void SendStream(std::istream& Stream);

  // Waits up to TimeOut ms (negative: without limit) for the requested conditions; each flag
  // pointer may be null and is set from the result. False when closed, on time-out, or when
  // the wait itself failed (reported through OnError; an exception from the handler is
  // swallowed here).
  bool Select(bool* ReadReady, bool* WriteReady, bool* ExceptFlag, int TimeOut);
  // True only when readable, without an exceptional condition, and one byte can be peeked:
  // a connection closed by the peer gives false at once.
  bool WaitForData(int TimeOut);
  // Bytes that arrived and were decrypted but not yet taken: the descriptor shows nothing for
  // them, so a wait on it must not begin while there are any. Always false without TLS.
  bool Pending() const;
  // Whether the bytes of this socket go through TLS now.
  bool TlsActive() const { return FTls != nullptr; }

  TSocketNotifyEvent OnCreateHandle;
  TSocketNotifyEvent OnDestroyHandle;
  TSocketErrorEvent OnError;
  TSocketDataEvent OnReceive;
  TSocketDataEvent OnSend;
  TSocketNotifyEvent OnReadReady;
  TSocketNotifyEvent OnWriteReady;
  // A notification handler has no caller to raise to: what it raises goes here (the programs
  // show it like any other error). Unassigned, it is dropped.
  std::function<void(const std::exception& Error)> OnNotifyException;

 protected:
  // Reports a platform failure (Result -1) through OnError and returns Result unchanged.
  int ErrorCheck(int Result);
  // Reports the platform's last error through OnError.
  void DoHandleError();
  // Reports a Windows Sockets code through OnError.
  void ReportError(int Code);
  // The peer closed the connection while notified: the socket closes.
  virtual void PeerClosed();
  // From now on every transfer goes through this TLS session, which the socket then owns
  // (freed on Close).
  void AdoptTls(ssl_st* Session);
  // Sends the closing alert of a TLS session that was set up; waits for nothing.
  void ShutdownTls();

 private:
  void ApplyBlockMode();
  void ApplyWaitLimit();
  void StartWatching();
  void StopWatching();
  void ReadNotification();

  bool FActive = false;
  TServerSocketBlockMode FBlockMode = bmBlocking;
  std::int64_t FBytesReceived = 0;
  std::int64_t FBytesSent = 0;
  TSocketDomain FDomain = pfInet;
  std::uint16_t FProtocol = 0;
  int FHandle = -1;
  TSocketType FSockType = stStream;
  TSocketNotifierHook* FHook = nullptr;
  bool FWatching = false;
  bool FNonBlockingIO = false;
  int FWaitLimit = 0;
  ssl_st* FTls = nullptr;

  // The transfers through TLS, with the results and errno of recv and send.
  int TlsReceive(char* Buf, int Count, bool Peek);
  int TlsSend(const char* Buf, int Count);
};

}  // namespace orvane::connection
