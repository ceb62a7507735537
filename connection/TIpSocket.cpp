#include "connection/TIpSocket.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

#include "connection/SocketErrors.h"

namespace orvane::connection {

namespace {

bool AllDigits(const std::string& Text) {
  if (Text.empty()) return false;
  for (char C : Text)
    if (C < '0' || C > '9') return false;
  return true;
}

std::string ResolveIpv4(const std::string& Name) {
  addrinfo Hints{};
  Hints.ai_family = AF_INET;
  Hints.ai_socktype = SOCK_STREAM;
  addrinfo* Found = nullptr;
  if (::getaddrinfo(Name.c_str(), nullptr, &Hints, &Found) != 0 || !Found) return {};
  char Text[INET_ADDRSTRLEN] = {};
  const auto* Address = reinterpret_cast<const sockaddr_in*>(Found->ai_addr);
  ::inet_ntop(AF_INET, &Address->sin_addr, Text, sizeof Text);
  ::freeaddrinfo(Found);
  return Text;
}

}  // namespace

TIpSocket::TIpSocket() = default;

void TIpSocket::CloseForChange(const std::string& Old, const std::string& New) {
  if (Old != New) Close();
}

void TIpSocket::SetLocalHost(const std::string& Value) {
  CloseForChange(FLocalHost, Value);
  FLocalHost = Value;
}

void TIpSocket::SetLocalPort(const std::string& Value) {
  CloseForChange(FLocalPort, Value);
  FLocalPort = Value;
}

void TIpSocket::SetRemoteHost(const std::string& Value) {
  CloseForChange(FRemoteHost, Value);
  FRemoteHost = Value;
}

void TIpSocket::SetRemotePort(const std::string& Value) {
  CloseForChange(FRemotePort, Value);
  FRemotePort = Value;
}

std::string TIpSocket::LookupHostAddr(const std::string& Name) {
  if (Name.empty()) return "0.0.0.0";
  if (Name[0] >= '0' && Name[0] <= '9') return Name;
  return ResolveIpv4(Name);
}

std::uint16_t TIpSocket::LookupPort(const std::string& Service) {
  if (Service.empty()) return 0;
  if (AllDigits(Service) && Service.size() <= 5) {
    const unsigned long Port = std::stoul(Service);
    if (Port <= 65535) return static_cast<std::uint16_t>(Port);
  } else if (!AllDigits(Service)) {
    if (const servent* Entry = ::getservbyname(Service.c_str(), nullptr))
      return ntohs(static_cast<std::uint16_t>(Entry->s_port));
  }
  throw std::invalid_argument("'" + Service + "' is not a valid integer value.");
}

std::string TIpSocket::LookupHostName(const std::string& Address) {
  sockaddr_in In{};
  In.sin_family = AF_INET;
  if (::inet_pton(AF_INET, Address.c_str(), &In.sin_addr) != 1) return {};
  char Name[NI_MAXHOST] = {};
  if (::getnameinfo(reinterpret_cast<const sockaddr*>(&In), sizeof In, Name, sizeof Name, nullptr, 0,
                    NI_NAMEREQD) != 0)
    return {};
  return Name;
}

int TIpSocket::LookupProtocol(const std::string& Name) {
  const protoent* Entry = ::getprotobyname(Name.c_str());
  return Entry ? Entry->p_proto : 0;
}

std::string TIpSocket::LocalHostName() {
  char Name[256] = {};
  if (::gethostname(Name, sizeof Name - 1) != 0) return {};
  return Name;
}

std::string TIpSocket::LocalHostAddr() { return LookupHostAddr(LocalHostName()); }

std::string TIpSocket::LocalDomainName() {
  const std::string Name = LookupHostName(LocalHostAddr());
  const std::size_t Dot = Name.find('.');
  return Dot == std::string::npos ? std::string() : Name.substr(Dot + 1);
}

bool TIpSocket::BuildAddress(const std::string& Host, const std::string& Port, sockaddr_in& Address) {
  std::memset(&Address, 0, sizeof Address);
  Address.sin_family = AF_INET;
  Address.sin_port = htons(LookupPort(Port));
  std::string Text = LookupHostAddr(Host);
  if (!Text.empty() && ::inet_pton(AF_INET, Text.c_str(), &Address.sin_addr) == 1) return true;
  // A name that merely starts with a digit ("3com.example") is still a name.
  Text = ResolveIpv4(Host);
  if (!Text.empty() && ::inet_pton(AF_INET, Text.c_str(), &Address.sin_addr) == 1) return true;
  ReportError(kWsaHostNotFound);
  return false;
}

bool TIpSocket::Bind() {
  if (!Active()) return false;
  sockaddr_in Address;
  if (!BuildAddress(FLocalHost, FLocalPort, Address)) return false;
  return ErrorCheck(::bind(Handle(), reinterpret_cast<const sockaddr*>(&Address), sizeof Address)) == 0;
}

}  // namespace orvane::connection
