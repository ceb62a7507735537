// $JUSTIFY and $FNUMBER. Where the value is shared with GT.M, the expected text is what
// GT.M prints for the same call.
#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>

#include "server/engine/MError.h"
#include "server/engine/mlib/MFunctions.h"
#include "server/engine/tests/ErrorCode.h"

namespace zelvar::mlib {
namespace {

using zelvar::testing::ErrorCode;

// Justify pads on the left with spaces up to the width and never cuts the text, so "abc" at width
// 2 stays "abc" and any width of zero or less leaves the text as it is. A width of 32767 is
// accepted, while 32768 and the int64 maximum both raise MAXSTRING, so the width check must not
// overflow on huge widths.
TEST(FormatJustify, TwoArguments) {
  EXPECT_EQ(Justify("ab", 5), "   ab");
  EXPECT_EQ(Justify("abc", 2), "abc");
  EXPECT_EQ(Justify("ab", -3), "ab");
  EXPECT_EQ(Justify("", 0), "");
  EXPECT_EQ(Justify("x", 32767).size(), 32767u);
  EXPECT_EQ(ErrorCode([] { Justify("x", 32768); }), "MAXSTRING");
  EXPECT_EQ(ErrorCode([] { Justify("x", std::numeric_limits<std::int64_t>::max()); }), "MAXSTRING");
}

TEST(FormatJustify, ThreeArguments) {
  // Each tuple holds the number text, the width, the decimals and the expected text. Rounding is
  // half away from zero ("1.005" gives "1.01", "-2.5" gives "-3"), and text that is not a number
  // counts as 0 ("abc" gives "0.00"). A result that rounds to zero loses its minus sign, so "-.4"
  // gives "0" and "-.001" gives "0.00". With decimals, a zero is always written before the point,
  // unlike the canonic ".5". A carry can add a digit, as with "9.995" giving "10.00".
  const std::tuple<std::string, std::int64_t, std::int64_t, std::string> cases[] = {
      {".5", 0, 2, "0.50"},         {"-.5", 0, 2, "-0.50"},        {"1.005", 0, 2, "1.01"},
      {"2.5", 5, 0, "    3"},       {"-2.5", 0, 0, "-3"},          {"-.4", 0, 0, "0"},
      {"abc", 6, 2, "  0.00"},      {"123.456", 10, 1, "     123.5"}, {".001", 1, 2, "0.00"},
      {"-.001", 1, 2, "0.00"},      {"5", 3, 3, "5.000"},          {"12345678901234567", 0, 2, "12345678901234567.00"},
      {"9.995", 0, 2, "10.00"},     {"-9.5", 0, 0, "-10"},         {"999.9999", 0, 3, "1000.000"},
      {"1E20", 0, 1, "100000000000000000000.0"}, {"1E-20", 0, 3, "0.000"}, {"0", 0, 0, "0"},
      {".05", 0, 1, "0.1"},
  };
  // The inputs are streamed into the failure message so that a failing case can be identified.
  for (const auto& [n, w, d, e] : cases) EXPECT_EQ(Justify3(n, w, d), e) << n << " " << w << " " << d;
  // Negative decimals raise ILLEGAL VALUE. Decimals or widths that would make an over-long result
  // raise MAXSTRING, and the int64 maximum must not overflow that check.
  EXPECT_EQ(ErrorCode([] { Justify3("1", 5, -1); }), "ILLEGAL VALUE");
  EXPECT_EQ(ErrorCode([] { Justify3("1", 0, 40000); }), "MAXSTRING");
  EXPECT_EQ(ErrorCode([] { Justify3("1", 0, std::numeric_limits<std::int64_t>::max()); }), "MAXSTRING");
  EXPECT_EQ(ErrorCode([] { Justify3("1", 40000, 2); }), "MAXSTRING");
}

// One FNumber call with its expected text. An empty Decimals means the third argument is left out.
struct FnCase {
  const char* Num;
  const char* Format;
  std::optional<std::int64_t> Decimals;
  const char* Expected;
};

// With decimals left out, FNumber keeps the canonic text, so ".5" stays ".5", while 2 decimals
// give "0.50". From the cases, "+" adds a plus to non-negative values, "-" drops a minus, ","
// groups thousands, "T" moves the sign, or a space, after the number, and "P" puts negatives in
// parentheses and other values between spaces. In "-+" each flag acts on its own sign:
// "+1234567.891" and "1234.5". Lower-case codes work the same as upper-case ones.
TEST(FormatFNumber, SharedWithAnotherM) {
  const FnCase cases[] = {
      {"1234567.891", "", {}, "1234567.891"},   {"1234567.891", "+", {}, "+1234567.891"},
      {"1234567.891", "-", {}, "1234567.891"},  {"1234567.891", ",", {}, "1,234,567.891"},
      {"1234567.891", "T", {}, "1234567.891 "}, {"1234567.891", "T+", {}, "1234567.891+"},
      {"1234567.891", "P", {}, " 1234567.891 "}, {"1234567.891", "P,", {}, " 1,234,567.891 "},
      {"1234567.891", "", 2, "1234567.89"},     {"1234567.891", ",", 0, "1,234,568"},
      {"1234567.891", "-+", {}, "+1234567.891"}, {"1234567.891", "P", 1, " 1234567.9 "},
      {"1234567.891", "T", 2, "1234567.89 "},
      {"-1234.5", "", {}, "-1234.5"},   {"-1234.5", "+", {}, "-1234.5"},   {"-1234.5", "-", {}, "1234.5"},
      {"-1234.5", ",", {}, "-1,234.5"}, {"-1234.5", "T", {}, "1234.5-"},   {"-1234.5", "T+", {}, "1234.5-"},
      {"-1234.5", "P", {}, "(1234.5)"}, {"-1234.5", "P,", {}, "(1,234.5)"}, {"-1234.5", "", 2, "-1234.50"},
      {"-1234.5", ",", 0, "-1,235"},    {"-1234.5", "-+", {}, "1234.5"},   {"-1234.5", "P", 1, "(1234.5)"},
      {"-1234.5", "T", 2, "1234.50-"},
      {".5", "", {}, ".5"},      {".5", "+", {}, "+.5"},   {".5", "T", {}, ".5 "},  {".5", "P", {}, " .5 "},
      {".5", "", 2, "0.50"},     {".5", ",", 0, "1"},      {".5", "P", 1, " 0.5 "},
      {"-.5", "", {}, "-.5"},    {"-.5", "P", {}, "(.5)"}, {"-.5", "", 2, "-0.50"}, {"-.5", ",", 0, "-1"},
      {"-.5", "P", 1, "(0.5)"},  {"-.5", "T", 2, "0.50-"},
      {"0", "", {}, "0"},        {"0", "P", {}, " 0 "},    {"0", "", 2, "0.00"},    {"0", "P", 1, " 0.0 "},
      {"-.001", "", {}, "-.001"}, {"-.001", "", 2, "0.00"}, {"-.001", ",", 0, "0"}, {"-.001", "P", 1, " 0.0 "},
      {"-.001", "T", 2, "0.00 "},
      {"100", ",", {}, "100"},   {"-7", "T", 2, "7.00-"},  {"-7", "P", 1, "(7.0)"},
      {"1.005", "", 2, "1.01"},  {"2.5", "", 0, "3"},      {"-2.5", "", 0, "-3"},   {"123", "", 3, "123.000"},
      {"123", "t", {}, "123 "},  {"123", "p", {}, " 123 "},
  };
  // An omitted decimals argument is shown as "-" in the failure message.
  for (const auto& c : cases)
    EXPECT_EQ(FNumber(c.Num, c.Format, c.Decimals), c.Expected)
        << c.Num << " '" << c.Format << "' " << (c.Decimals ? std::to_string(*c.Decimals) : "-");
}

// These codes go beyond the shared set. "." swaps the two separators, "L", "N" and "O" leave these
// values unchanged, grouping works past 64-bit width, and empty or non-numeric text formats as 0.
// Rounding can carry into a new thousands group: "999.996" becomes "1,000.00".
TEST(FormatFNumber, CacheCodes) {
  const FnCase cases[] = {
      {"0", "+", {}, "+0"},                 // zero is non-negative
      {"0", "T+", {}, "0+"},
      {"1234567.891", ".", {}, "1.234.567,891"},  // European separators
      {"-1234.5", ".", 2, "-1.234,50"},
      {"1234", "L", {}, "1234"},            {"-1234", "L", {}, "-1234"},
      {"1234567", "N", {}, "1234567"},      {"1234567", "O,", {}, "1,234,567"},
      {"12345678901234567890", ",", {}, "12,345,678,901,234,567,890"},
      {"abc", "", {}, "0"},                 {"", "", 2, "0.00"},
      {"999.996", ",", 2, "1,000.00"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FNumber(c.Num, c.Format, c.Decimals), c.Expected)
        << c.Num << " '" << c.Format << "' " << (c.Decimals ? std::to_string(*c.Decimals) : "-");
}

TEST(FormatFNumber, Errors) {
  // Unknown or clashing codes raise FUNCTION. "P" after "+" or "-" raises SYNTAX, while "PT"
  // raises FUNCTION, so the kind of error depends on the order of the codes. A space is not a
  // code. Decimals are checked as in Justify3.
  const std::tuple<const char*, std::optional<std::int64_t>, const char*> cases[] = {
      {"X", {}, "FUNCTION"},   {"PT", {}, "FUNCTION"},  {"+P", {}, "SYNTAX"},     {"-P", {}, "SYNTAX"},
      {",.", {}, "FUNCTION"},  {",N", {}, "FUNCTION"},  {".O", {}, "FUNCTION"},   {"LT", {}, "FUNCTION"},
      {"", -1, "ILLEGAL VALUE"}, {"", 40000, "MAXSTRING"}, {" ", {}, "FUNCTION"},
  };
  // Each format is applied to the number "1". Only the error code is compared.
  for (const auto& [f, d, code] : cases) EXPECT_EQ(ErrorCode([&] { FNumber("1", f, d); }), code) << f;
}

}  // namespace
}  // namespace zelvar::mlib
