#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ListArguments.h"

using namespace std::string_literals;
using zelvar::net::DecodeListArguments;

TEST(ListArguments, DecodesTheElementKinds) {
  struct Case {
    const char* Name;
    std::string Bytes;
    std::vector<std::string> Elements;
  };
  const std::vector<Case> cases = {
      {"empty list", "", {}},
      {"string", "\x05\x01" "abc"s, {"abc"}},
      {"three strings", "\x03\x01u\x03\x01p\x02\x01"s, {"u", "p", ""}},
      {"integer 5", "\x03\x04\x05"s, {"5"}},
      {"integer 0", "\x02\x04"s, {"0"}},
      {"integer 256", "\x04\x04\x00\x01"s, {"256"}},
      {"integer -1", "\x02\x05"s, {"-1"}},
      {"integer -2", "\x03\x05\xfe"s, {"-2"}},
      {"decimal 1.5", "\x07\x06\xf8\x80\xd1\xf0\x08"s, {"1.5"}},
      {"decimal -1.5", "\x07\x07\xf8\x80\x2e\x0f\xf7"s, {"-1.5"}},
      {"decimal .5 is canonic", "\x07\x06\xf8\x80\xf0\xfa\x02"s, {".5"}},
      {"decimal with a positive power", "\x04\x06\x02\x0f"s, {"1500"}},
      {"smallest negative integer of eight bytes", "\x0a\x05"s + std::string(8, '\0'), {"-18446744073709551616"}},
      {"empty element", "\x01"s, {""}},
      {"long form", "\x00\xff\x00\x01"s + std::string(254, 'a'), {std::string(254, 'a')}},
      {"long form short data", "\x00\x04\x00\x01" "abc"s, {"abc"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> out;
    ASSERT_TRUE(DecodeListArguments(c.Bytes, out)) << c.Name;
    EXPECT_EQ(out, c.Elements) << c.Name;
  }
}

TEST(ListArguments, RejectsMalformedBytes) {
  const std::vector<std::string> cases = {
      "\x05\x01" "ab"s,          // element longer than the bytes
      "\x00\x05"s,               // truncated long header
      "\x00\x00\x00\x01"s,       // long form of length zero
      "\x03\x02x"s,              // unknown type
      "\x02"s,                   // length byte without type
      "\x0b\x04" "123456789"s,   // integer wider than 64 bits
      "\x02\x06"s,               // decimal without exponent
  };
  for (const auto& bytes : cases) {
    std::vector<std::string> out;
    EXPECT_FALSE(DecodeListArguments(bytes, out)) << testing::PrintToString(bytes);
  }
}
