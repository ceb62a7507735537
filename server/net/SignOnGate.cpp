#include "server/net/SignOnGate.h"

#include <cctype>
#include <string>

namespace zelvar::net {

namespace {

bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

bool StartsNoCase(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && EqualNoCase(s.substr(0, prefix.size()), prefix);
}

std::string_view TrimSpaces(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

// A string literal without embedded quotes: namespace names and the blank probe.
bool IsPlainLiteral(std::string_view s) {
  if (s.size() < 2 || s.front() != '"' || s.back() != '"') return false;
  return s.substr(1, s.size() - 2).find('"') == std::string_view::npos;
}

// zn "NAME" (also znspace), one command, nothing after it.
bool IsNamespaceSwitch(std::string_view line) {
  line = TrimSpaces(line);
  std::string_view arg;
  if (StartsNoCase(line, "znspace ")) arg = line.substr(8);
  else if (StartsNoCase(line, "zn ")) arg = line.substr(3);
  else return false;
  return IsPlainLiteral(arg);
}

bool IsLoginArgument(std::string_view a) {
  return IsPlainLiteral(a) || EqualNoCase(a, "%username") || EqualNoCase(a, "%password");
}

bool IsSignOnRead(std::string_view expr) {
  expr = TrimSpaces(expr);
  if (StartsNoCase(expr, "$SYSTEM.Security.Login(") && expr.back() == ')') {
    std::string_view args = expr.substr(23, expr.size() - 24);
    // Two arguments; literals here never contain a comma that matters, so split at the
    // comma that follows a complete first argument.
    for (std::size_t comma = args.find(','); comma != std::string_view::npos;
         comma = args.find(',', comma + 1)) {
      if (IsLoginArgument(args.substr(0, comma)) && IsLoginArgument(args.substr(comma + 1)))
        return true;
    }
    return false;
  }
  return EqualNoCase(expr, "$system.License.Login(%username)");
}

bool IsSignOnLocal(std::string_view name) {
  name = TrimSpaces(name);
  return EqualNoCase(name, "%username") || EqualNoCase(name, "%password");
}

}  // namespace

bool AllowedBeforeSignOn(const Request& request) {
  switch (request.Kind) {
    case RequestKind::SessionCreate:
    case RequestKind::Logon:
    case RequestKind::ClientAddress:
    case RequestKind::CancelGroupRead:
    case RequestKind::ReopenSession:
    case RequestKind::IdleCallbackAnswer:
    case RequestKind::CallbackResult:
      return true;
    case RequestKind::Execute:
      return IsNamespaceSwitch(request.Text);
    case RequestKind::Read:
      return IsSignOnRead(request.Text);
    case RequestKind::Write:
    case RequestKind::Kill:
      return IsSignOnLocal(request.Text);
    case RequestKind::Terminal:
    case RequestKind::GroupRead:
    case RequestKind::StoreSession:
      return false;
  }
  return false;
}

}  // namespace zelvar::net
