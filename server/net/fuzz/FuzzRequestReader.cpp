// Arbitrary bytes into the request reader, fed in pieces whose sizes come from the input
// itself: it must never crash, loop or accept a request whose parts disagree with the bytes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "server/net/ListArguments.h"
#include "server/net/RequestReader.h"
#include "server/net/SignOnGate.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  zelvar::net::RequestReader reader(zelvar::net::RequestReader::Limits{4096, 64});
  std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::size_t piece = 1 + data[0] % 17;
  std::size_t taken = 0;
  while (taken < bytes.size()) {
    auto part = bytes.substr(taken, piece);
    taken += part.size();
    reader.Feed(part);
    zelvar::net::Request r;
    for (;;) {
      auto st = reader.Next(r);
      if (st != zelvar::net::RequestReader::Status::Ready) break;
      if (r.Text.size() > 4096 || r.Value.size() > 4096) __builtin_trap();
      (void)zelvar::net::AllowedBeforeSignOn(r);
      std::vector<std::string> fields;
      (void)zelvar::net::DecodeListArguments(r.Text, fields);
    }
    if (reader.Buffered() > bytes.size()) __builtin_trap();
  }
  return 0;
}
