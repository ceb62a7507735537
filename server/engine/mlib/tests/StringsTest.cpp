// $PIECE, $LENGTH, $EXTRACT, $FIND, $TRANSLATE, $REVERSE, $ASCII, $CHAR and the SET forms.
// Expected values are what GT.M prints for the same calls.
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "server/engine/MError.h"
#include "server/engine/mlib/MFunctions.h"

namespace zelvar::mlib {
namespace {

constexpr std::int64_t kHuge = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kLow = std::numeric_limits<std::int64_t>::min();

TEST(StringPiece, Get) {
  struct Case {
    std::string S, D;
    std::int64_t From, To;
    std::string Expected;
  };
  const Case cases[] = {
      {"a,b,c", ",", 1, 1, "a"},      {"a,b,c", ",", 2, 2, "b"},       {"a,b,c", ",", 3, 3, "c"},
      {"a,b,c", ",", 4, 4, ""},       {"a,b,c", ",", 0, 0, ""},        {"a,b,c", ",", 0, 2, "a,b"},
      {"a,b,c", ",", -5, 2, "a,b"},   {"a,b,c", ",", 3, 2, ""},        {"a,b,c", ",", 2, 99, "b,c"},
      {"a,b,c", "", 1, 1, ""},        {"a::b::c", "::", 2, 2, "b"},    {"aaa", "aa", 2, 2, "a"},
      {"", ",", 1, 1, ""},            {",", ",", 2, 2, ""},            {"abc", "x", 1, 1, "abc"},
      {"abc", "x", 2, 2, ""},         {"a,b,c", ",", kHuge, kHuge, ""}, {"a,b,c", ",", kLow, kHuge, "a,b,c"},
      {"a,b,c", ",", 1, kLow, ""},    {"a,,c", ",", 2, 2, ""},         {"a,,c", ",", 2, 3, ",c"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Piece(c.S, c.D, c.From, c.To), c.Expected) << c.S << " / " << c.D << " " << c.From << ":" << c.To;
}

TEST(StringPiece, Count) {
  const std::tuple<std::string, std::string, std::int64_t> cases[] = {
      {"", ",", 1}, {"a", ",", 1}, {"a,", ",", 2}, {"aaa", "aa", 2}, {"abc", "", 0}, {",,", ",", 3}, {"a::b", "::", 2},
  };
  for (const auto& [s, d, n] : cases) EXPECT_EQ(PieceCount(s, d), n) << s << " / " << d;
}

TEST(StringPiece, Set) {
  struct Case {
    std::string S, D;
    std::int64_t From, To;
    std::string Value, Expected;
  };
  const Case cases[] = {
      {"a,b", ",", 0, 0, "Z", "a,b"},        {"a,b", ",", -1, 2, "Z", "Z"},        {"a,b", ",", 3, 1, "Z", "a,b"},
      {"a,b", ",", 5, 5, "Z", "a,b,,,Z"},    {"a,b,c,d", ",", 2, 3, "Z", "a,Z,d"}, {"a,b", ",", 2, 9, "Z", "a,Z"},
      {"", ",", 3, 3, "Z", ",,Z"},           {"a,b", "", 1, 1, "Z", "Z"},          {"a,b", "::", 3, 3, "Z", "a,b::::Z"},
      {"a,b,c", ",", 2, 2, "", "a,,c"},      {"a,b,c", ",", 1, 1, "x,y", "x,y,b,c"}, {"", ",", 1, 1, "Z", "Z"},
      {"a,b", ",", 2, kHuge, "Z", "a,Z"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(SetPiece(c.S, c.D, c.From, c.To, c.Value), c.Expected)
        << c.S << " / " << c.D << " " << c.From << ":" << c.To << " = " << c.Value;
}

TEST(StringPiece, SetBeyondMaxStringRaises) {
  EXPECT_THROW(SetPiece("a", ",", kHuge, kHuge, "x"), MError);
  EXPECT_THROW(SetPiece("a", ",", 40000, 40000, "x"), MError);
  EXPECT_THROW(SetPiece(std::string(20000, 'x') + ",a", ",", 2, 2, std::string(20000, 'y')), MError);
  EXPECT_EQ(SetPiece("a", ",", 32766, 32766, "").size(), 32766u);
}

TEST(StringExtract, GetAndSet) {
  const std::tuple<std::string, std::int64_t, std::int64_t, std::string> gets[] = {
      {"abc", 0, 0, ""},  {"abc", -1, 2, "ab"}, {"abc", 2, 99, "bc"}, {"abc", 3, 2, ""},   {"abc", 4, 4, ""},
      {"abc", 1, 1, "a"}, {"", 1, 1, ""},       {"abc", kLow, kHuge, "abc"}, {"abc", kHuge, kHuge, ""},
  };
  for (const auto& [s, f, t, e] : gets) EXPECT_EQ(Extract(s, f, t), e) << s << " " << f << ":" << t;
  const std::tuple<std::string, std::int64_t, std::int64_t, std::string, std::string> sets[] = {
      {"abc", 5, 5, "Z", "abc Z"}, {"abc", 2, 2, "ZZ", "aZZc"}, {"abc", 0, 0, "Z", "abc"},
      {"abc", 3, 2, "Z", "abc"},   {"abc", -1, 1, "Z", "Zbc"},  {"abc", 2, 9, "Z", "aZ"},
      {"abc", 5, 6, "Z", "abc Z"}, {"abc", 4, 4, "Z", "abcZ"},  {"", 1, 1, "Z", "Z"},
      {"abc", 1, 3, "", ""},
  };
  for (const auto& [s, f, t, v, e] : sets) EXPECT_EQ(SetExtract(s, f, t, v), e) << s << " " << f << ":" << t;
  EXPECT_THROW(SetExtract("abc", kHuge, kHuge, "x"), MError);
  EXPECT_THROW(SetExtract("abc", 32768, 32768, "x"), MError);
  EXPECT_EQ(SetExtract("", 32767, 32767, "x").size(), 32767u);
}

TEST(StringFind, Positions) {
  const std::tuple<std::string, std::string, std::int64_t, std::int64_t> cases[] = {
      {"abc", "b", 1, 3},  {"abc", "b", 3, 0},  {"abc", "", 2, 2},  {"abc", "", 10, 10}, {"abc", "", 4, 4},
      {"abc", "", 0, 1},   {"abc", "c", -5, 4}, {"", "", 1, 1},     {"aaa", "aa", 2, 4}, {"abc", "abcd", 1, 0},
      {"abc", "c", kHuge, 0}, {"abcabc", "bc", 4, 7}, {"abc", "a", kLow, 2},
  };
  for (const auto& [s, sub, start, e] : cases) EXPECT_EQ(Find(s, sub, start), e) << s << " " << sub << " " << start;
}

TEST(StringTranslate, Maps) {
  const std::tuple<std::string, std::string, std::string, std::string> cases[] = {
      {"abcabc", "ab", "x", "xcxc"}, {"abc", "", "", "abc"}, {"abc", "aa", "xy", "xbc"}, {"abc", "abc", "cab", "cab"},
      {"hello", "lo", "", "he"},     {"", "a", "b", ""},     {"a\xff", "\xff", "\x01", "a\x01"},
  };
  for (const auto& [s, f, t, e] : cases) EXPECT_EQ(Translate(s, f, t), e) << s;
}

TEST(StringBytes, ReverseAsciiChar) {
  EXPECT_EQ(Reverse("abc"), "cba");
  EXPECT_EQ(Reverse(""), "");
  EXPECT_EQ(Ascii("abc", 1), 97);
  EXPECT_EQ(Ascii("abc", 0), -1);
  EXPECT_EQ(Ascii("abc", 4), -1);
  EXPECT_EQ(Ascii("", 1), -1);
  EXPECT_EQ(Ascii("abc", -1), -1);
  EXPECT_EQ(Ascii("\xff", 1), 255);
  EXPECT_EQ(Ascii("abc", kHuge), -1);
  EXPECT_EQ(Char(65), "A");
  EXPECT_EQ(Char(0), std::string(1, '\0'));
  EXPECT_EQ(Char(255), "\xff");
  EXPECT_EQ(Char(-1), "");
  EXPECT_EQ(Char(256), "");
  EXPECT_EQ(Char(kHuge), "");
}

}  // namespace
}  // namespace zelvar::mlib
