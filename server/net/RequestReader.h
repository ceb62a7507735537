#pragma once
// Cuts client requests out of the bytes received on a session's socket. Pure code: the
// socket only feeds bytes in, so every framing rule is testable offline and fuzzable.
//
// A request is taken only when all of its bytes are there; a length that disagrees with the
// framing, an unknown request letter, an overlong header or a length above the limit makes
// the stream Malformed for good (the session cannot find the next request boundary again,
// so it must end). Lone zero bytes between requests are skipped: the client's job
// identifier carries its own terminator, so the "MR:" requests end in two of them.
#include <cstddef>
#include <string>
#include <string_view>

#include "server/net/Request.h"

namespace zelvar::net {

class RequestReader {
 public:
  struct Limits {
    std::size_t MaxText = 1 << 20;  // largest counted text of one request
    std::size_t MaxHeader = 256;    // longest key, identifier or namespace field
  };
  enum class Status { NeedMore, Ready, Malformed };

  RequestReader();
  explicit RequestReader(Limits limits);

  void Feed(std::string_view bytes);
  // Ready: out holds the next request, consumed from the buffer. NeedMore: feed more bytes.
  // Malformed: Error() says why; every later call returns Malformed again.
  Status Next(Request& out);

  const std::string& Error() const { return FError; }
  std::size_t Buffered() const { return FBuffer.size() - FStart; }
  const Limits& GetLimits() const { return FLimits; }

 private:
  Status Fail(std::string why);
  void Compact();

  Limits FLimits;
  std::string FBuffer;
  std::size_t FStart = 0;
  std::string FError;
};

}  // namespace zelvar::net
