#pragma once
// A TCP client: Open creates the socket and connects to RemoteHost:RemotePort.
#include <functional>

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

  TSocketNotifyEvent OnConnect;
  TSocketNotifyEvent OnDisconnect;

 private:
  bool ConnectWithin(const void* Address, unsigned AddressLength);

  bool FConnected = false;
  int FConnectTimeOut = -1;
};

}  // namespace orvane::connection
