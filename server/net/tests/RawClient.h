#pragma once
// A byte-level test client: sends exactly the bytes a test gives and reads reply units by
// the client's framing rules, with time limits so a wrong server fails a test, not hangs it.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>

namespace zelvar::net::testing {

inline std::string Counted(char letter, std::string_view text) {
  std::string s(1, letter);
  s.push_back('\0');
  s += std::to_string(text.size());
  s.push_back('\0');
  s.append(text);
  return s;
}

inline std::string WriteRequest(std::string_view name, std::string_view value) {
  std::string s = Counted('w', name);
  s += std::to_string(value.size());
  s.push_back('\0');
  s.append(value);
  return s;
}

// $LIST of strings, short form only (tests use short strings).
inline std::string ListOf(std::initializer_list<std::string_view> items) {
  std::string s;
  for (auto i : items) {
    s.push_back(static_cast<char>(i.size() + 2));
    s.push_back('\x01');
    s.append(i);
  }
  return s;
}

class RawClient {
 public:
  explicit RawClient(int port) {
    FFd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(FFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
      throw std::runtime_error("connect failed");
    int one = 1;
    setsockopt(FFd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  }
  ~RawClient() { Close(); }

  void Close() {
    if (FFd >= 0) close(FFd);
    FFd = -1;
  }

  void Send(std::string_view bytes) {
    std::size_t off = 0;
    while (off < bytes.size()) {
      ssize_t n = send(FFd, bytes.data() + off, bytes.size() - off, MSG_NOSIGNAL);
      if (n <= 0) return;
      off += static_cast<std::size_t>(n);
    }
  }

  // One unit: header with its zero byte, then the payload of counted markers. Empty on
  // close or time-out.
  std::string ReadUnit(int timeoutMs = 5000) {
    std::string header;
    for (;;) {
      int c = ReadByte(timeoutMs);
      if (c < 0) return {};
      header.push_back(static_cast<char>(c));
      if (c == 0) break;
    }
    auto lt = header.find('<');
    auto gt = header.find('>');
    std::string marker = (lt != std::string::npos && gt != std::string::npos && lt < gt)
                             ? header.substr(lt, gt - lt + 1)
                             : "";
    if (marker == "<GO ON>" || marker == "<CALLBACK>" || marker == "<ONMSGCALLBACK>") {
      auto colon = header.find(':', gt);
      std::size_t n = colon == std::string::npos ? 0 : std::stoul(header.substr(colon + 1));
      for (std::size_t i = 0; i < n; ++i) {
        int c = ReadByte(timeoutMs);
        if (c < 0) return {};
        header.push_back(static_cast<char>(c));
      }
    }
    return header;
  }

  // Units up to and including the closing one ("<OK>" or any non-chunk unit).
  std::string ReadReply(int timeoutMs = 5000) {
    std::string all;
    for (;;) {
      std::string u = ReadUnit(timeoutMs);
      all += u;
      if (u.empty() || u.rfind("<GO ON>", 0) != 0) return all;
    }
  }

  // The terminal stream up to its zero byte (not included); nullopt-like "\x01TIMEOUT".
  std::string ReadStream(int timeoutMs = 5000) {
    std::string s;
    for (;;) {
      int c = ReadByte(timeoutMs);
      if (c < 0) return s + "\x01<closed>";
      if (c == 0) return s;
      s.push_back(static_cast<char>(c));
    }
  }

  // True when the server closed the connection within the time.
  bool ClosedByPeer(int timeoutMs = 5000) {
    for (;;) {
      int c = ReadByte(timeoutMs);
      if (c == -1) return true;
      if (c == -2) return false;
    }
  }

  // -1 closed, -2 timed out, else the byte.
  int ReadByte(int timeoutMs) {
    if (FPos < FBuf.size()) return static_cast<unsigned char>(FBuf[FPos++]);
    FBuf.clear();
    FPos = 0;
    pollfd p{FFd, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) <= 0) return -2;
    char tmp[65536];
    ssize_t n = recv(FFd, tmp, sizeof tmp, 0);
    if (n <= 0) return -1;
    FBuf.assign(tmp, static_cast<std::size_t>(n));
    return static_cast<unsigned char>(FBuf[FPos++]);
  }

  int Fd() const { return FFd; }

 private:
  int FFd = -1;
  std::string FBuf;
  std::size_t FPos = 0;
};

}  // namespace zelvar::net::testing
