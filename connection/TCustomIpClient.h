#pragma once
// A TCP client: Open creates the socket and connects to RemoteHost:RemotePort.
#include <functional>
#include <string>

#include "connection/TIpSocket.h"

namespace orvane::connection {

class TCustomIpClient : public TIpSocket {
 public:
  TCustomIpClient();
  ~TCustomIpClient() override;

  void Open() override;
  void Close() override;
  bool Connect();
  void Disconnect();

  bool Connected() const { return FConnected; }
  // Limit of one connect attempt in ms; negative: the platform's own limit.
  int ConnectTimeOut() const { return FConnectTimeOut; }
  void SetConnectTimeOut(int Ms) { FConnectTimeOut = Ms; }
  // Runs about every 50 ms while a connect waits, with the milliseconds since it began; false
  // gives the attempt up (it then fails as aborted).
  std::function<bool(int ElapsedMs)> OnConnectWait;

  // TLS on the connection (opt-in, set before Open): after the TCP connect the handshake runs
  // within ConnectTimeOut and the server's certificate must pass against the system's trusted
  // authorities, or only those of TlsCaFile when it is given, and match RemoteHost. A failure
  // closes the socket and raises ETlsError naming the server: there is no fallback to plain TCP.
  bool Tls() const { return FUseTls; }
  void SetTls(bool Value);
  const std::string& TlsCaFile() const { return FTlsCaFile; }
  void SetTlsCaFile(const std::string& Value);

  TSocketNotifyEvent OnConnect;
  TSocketNotifyEvent OnDisconnect;

 private:
  bool ConnectWithin(const void* Address, unsigned AddressLength);
  void StartTls();
  void FreeTlsContext();

  bool FConnected = false;
  int FConnectTimeOut = -1;
  bool FUseTls = false;
  std::string FTlsCaFile;
  void* FTlsContext = nullptr;  // SSL_CTX, made at the first TLS open and kept
};

}  // namespace orvane::connection
