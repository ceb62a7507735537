#include "server/net/ReplyUnits.h"

#include <array>

namespace zelvar::net {

namespace {

void AppendCounted(std::string& out, std::string_view head, std::string_view payload) {
  out.append(head);
  out.append(std::to_string(payload.size()));
  out.push_back('\0');
  out.append(payload);
}

bool IsSafeMarkerName(std::string_view name) {
  static constexpr std::array<std::string_view, 7> kReserved = {
      "OK", "GO ON", "CALLBACK", "TERMINAL", "ONMSGCALLBACK", "CONNECT", ""};
  for (auto r : kReserved)
    if (name == r) return false;
  for (char c : name) {
    bool ok = (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ';
    if (!ok) return false;
  }
  return true;
}

}  // namespace

void AppendChunk(std::string& out, std::string_view data) {
  AppendCounted(out, "<GO ON>:", data);
}

void AppendOk(std::string& out) { out.append("<OK>", 5); }

void AppendError(std::string& out, std::string_view text) {
  std::string header;
  header.reserve(text.size() + 8);
  for (char c : text)
    if (c != '\0') header.push_back(c);
  bool safe = false;
  if (!header.empty() && header[0] == '<') {
    auto close = header.find('>');
    if (close != std::string::npos) {
      auto name = std::string_view(header).substr(1, close - 1);
      safe = name.find('<') == std::string_view::npos && IsSafeMarkerName(name);
    }
  }
  if (!safe) header.insert(0, "<ERROR> ");
  if (header.size() > kMaxErrorHeader) header.resize(kMaxErrorHeader);
  out.append(header);
  out.push_back('\0');
}

void AppendCallback(std::string& out, std::string_view id, std::string_view command) {
  std::string head = "<CALLBACK>";
  head.append(id);
  head.push_back(':');
  AppendCounted(out, head, command);
}

void AppendMessage(std::string& out, std::string_view id, std::string_view payload) {
  std::string head = "<ONMSGCALLBACK>";
  head.append(id);
  head.push_back(':');
  AppendCounted(out, head, payload);
}

std::string OkGreeting(std::string_view key) {
  std::string s = "<OK>:";
  s.append(key);
  s.push_back('\0');
  return s;
}

std::string ConnectGreeting(int port, std::string_view key) {
  std::string s = "<CONNECT>:" + std::to_string(port) + ":";
  s.append(key);
  s.push_back('\0');
  return s;
}

std::string LogonAccepted(std::string_view jobIdentifier) {
  std::string s = "<OK>:";
  s.append(jobIdentifier);
  s.push_back('\0');
  return s;
}

std::string Refusal(std::string_view marker) {
  std::string s(marker);
  s.push_back('\0');
  return s;
}

}  // namespace zelvar::net
