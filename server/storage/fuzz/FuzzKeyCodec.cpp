// libFuzzer target for the key codec.
// 1. Any bytes: DecodeSubscripts never crashes, and whatever it accepts encodes back to the
//    very same bytes (one encoding per subscript), with consistent lengths.
// 2. The bytes as a list of subscripts (the first byte is the separator): each encodes and
//    decodes back, byte order of neighbours is M collation, and a prefix's successor lies
//    above every extension of the prefix.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "server/storage/tests/MCollation.h"
#include "server/storage/KeyCodec.h"

using namespace zelvar::storage;

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

int Sign(int c) { return c < 0 ? -1 : (c > 0 ? 1 : 0); }

void DecodeAnyBytes(std::string_view in) {
  std::vector<std::string> out;
  if (!DecodeSubscripts(in, out)) {
    std::string text;
    std::size_t len = EncodedSubscriptLength(in);
    Check(len == DecodeSubscript(in, text));
    return;
  }
  std::string again;
  std::size_t at = 0;
  for (const auto& s : out) {
    std::string text;
    std::size_t len = EncodedSubscriptLength(in.substr(at));
    Check(len > 0 && DecodeSubscript(in.substr(at), text) == len && text == s);
    at += len;
    AppendSubscript(again, s);
  }
  Check(at == in.size());
  Check(again == in);
}

void EncodeSubscripts(std::string_view in) {
  if (in.empty()) return;
  char separator = in[0];
  in.remove_prefix(1);
  std::vector<std::string> subs;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= in.size(); ++i) {
    if (i == in.size() || in[i] == separator) {
      subs.emplace_back(in.substr(start, i - start));
      start = i + 1;
    }
  }
  std::string whole;
  std::vector<std::string> keys;
  for (const auto& s : subs) {
    std::string key;
    AppendSubscript(key, s);
    std::vector<std::string> back;
    Check(DecodeSubscripts(key, back) && back.size() == 1 && back[0] == s);
    Check(EncodedSubscriptLength(key) == key.size());
    keys.push_back(key);
    whole += key;
  }
  std::vector<std::string> back;
  Check(DecodeSubscripts(whole, back) && back == subs);
  for (std::size_t i = 1; i < subs.size(); ++i) {
    Check(Sign(keys[i - 1].compare(keys[i])) == testing::ReferenceCollate(subs[i - 1], subs[i]));
  }
  // The first subscript as a parent: its successor bounds every child.
  std::string end = keys[0];
  MakePrefixSuccessor(end);
  for (std::size_t i = 1; i < keys.size(); ++i) {
    std::string child = keys[0] + keys[i];
    Check(keys[0] < child && child < end);
    Check(keys[i] <= keys[0] || end <= keys[i] || keys[i].compare(0, keys[0].size(), keys[0]) == 0);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  DecodeAnyBytes(in);
  EncodeSubscripts(in);
  return 0;
}
