#include "apps/zelvar/ServerVerbs.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace zelvar::app {

std::optional<std::string> TakeOption(std::vector<std::string>& args, const std::string& name,
                                      std::string& error) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == name) {
      if (i + 1 >= args.size()) {
        error = name + " needs a value";
        args.erase(args.begin() + static_cast<long>(i));
        return std::nullopt;
      }
      std::string v = args[i + 1];
      args.erase(args.begin() + static_cast<long>(i), args.begin() + static_cast<long>(i) + 2);
      return v;
    }
    if (args[i].rfind(name + "=", 0) == 0) {
      std::string v = args[i].substr(name.size() + 1);
      args.erase(args.begin() + static_cast<long>(i));
      return v;
    }
  }
  return std::nullopt;
}

bool TakeFlag(std::vector<std::string>& args, const std::string& name) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == name) {
      args.erase(args.begin() + static_cast<long>(i));
      return true;
    }
  }
  return false;
}

namespace {

std::optional<std::string> AskHidden(const char* prompt) {
  int tty = open("/dev/tty", O_RDWR | O_CLOEXEC);
  if (tty < 0) return std::nullopt;
  termios old{};
  bool haveTerm = tcgetattr(tty, &old) == 0;
  if (haveTerm) {
    termios quiet = old;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    tcsetattr(tty, TCSAFLUSH, &quiet);
  }
  (void)!write(tty, prompt, std::char_traits<char>::length(prompt));
  std::string line;
  char c;
  bool ok = false;
  while (read(tty, &c, 1) == 1) {
    if (c == '\n') {
      ok = true;
      break;
    }
    line.push_back(c);
  }
  if (haveTerm) tcsetattr(tty, TCSAFLUSH, &old);
  (void)!write(tty, "\n", 1);
  close(tty);
  if (!ok && line.empty()) return std::nullopt;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

}  // namespace

std::optional<std::string> ObtainPassword(std::vector<std::string>& args, bool confirm,
                                          std::string& error) {
  if (auto file = TakeOption(args, "--password-file", error)) {
    std::ifstream in(*file);
    std::string line;
    if (!in || !std::getline(in, line)) {
      error = "cannot read the password file " + *file;
      return std::nullopt;
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) error = "the password file " + *file + " holds an empty password";
    return line.empty() ? std::nullopt : std::optional<std::string>(line);
  }
  if (!error.empty()) return std::nullopt;
  if (const char* env = std::getenv("ORVANE_PASSWORD"); env && *env) return std::string(env);
  auto first = AskHidden("Password: ");
  if (!first) {
    error = "no password: give --password-file FILE, set ORVANE_PASSWORD, or run on a terminal";
    return std::nullopt;
  }
  if (first->empty()) {
    error = "the password is empty";
    return std::nullopt;
  }
  if (confirm) {
    auto again = AskHidden("Password again: ");
    if (!again || *again != *first) {
      error = "the passwords differ";
      return std::nullopt;
    }
  }
  return first;
}

int PrintLines(const std::vector<std::string>& names) {
  for (const auto& name : names) std::printf("%s\n", name.c_str());
  return 0;
}

}  // namespace zelvar::app
