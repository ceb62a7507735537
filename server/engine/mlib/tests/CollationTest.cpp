// Collation ("]]" and subscript order) and the string relations "]" and "[".
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "server/engine/mlib/MNumber.h"

namespace zelvar::mlib {
namespace {

// GT.M's "]]" gives the same answers for the pairs within 18 digits.
TEST(Collation, SortsAfter) {
  // Each tuple is (a, b, whether a ]] b). Canonic numbers come before every string, in numeric
  // order. Other strings follow in byte order, so "01", "+1", "-0" and "1E3" sort as strings.
  const std::tuple<std::string, std::string, bool> cases[] = {
      {"", "", false},        {"a", "", true},         {"", "a", false},
      {"1", "", true},        {"", "-1", false},       {"2", "10", false},
      {"10", "2", true},      {"-1", "-2", true},      {"-10", "1", false},
      {".5", "0", true},      {"-.5", "0", false},     {"a", "99", true},
      {"99", "a", false},     {"01", "2", true},       {"01", "a", false},
      {"1.0", "2", true},     {"+1", "1", true},       {"1E3", "2", true},
      {"B", "a", false},      {"a", "B", true},        {"ab", "a", true},
      {"a", "ab", false},     {std::string("\x80"), "z", true},
      {"1", "1", false},      {"-0", "0", true},       {" ", "999", true},
      {"12345678901234567890", "9223372036854775807", true},
      {"12345678901234567891", "a", false},   // not canonic: a string, before "a"
      {"12345678901234567891", "9", true},
  };
  for (const auto& [a, b, r] : cases) EXPECT_EQ(SortsAfter(a, b), r) << "'" << a << "' ]] '" << b << "'";
}

TEST(Collation, OrdersASample) {
  std::vector<std::string> v = {"b", "10", "", "-3", "a", "2", "-.5", "01", ".25", "A", "1E2", "3.5"};
  // The comparator treats x as less than y exactly when y ]] x, so the sort gives collation order.
  std::sort(v.begin(), v.end(), [](const std::string& x, const std::string& y) { return SortsAfter(y, x); });
  // The empty string comes first, then numbers in value order, then non-canonic strings by byte.
  const std::vector<std::string> expected = {"", "-3", "-.5", ".25", "2", "3.5", "10", "01", "1E2", "A", "a", "b"};
  EXPECT_EQ(v, expected);
}

TEST(Collation, FollowsAndContains) {
  EXPECT_TRUE(Follows("b", "a"));
  EXPECT_FALSE(Follows("a", "b"));
  EXPECT_FALSE(Follows("a", "a"));
  EXPECT_TRUE(Follows("a", ""));
  // Follows compares bytes, so "10" does not follow "2", although "10" sorts after "2" under ]].
  EXPECT_TRUE(Follows("10", "2") == false);  // byte order, not numeric
  EXPECT_TRUE(Follows(std::string("\xff"), "a"));  // bytes compare unsigned
  EXPECT_TRUE(Follows("ab", "a"));
  EXPECT_TRUE(Contains("abc", "bc"));
  EXPECT_TRUE(Contains("abc", ""));
  EXPECT_TRUE(Contains("", ""));
  EXPECT_FALSE(Contains("", "a"));
  EXPECT_FALSE(Contains("abc", "cb"));
  // The explicit lengths keep the embedded NUL bytes in both strings.
  EXPECT_TRUE(Contains(std::string("a\0b", 3), std::string("\0", 1)));
}

}  // namespace
}  // namespace zelvar::mlib
