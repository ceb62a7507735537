#pragma once
// Where the output of one running request goes. The endpoint gives a session one sink per
// request; the session's principal device and wo^%srv write into it.
//
// Data requests (read, execute, group read): printed text collects until the next item or
// the end of the request and then travels as data chunks; every Item is exactly one chunk.
// Terminal requests: printed text and items go out as the raw terminal stream.
#include <optional>
#include <string>
#include <string_view>

namespace zelvar::net {

class ReplySink {
 public:
  virtual ~ReplySink() = default;
  // Bytes printed on the principal device.
  virtual void Output(std::string_view bytes) = 0;
  // One item of a list-producing command (wo^%srv): one "<GO ON>" chunk in data mode.
  virtual void Item(std::string_view value) = 0;
  // Push what is buffered to the client now (the job is about to wait).
  virtual void Flush() = 0;
  // Asks the client to compute a result for command and waits for its answer; nullopt
  // when the client is gone or the wait was interrupted.
  virtual std::optional<std::string> Callback(std::string_view command) = 0;
  // True for a terminal request (raw stream), false for data chunks.
  virtual bool IsTerminal() const = 0;
  // True once the client can no longer receive anything (closed or failed socket).
  virtual bool ClientGone() const = 0;
};

}  // namespace zelvar::net
