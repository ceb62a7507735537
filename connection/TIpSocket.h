#pragma once
// An Internet socket: local and remote host and port as text, and the name look-ups.
// Changing a host or port of an open socket closes it (a redirect relies on this).
#include <cstdint>
#include <string>

#include "connection/TBaseSocket.h"

struct sockaddr_in;

namespace orvane::connection {

class TIpSocket : public TBaseSocket {
 public:
  TIpSocket();

  const std::string& LocalHost() const { return FLocalHost; }
  void SetLocalHost(const std::string& Value);
  const std::string& LocalPort() const { return FLocalPort; }
  void SetLocalPort(const std::string& Value);
  const std::string& RemoteHost() const { return FRemoteHost; }
  void SetRemoteHost(const std::string& Value);
  const std::string& RemotePort() const { return FRemotePort; }
  void SetRemotePort(const std::string& Value);

  // "0.0.0.0" for an empty name; a name starting with a digit unchanged; otherwise the first
  // IPv4 address of the name as "%d.%d.%d.%d", empty when it does not resolve.
  static std::string LookupHostAddr(const std::string& Name);
  // 0 for empty; a known service name gives its port; otherwise the decimal number. Raises
  // std::invalid_argument "'x' is not a valid integer value." for anything else (also for a
  // number that is no port).
  static std::uint16_t LookupPort(const std::string& Service);
  // Reverse look-up of a dotted address; empty when not found.
  static std::string LookupHostName(const std::string& Address);
  // Protocol number of a name ("tcp" -> 6), 0 when unknown.
  static int LookupProtocol(const std::string& Name);
  static std::string LocalHostName();
  static std::string LocalHostAddr();
  static std::string LocalDomainName();

  // Binds an open socket to LocalHost and LocalPort.
  bool Bind();

 protected:
  // Fills Address from a host and a port text; false (after reporting the failure through
  // OnError) when the host does not resolve.
  bool BuildAddress(const std::string& Host, const std::string& Port, sockaddr_in& Address);

 private:
  void CloseForChange(const std::string& Old, const std::string& New);

  std::string FLocalHost;
  std::string FLocalPort;
  std::string FRemoteHost;
  std::string FRemotePort;
};

}  // namespace orvane::connection
