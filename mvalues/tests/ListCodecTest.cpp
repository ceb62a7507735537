#include "mvalues/ListCodec.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace listcodec = orvane::mvalues::listcodec;

namespace {

// Every writer of the three layers goes through these; a value must come back from the
// bytes it was written as, at the boundaries where the byte count changes.
TEST(ListCodec, IntegersAndDecimalsComeBackFromTheirBytes) {
  const std::int64_t Values[] = {0, 1, -1, 127, 128, -128, -129, 255, 256, -256, -257,
                                 std::numeric_limits<std::int64_t>::max(),
                                 std::numeric_limits<std::int64_t>::min()};
  for (std::int64_t Value : Values) {
    for (bool Decimal : {false, true}) {
      std::string Bytes;
      if (Decimal)
        listcodec::AppendDecimal(Bytes, Value, -3);
      else
        listcodec::AppendInteger(Bytes, Value);
      listcodec::ListElement E;
      ASSERT_EQ(listcodec::ReadElement(Bytes, 0, E), listcodec::ReadStatus::Element) << Value;
      EXPECT_EQ(E.Size, Bytes.size()) << Value;
      const bool Negative = Value < 0;
      EXPECT_EQ(E.Type, Decimal ? (Negative ? listcodec::kNegativeDecimal : listcodec::kPositiveDecimal)
                                : (Negative ? listcodec::kNegativeInteger : listcodec::kPositiveInteger));
      std::string_view Data = E.Data;
      if (Decimal) {
        EXPECT_EQ(static_cast<signed char>(Data[0]), -3);
        Data.remove_prefix(1);
      }
      const unsigned __int128 Expected =
          Negative ? static_cast<unsigned __int128>(0 - static_cast<std::uint64_t>(Value))
                   : static_cast<unsigned __int128>(Value);
      EXPECT_TRUE(listcodec::Magnitude(Data, Negative) == Expected) << Value;
    }
  }
}

TEST(ListCodec, ReadsTheLayoutOnly) {
  struct Case {
    const char* Name;
    std::string Bytes;
    listcodec::ReadStatus Status;
    std::size_t Size;
    bool Defined;
  };
  using namespace std::string_literals;
  const Case Cases[] = {
      {"empty element", "\x01"s, listcodec::ReadStatus::Element, 1, false},
      {"short form", "\x03\x01x"s, listcodec::ReadStatus::Element, 3, true},
      {"unknown type is still an element", "\x03\x63x"s, listcodec::ReadStatus::Element, 3, true},
      {"short form cut", "\x04\x01x"s, listcodec::ReadStatus::Truncated, 0, false},
      {"long form", "\x00\x02\x00\x01x"s, listcodec::ReadStatus::Element, 5, true},
      {"long form counting zero", "\x00\x00\x00"s, listcodec::ReadStatus::Element, 3, false},
      {"long header cut", "\x00\x02"s, listcodec::ReadStatus::Truncated, 0, false},
      {"long form cut", "\x00\x05\x00\x01x"s, listcodec::ReadStatus::Truncated, 0, false},
      {"nothing left", ""s, listcodec::ReadStatus::End, 0, false},
  };
  for (const Case& C : Cases) {
    listcodec::ListElement E;
    ASSERT_EQ(listcodec::ReadElement(C.Bytes, 0, E), C.Status) << C.Name;
    if (C.Status != listcodec::ReadStatus::Element) continue;
    EXPECT_EQ(E.Size, C.Size) << C.Name;
    EXPECT_EQ(E.Defined, C.Defined) << C.Name;
  }
}

TEST(ListCodec, CanonicDecimals) {
  EXPECT_EQ(listcodec::CanonicDecimal(false, 150000000, -8), "1.5");
  EXPECT_EQ(listcodec::CanonicDecimal(true, 5, -1), "-.5");
  EXPECT_EQ(listcodec::CanonicDecimal(false, 15, 2), "1500");
  EXPECT_EQ(listcodec::CanonicDecimal(true, 0, -3), "0");
  EXPECT_EQ(listcodec::CanonicDecimal(false, 100, -2), "1");
}

TEST(ListCodec, ElementsTooLongAreRefused) {
  std::string Out;
  EXPECT_TRUE(listcodec::AppendString(Out, std::string(listcodec::kMaxElementData, 'a')));
  const std::size_t Size = Out.size();
  EXPECT_FALSE(listcodec::AppendString(Out, std::string(listcodec::kMaxElementData + 1, 'a')));
  EXPECT_EQ(Out.size(), Size);
}

}  // namespace
