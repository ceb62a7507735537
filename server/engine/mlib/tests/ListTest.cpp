// $LIST values: byte layout shared with the client's list codec, element access, the SET
// form and malformed bytes.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "server/engine/MError.h"
#include "server/engine/mlib/MFunctions.h"
#include "server/engine/mlib/MNumber.h"
#include "server/engine/tests/ErrorCode.h"

namespace zelvar::mlib {
namespace {

using zelvar::testing::ErrorCode;

// Writes each byte as two upper-case hex digits, with single spaces between the pairs, so that
// expected encodings read as "05 01 61". An empty input gives "".
std::string Hex(std::string_view s) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    if (!out.empty()) out += ' ';
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// Builds raw bytes from ints. Each int is narrowed to char, so zero bytes and values above 127 can
// be written directly.
std::string Bytes(std::initializer_list<int> b) {
  std::string s;
  for (int c : b) s += static_cast<char>(c);
  return s;
}

std::string Repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// The flag tells ListBuild to encode the text as a number (Num) or as a string (Str).
std::optional<ListItem> Str(std::string v) { return ListItem{std::move(v), false}; }
std::optional<ListItem> Num(std::string v) { return ListItem{std::move(v), true}; }

TEST(ListBytes, ElementsAsTheClientReadsThem) {
  // Each pair holds one item and the hex of the one-element list that ListBuild makes from it. The
  // first byte counts the whole element including itself, so "abc" takes 5 bytes. Numbers are
  // stored by value, so the number "abc" encodes like 0, and a value too wide for 64 bits ("1E25")
  // is stored as its digits. An undefined item (nullopt) is the single byte "01".
  const std::pair<std::optional<ListItem>, std::string> cases[] = {
      {Str("abc"), "05 01 61 62 63"},
      {Str(""), "02 01"},
      {Num("5"), "03 04 05"},
      {Num("0"), "02 04"},
      {Num("256"), "04 04 00 01"},
      {Num("-1"), "02 05"},
      {Num("-2"), "03 05 FE"},
      {Num("127"), "03 04 7F"},
      {Num("128"), "03 04 80"},
      {Num("-128"), "03 05 80"},
      {Num("-129"), "03 05 7F"},
      {Num("-256"), "03 05 00"},
      {Num("9223372036854775807"), "0A 04 FF FF FF FF FF FF FF 7F"},
      {Num("-9223372036854775807"), "0A 05 01 00 00 00 00 00 00 80"},
      {Num("1.5"), "04 06 FF 0F"},
      {Num("-1.5"), "04 07 FF F1"},
      {Num(".25"), "04 06 FE 19"},
      {Num("-.1"), "03 07 FF"},
      {Num("1E-128"), "04 06 80 01"},
      {Num("1E25"), "1C 01 31" + Repeat(" 30", 25)},  // beyond 64 bits: its text
      {Num("abc"), "02 04"},  // a number's value, not its text
      {std::nullopt, "01"},
  };
  // The failure message shows "undefined" for a nullopt item.
  for (const auto& [item, hex] : cases) EXPECT_EQ(Hex(ListBuild({item})), hex) << (item ? item->Value : "undefined");
}

// A 253-byte string still fits the one-byte length: FF counts the 2 header bytes plus 253. At 254
// bytes the element switches to a four-byte header that starts with a zero byte, for 258 bytes in
// all.
TEST(ListBytes, LengthForms) {
  std::string s253(253, 'x'), s254(254, 'y');
  std::string l253 = ListBuild({Str(s253)});
  std::string l254 = ListBuild({Str(s254)});
  EXPECT_EQ(Hex(l253.substr(0, 2)), "FF 01");
  EXPECT_EQ(l253.size(), 255u);
  EXPECT_EQ(Hex(l254.substr(0, 4)), "00 FF 00 01");
  EXPECT_EQ(l254.size(), 258u);
  EXPECT_EQ(ListElement(l253, 1), s253);
  EXPECT_EQ(ListElement(l254, 1), s254);
  // The long form is read whatever its size.
  EXPECT_EQ(ListElement(Bytes({0, 4, 0, 1, 'a', 'b', 'c'}), 1), "abc");
  // 32000 bytes make a round trip through the long form.
  std::string big(32000, 'z');
  EXPECT_EQ(ListElement(ListBuild({Str(big)}), 1), big);
}

// ListElement also decodes layouts that ListBuild never writes, and returns the canonic text, so
// each expected value is a normalised number or a string.
TEST(ListBytes, ReadsWhatOtherWritersProduce) {
  // The client writes decimals with eight places; other servers send 16-bit text and doubles.
  EXPECT_EQ(ListElement(Bytes({7, 6, 0xF8, 0x80, 0xD1, 0xF0, 0x08}), 1), "1.5");
  EXPECT_EQ(ListElement(Bytes({7, 7, 0xF8, 0x80, 0x2E, 0x0F, 0xF7}), 1), "-1.5");
  EXPECT_EQ(ListElement(Bytes({3, 6, 0xF8}), 1), "0");
  EXPECT_EQ(ListElement(Bytes({4, 6, 0x02, 0x05}), 1), "500");  // a positive exponent
  EXPECT_EQ(ListElement(Bytes({6, 2, 'a', 0, 0x01, 0x04}), 1), "a?");
  EXPECT_EQ(ListElement(Bytes({10, 8, 0, 0, 0, 0, 0, 0, 0xF8, 0x3F}), 1), "1.5");
  EXPECT_EQ(ListElement(Bytes({2, 5}), 1), "-1");
  EXPECT_EQ(ListElement(Bytes({3, 5, 0xFE}), 1), "-2");
  // An eight-byte positive integer with the top bit set reads as 9223372036854775808, one past the
  // int64 maximum, not as a negative value.
  EXPECT_EQ(ListElement(Bytes({10, 4, 0, 0, 0, 0, 0, 0, 0, 0x80}), 1), "9223372036854775808");
}

TEST(ListAccess, ElementsLengthData) {
  // The second element is undefined and the fourth is a defined empty string, so the test can tell
  // the two apart.
  std::string l = ListBuild({Str("Red"), std::nullopt, Num("3"), Str(""), Num("-.5")});
  EXPECT_EQ(ListLength(l), 5);
  EXPECT_EQ(ListElement(l, 1), "Red");
  EXPECT_EQ(ListElement(l, 2), std::nullopt);
  EXPECT_EQ(ListElement(l, 3), "3");
  EXPECT_EQ(ListElement(l, 4), "");
  EXPECT_EQ(ListElement(l, 5), "-.5");
  // Positions past the end and position 0 give nullopt. Position -1 means the last element, and -2
  // or lower raises RANGE.
  EXPECT_EQ(ListElement(l, 6), std::nullopt);
  EXPECT_EQ(ListElement(l, 0), std::nullopt);
  EXPECT_EQ(ListElement(l, -1), "-.5");
  EXPECT_EQ(ErrorCode([&] { ListElement(l, -2); }), "RANGE");
  // ListData is 1 only for a defined element, so the empty string at position 4 counts as data and
  // the undefined element at position 2 does not.
  const std::pair<std::int64_t, std::int64_t> data[] = {{0, 0}, {1, 1}, {2, 0}, {3, 1}, {4, 1}, {5, 1}, {6, 0}, {-1, 1}};
  for (auto [pos, d] : data) EXPECT_EQ(ListData(l, pos), d) << pos;
  // Each "\x01" byte is one undefined element, so it adds to the count. An empty string has no
  // elements.
  EXPECT_EQ(ListLength(""), 0);
  EXPECT_EQ(ListLength("\x01"), 1);
  EXPECT_EQ(ListLength("\x01\x01"), 2);
  EXPECT_EQ(ListElement("", 1), std::nullopt);
  EXPECT_EQ(ListElement("", -1), std::nullopt);
}

TEST(ListAccess, Ranges) {
  std::string a = ListBuild({Str("a")}), b = ListBuild({Str("b")}), c = ListBuild({Num("3")});
  // Because a list is its elements' bytes placed end to end, a concatenation is a valid list, and
  // every expected range is built the same way.
  std::string l = a + b + c;
  // The end position is capped at the last element and a start of 0 acts as 1. A reversed range,
  // or one starting past the end, gives "". A start of -1 means the last element, and -2 raises
  // RANGE.
  const std::tuple<std::int64_t, std::int64_t, std::string> cases[] = {
      {1, 1, a}, {1, 2, a + b}, {2, 3, b + c}, {2, 99, b + c}, {3, 2, ""}, {0, 1, a}, {-1, -1, c}, {2, -1, b + c},
      {4, 5, ""}, {1, 0, ""},
  };
  for (const auto& [f, t, e] : cases) EXPECT_EQ(ListRange(l, f, t), e) << f << ":" << t;
  EXPECT_EQ(ErrorCode([&] { ListRange(l, -2, 1); }), "RANGE");
}

TEST(ListAccess, SetRange) {
  auto lb = [](std::vector<std::optional<ListItem>> items) { return ListBuild(items); };
  // SetListRange swaps the elements in the range for the elements of the new list, and an empty
  // new list deletes them. A range past the end is padded with undefined elements (position 5 of
  // three gives one undefined, then 7). A start after the end returns the list unchanged. Position
  // 0 raises RANGE, and bad bytes in either list raise LIST. Padding that would exceed the longest
  // string, even at the int64 maximum, raises MAXSTRING instead of overflowing.
  std::string l = lb({Str("a"), Str("b"), Str("c")});
  EXPECT_EQ(SetListRange(l, 2, 2, lb({Str("X")})), lb({Str("a"), Str("X"), Str("c")}));
  EXPECT_EQ(SetListRange(l, 2, 3, lb({Str("X")})), lb({Str("a"), Str("X")}));
  EXPECT_EQ(SetListRange(l, 2, 3, ""), lb({Str("a")}));  // an empty list removes
  EXPECT_EQ(SetListRange(l, 5, 5, lb({Num("7")})), lb({Str("a"), Str("b"), Str("c"), std::nullopt, Num("7")}));
  EXPECT_EQ(SetListRange(l, 4, 4, lb({Str("d")})), lb({Str("a"), Str("b"), Str("c"), Str("d")}));
  EXPECT_EQ(SetListRange(l, -1, -1, lb({Str("Z")})), lb({Str("a"), Str("b"), Str("Z")}));
  EXPECT_EQ(SetListRange(l, 3, 2, lb({Str("Z")})), l);
  EXPECT_EQ(SetListRange("", 3, 3, lb({Str("x")})), lb({std::nullopt, std::nullopt, Str("x")}));
  EXPECT_EQ(SetListRange("", -1, -1, lb({Str("x")})), lb({Str("x")}));
  EXPECT_EQ(ErrorCode([&] { SetListRange(l, 0, 1, lb({Str("x")})); }), "RANGE");
  EXPECT_EQ(ErrorCode([&] { SetListRange("abc", 1, 1, lb({Str("x")})); }), "LIST");
  EXPECT_EQ(ErrorCode([&] { SetListRange(l, 1, 1, "abc"); }), "LIST");
  EXPECT_EQ(ErrorCode([&] { SetListRange(l, 40000, 40000, lb({Str("x")})); }), "MAXSTRING");
  EXPECT_EQ(ErrorCode([&] { SetListRange(l, std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::max(), ""); }), "MAXSTRING");
}

TEST(ListAccess, FindSameStrings) {
  // ListFind returns the first position after the start position whose element equals the text, or
  // 0 if there is none. A number element compares by its canonic text, so 1.0 matches "1" but not
  // "1.0". An undefined element never matches "". A start of -1 finds nothing, and -2 raises
  // RANGE.
  std::string l = ListBuild({Str("a"), std::nullopt, Num("1.0"), Str(""), Str("a")});
  EXPECT_EQ(ListFind(l, "a", 0), 1);
  EXPECT_EQ(ListFind(l, "a", 1), 5);
  EXPECT_EQ(ListFind(l, "a", 5), 0);
  EXPECT_EQ(ListFind(l, "1", 0), 3);  // the number 1.0 is 1
  EXPECT_EQ(ListFind(l, "1.0", 0), 0);
  EXPECT_EQ(ListFind(l, "", 0), 4);   // an undefined element is not ""
  EXPECT_EQ(ListFind(l, "a", -1), 0);
  EXPECT_EQ(ListFind(l, "a", 99), 0);
  EXPECT_EQ(ErrorCode([&] { ListFind(l, "a", -2); }), "RANGE");

  // ListSame compares element values, not bytes. The number 1 equals the string "1" but not "1.0",
  // an undefined element differs from an empty string, and an eight-place decimal from another
  // writer equals ListBuild's 1.5.
  EXPECT_TRUE(ListSame(ListBuild({Num("1")}), ListBuild({Str("1")})));
  EXPECT_FALSE(ListSame(ListBuild({Num("1")}), ListBuild({Str("1.0")})));
  EXPECT_TRUE(ListSame("", ""));
  EXPECT_FALSE(ListSame("\x01", ""));
  EXPECT_FALSE(ListSame(ListBuild({std::nullopt}), ListBuild({Str("")})));
  EXPECT_TRUE(ListSame(Bytes({7, 6, 0xF8, 0x80, 0xD1, 0xF0, 0x08}), ListBuild({Num("1.5")})));

  // ListToString joins the elements with the delimiter. An undefined element raises NULL VALUE
  // unless the last argument is true, in which case it adds empty text.
  EXPECT_EQ(ListToString(ListBuild({Str("a"), Num("2"), Str("")}), ",", false), "a,2,");
  EXPECT_EQ(ListToString(ListBuild({Str("a"), std::nullopt, Str("c")}), "^^", true), "a^^^^c");
  EXPECT_EQ(ErrorCode([] { ListToString(ListBuild({Str("a"), std::nullopt}), ",", false); }), "NULL VALUE");
  EXPECT_EQ(ListToString("", ",", false), "");
  // ListFromString splits on every match of the delimiter, which can be several characters long.
  // Empty input gives the empty list, a lone delimiter gives two empty strings, and an empty
  // delimiter raises FUNCTION.
  EXPECT_EQ(ListFromString("a,b,,c", ","), ListBuild({Str("a"), Str("b"), Str(""), Str("c")}));
  EXPECT_EQ(ListFromString("a::b", "::"), ListBuild({Str("a"), Str("b")}));
  EXPECT_EQ(ListFromString("", ","), "");
  EXPECT_EQ(ListFromString(",", ","), ListBuild({Str(""), Str("")}));
  EXPECT_EQ(ErrorCode([] { ListFromString("a", ""); }), "FUNCTION");
}

// ListLength and ListSame read the whole value, so each broken string must make both raise LIST
// and make ListValid return false.
TEST(ListMalformed, RaiseListError) {
  const std::string bad[] = {
      Bytes({5, 1, 'a'}),              // claims more bytes than remain
      Bytes({0, 5}),                   // a long header cut short
      Bytes({0, 0, 0, 1}),             // a zero long length
      Bytes({2, 9}),                   // an unknown type
      Bytes({3, 3, 1}),                // type 3 is not a list type
      Bytes({11, 4, 1, 2, 3, 4, 5, 6, 7, 8, 9}),  // nine integer bytes
      Bytes({10, 5, 0, 0, 0, 0, 0, 0, 0, 0x7F}),  // eight negative bytes without a sign
      Bytes({2, 6}),                   // a decimal without its exponent byte
      Bytes({3, 2, 'a'}),              // odd 16-bit text
      Bytes({4, 8, 0, 0}),             // a short double
      std::string("abc"),               // plain text
      Bytes({3, 1, 'a', 7}),           // good, then garbage
  };
  for (const auto& b : bad) {
    EXPECT_FALSE(ListValid(b)) << Hex(b);
    EXPECT_EQ(ErrorCode([&] { ListLength(b); }), "LIST") << Hex(b);
    EXPECT_EQ(ErrorCode([&] { ListSame(b, b); }), "LIST") << Hex(b);
  }
  // The empty list and one undefined element are both well formed.
  EXPECT_TRUE(ListValid(""));
  EXPECT_TRUE(ListValid("\x01"));
  // A list is read from its start as far as needed.
  EXPECT_EQ(ListElement(Bytes({3, 1, 'a', 7}), 1), "a");
  EXPECT_EQ(ErrorCode([] { ListElement(Bytes({3, 1, 'a', 7}), 2); }), "LIST");
}

TEST(ListRoundTrip, RandomItems) {
  // The fixed seed makes all 300 rounds repeat exactly. Strings take 0 to 299 random bytes, zero
  // bytes included.
  std::mt19937_64 rng(12345);
  const char* numbers[] = {"0", "1", "-1", "255", "256", "-257", "1.5", "-.001", "123456789012345678", "1E-100",
                           "-9.5E-50", "3.333333333333333333", "1E30", "-1E30", "42", ".5"};
  for (int round = 0; round < 300; ++round) {
    std::vector<std::optional<ListItem>> items;
    int n = static_cast<int>(rng() % 8);
    for (int i = 0; i < n; ++i) {
      int kind = static_cast<int>(rng() % 3);
      if (kind == 0) {
        items.push_back(std::nullopt);
      } else if (kind == 1) {
        std::string s(rng() % 300, '\0');
        for (char& c : s) c = static_cast<char>(rng() & 0xFF);
        items.push_back(Str(s));
      } else {
        items.push_back(Num(numbers[rng() % std::size(numbers)]));
      }
    }
    std::string l = ListBuild(items);
    ASSERT_TRUE(ListValid(l));
    ASSERT_EQ(ListLength(l), n);
    for (int i = 0; i < n; ++i) {
      auto got = ListElement(l, i + 1);
      const auto& item = items[static_cast<std::size_t>(i)];
      if (!item) {
        EXPECT_EQ(got, std::nullopt);
      } else if (item->IsNumber) {
        // A number item reads back as the canonic form of its text, so "-.001" and "1E30" come
        // back as NumToString writes them.
        EXPECT_EQ(got, Canonic(item->Value));
      } else {
        EXPECT_EQ(got, item->Value);
      }
    }
  }
}

TEST(ListBuildLimits, MaxString) {
  // The two 20000-byte elements together pass the longest allowed string, so ListBuild must raise
  // MAXSTRING.
  std::vector<std::optional<ListItem>> items(2, Str(std::string(20000, 'x')));
  EXPECT_EQ(ErrorCode([&] { ListBuild(items); }), "MAXSTRING");
}

}  // namespace
}  // namespace zelvar::mlib
