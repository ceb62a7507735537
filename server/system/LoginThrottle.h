#pragma once
// Slows down password guessing: after each failed sign-on for a user name, the next answer
// for that name waits longer (doubling from Base up to Cap); a success clears the count.
// Thread-safe; the wait itself is the caller's (so it can be interrupted).
#include <chrono>
#include <map>
#include <mutex>
#include <string>

namespace zelvar::system {

class LoginThrottle {
 public:
  using Clock = std::chrono::steady_clock;

  explicit LoginThrottle(std::chrono::milliseconds base = std::chrono::milliseconds(250),
                         std::chrono::milliseconds cap = std::chrono::milliseconds(4000))
      : FBase(base), FCap(cap) {}

  // How long a failure for user should be answered late (after counting it).
  std::chrono::milliseconds Failed(const std::string& user);
  void Succeeded(const std::string& user);
  // Entries idle longer than this are forgotten (bounded memory under many names).
  void Forget(std::chrono::minutes idle = std::chrono::minutes(15));

 private:
  struct Entry {
    int Failures = 0;
    Clock::time_point Last;
  };
  std::chrono::milliseconds FBase;
  std::chrono::milliseconds FCap;
  std::mutex FMutex;
  std::map<std::string, Entry> FEntries;
};

}  // namespace zelvar::system
