#pragma once
// The principal device of a job: where WRITE sends bytes and READ takes them from. The server
// puts a socket stream or chunked replies behind it, the zelvar program a terminal, tests a
// buffer. $X and $Y are kept by the job; the device only moves bytes.
#include <atomic>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelvar::engine {

class MValue;

enum class ReadStatus {
  Ok,           // a line (or character) was read
  Timeout,      // the time-out passed first
  EndOfFile,    // no more input
  Interrupted,  // the job's interrupt flag was raised while waiting
};

class Device {
 public:
  virtual ~Device() = default;
  // The name $IO and $PRINCIPAL show.
  virtual std::string Name() const = 0;
  virtual void Write(std::string_view bytes) = 0;
  // The bytes of "!" (a new line) and "#" (a new page).
  virtual std::string_view NewLine() const { return "\n"; }
  virtual std::string_view FormFeed() const { return "\f"; }
  // Reads up to a line end (not stored; the terminator goes to terminator) or maxChars bytes.
  // timeout: seconds, nullopt waits without limit. The implementation checks interrupt at
  // least every 100 ms while it waits.
  virtual ReadStatus ReadLine(std::string& out, std::optional<std::size_t> maxChars,
                              std::optional<double> timeout, const std::atomic<bool>& interrupt,
                              std::string& terminator) = 0;
  // Reads one byte (its code in code).
  virtual ReadStatus ReadChar(int& code, std::optional<double> timeout,
                              const std::atomic<bool>& interrupt) = 0;
  virtual void Flush() {}
  // WRITE /name(args); false when the device has no such control.
  virtual bool Control(const std::string& name, const std::vector<MValue>& args) {
    (void)name;
    (void)args;
    return false;
  }
};

}  // namespace zelvar::engine
