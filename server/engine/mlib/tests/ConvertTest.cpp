// $ZCONVERT and $ZSTRIP.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "server/engine/MError.h"
#include "server/engine/mlib/MFunctions.h"
#include "server/engine/tests/ErrorCode.h"

namespace zelvar::mlib {
namespace {

using zelvar::testing::ErrorCode;

// The cases cover upper-case modes U and u, lower-case L, T, W, which capitalises each letter
// after a non-letter such as ( or ', and S, which capitalises after . ? or !. In the high-byte
// cases only bytes with a Latin-1 case partner change.
TEST(ZConvertCase, Modes) {
  const std::tuple<std::string, std::string, std::string> cases[] = {
      {"Hello World 1!", "U", "HELLO WORLD 1!"},
      {"Hello World 1!", "u", "HELLO WORLD 1!"},
      {"Hello World 1!", "L", "hello world 1!"},
      {"hello world", "T", "HELLO WORLD"},  // Latin-1 has no separate title case
      {"hELLO wORLD (yes) \"quoted\" o'neil", "W", "Hello World (Yes) \"Quoted\" O'Neil"},
      {"  hello. WORLD? yes!  no", "S", "  Hello. World? Yes!  No"},
      {"\xe9t\xe9 \xc0 \xdf\xff \xd7\xf7", "U", "\xc9T\xc9 \xc0 \xdf\xff \xd7\xf7"},
      {"\xc9T\xc9 \xde", "L", "\xe9t\xe9 \xfe"},
      {"", "U", ""},
  };
  for (const auto& [s, m, e] : cases) EXPECT_EQ(ZConvert(s, m), e) << m << ": " << s;
  // An unknown mode and an empty mode both raise ILLEGAL VALUE.
  EXPECT_EQ(ErrorCode([] { ZConvert("x", "Q"); }), "ILLEGAL VALUE");
  EXPECT_EQ(ErrorCode([] { ZConvert("x", ""); }), "ILLEGAL VALUE");
}

TEST(ZConvertTables, OutputAndInput) {
  struct Case {
    std::string Table, Plain, Encoded;
  };
  const Case cases[] = {
      {"HTML", "<a href=\"x\">Tom & Jerry's</a>", "&lt;a href=&quot;x&quot;&gt;Tom &amp; Jerry&#39;s&lt;/a&gt;"},
      {"html", "plain", "plain"},
      {"URL", "a b&c=d/\xe9~_.-", "a%20b%26c%3Dd%2F%E9~_.-"},
      {"JS", "it's \"x\"\\\n\t\x01", "it\\'s \\\"x\\\"\\\\\\n\\t\\x01"},
      {"UTF8", "caf\xe9 \xff", "caf\xc3\xa9 \xc3\xbf"},
      {"RAW", "\x01\xff", "\x01\xff"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ZConvert(c.Plain, "O", c.Table), c.Encoded) << c.Table;
    EXPECT_EQ(ZConvert(c.Encoded, "I", c.Table), c.Plain) << c.Table;
  }
  // HTML input decodes numeric and named entities. An unknown entity and a lone & are kept, and a
  // code above 255 becomes "?".
  EXPECT_EQ(ZConvert("&#65;&#x42;&nbsp;&bogus;&#999;&", "I", "HTML"), "AB\xa0&bogus;?&");
  // A short or non-hex percent escape is kept as written.
  EXPECT_EQ(ZConvert("%4", "I", "URL"), "%4");
  EXPECT_EQ(ZConvert("%zz%41", "I", "URL"), "%zzA");
  EXPECT_EQ(ZConvert("\\u0041\\u20AC\\x4", "I", "JS"), "A?x4");
  // A multi-byte sequence beyond Latin-1 becomes "?", while a byte that is not valid UTF-8 is kept
  // as it is.
  EXPECT_EQ(ZConvert("\xe2\x82\xac \xff a", "I", "UTF8"), "? \xff a");  // beyond Latin-1; not UTF-8
  EXPECT_EQ(ZConvert("x", "O"), "x");
  EXPECT_EQ(ErrorCode([] { ZConvert("x", "O", "EBCDIC"); }), "ILLEGAL VALUE");
  // Each < grows to four bytes, so the 80000-byte result exceeds the string limit.
  EXPECT_EQ(ErrorCode([] { ZConvert(std::string(20000, '<'), "O", "HTML"); }), "MAXSTRING");
}

TEST(ZStrip, ActionsAndMasks) {
  struct Case {
    std::string S, Action, Remove, Keep, Expected;
  };
  // Actions: < strips leading, > trailing and * all matching bytes, and = collapses runs. Classes
  // W, U, L, A, N, P, C and E choose the bytes, and ' excludes the class after it. Remove adds
  // bytes, and Keep protects bytes from removal.
  const Case cases[] = {
      {"  a  b  ", "<>W", "", "", "a  b"},
      {"  a  b  ", "<W", "", "", "a  b  "},
      {"  a  b  ", ">W", "", "", "  a  b"},
      {"  a  b  ", "*W", "", "", "ab"},
      {"  a  b  ", "<=>W", "", "", "a b"},
      {"aaaaaabc", "=", "a", "", "abc"},
      {"abaca", "=", "a", "", "abaca"},
      {"AbC123", "*U", "", "", "b123"},
      {"AbC123", "*L", "", "", "AC123"},
      {"AbC123", "*A", "", "", "123"},
      {"AbC123", "*N", "", "", "AbC"},
      {"a.b,c!", "*P", "", "", "abc"},
      {"a\x01" "b\x7f", "*C", "", "", "ab"},
      {"abc", "*E", "", "", ""},
      {"a1b2c3", "*E'N", "", "", "123"},
      {"a1b2c3", "*E'N'L", "", "", "a1b2c3"},
      {"hello world", "*", "lo", "", "he wrd"},
      {"hello world", "*A", "", "lo", "llo ol"},
      {"\t\xa0x ", "<>W", "", "", "x"},
      {"x", "*", "", "", "x"},
      {"", "<>W", "", "", ""},
      {"aab", "*=", "", "", "ERR"},
      {"aab", "W", "", "", "ERR"},
      {"aab", "*X", "", "", "ERR"},
      {"aab", "*'N", "", "", "ERR"},
      {"aab", "*'NA", "", "", "ERR"},
      {"aab", "*A'", "", "", "ERR"},
  };
  // A thrown error must carry the code FUNCTION and is recorded as "ERR".
  for (const auto& c : cases) {
    std::string got;
    try {
      got = ZStrip(c.S, c.Action, c.Remove, c.Keep);
    } catch (const MError& e) {
      EXPECT_EQ(e.Code, "FUNCTION");
      got = "ERR";
    }
    EXPECT_EQ(got, c.Expected) << c.S << " " << c.Action;
  }
}

}  // namespace
}  // namespace zelvar::mlib
