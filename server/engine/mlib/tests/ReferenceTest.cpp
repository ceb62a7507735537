// References and ZWRITE values as text. Plain quoting and numbers agree with what GT.M's
// $NAME prints; control bytes are written as Caché does ($c(...), lower case).
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "server/engine/MError.h"
#include "server/engine/mlib/MFunctions.h"

namespace zelvar::mlib {
namespace {

TEST(References, Format) {
  using Subs = std::vector<std::string>;
  const std::tuple<std::string, Subs, std::string> cases[] = {
      {"^A", {"1", "x\"y", "-1.5", "01", ".5", "1E3", "", "-.5", "abc"}, "^A(1,\"x\"\"y\",-1.5,\"01\",.5,\"1E3\",\"\",-.5,\"abc\")"},
      {"x", {"a b", "1", "1.0", "-0", "+1", "123456789012345678"}, "x(\"a b\",1,\"1.0\",\"-0\",\"+1\",123456789012345678)"},
      {"^A", {"a\x01" "b"}, "^A(\"a\"_$c(1)_\"b\")"},
      {"^A", {std::string("\x01\x02", 2)}, "^A($c(1,2))"},
      {"^A", {std::string("\0a", 2)}, "^A($c(0)_\"a\")"},
      {"^A", {"a\x7f"}, "^A(\"a\"_$c(127))"},
      {"x", {}, "x"},
      {"^|\"USER\"|A", {"1"}, "^|\"USER\"|A(1)"},
      {"^A", {"\xe9t\xe9"}, "^A(\"\xe9t\xe9\")"},
  };
  for (const auto& [name, subs, e] : cases) EXPECT_EQ(FormatReference(name, subs), e);
  // A reference is a string value like any other.
  EXPECT_THROW(FormatReference("^A", {std::string(20000, '\x01')}), MError);
  EXPECT_EQ(FormatReference("^A", {std::string(30000, 'x')}).size(), 30006u);
}

TEST(References, ZWriteValues) {
  const std::pair<std::string, std::string> cases[] = {
      {"1", "1"},         {"-1.5", "-1.5"},     {"01", "\"01\""},  {"", "\"\""},
      {"a\"b", "\"a\"\"b\""}, {"\x01" "a", "$c(1)_\"a\""}, {"a\r\n", "\"a\"_$c(13,10)"},
      {"1E3", "\"1E3\""}, {".5", ".5"},
  };
  for (const auto& [v, e] : cases) EXPECT_EQ(ZWriteValue(v), e);
}

TEST(References, Parse) {
  struct Case {
    std::string Text;
    bool Ok;
    std::string Name;
    std::vector<std::string> Subs;
  };
  const Case cases[] = {
      {"^A(1,\"x\"\"y\")", true, "^A", {"1", "x\"y"}},
      {"x", true, "x", {}},
      {"%z(\"a\")", true, "%z", {"a"}},
      {"^|\"NS\"|A(1)", true, "^|\"NS\"|A", {"1"}},
      {"^[\"NS\"]A(2)", true, "^[\"NS\"]A", {"2"}},
      {"^A(\"a\"_$c(1)_\"b\")", true, "^A", {"a\x01" "b"}},
      {"^A($C(1,2),$char(65))", true, "^A", {"\x01\x02", "A"}},
      {"^A(01,-0,+1,1E2,.50)", true, "^A", {"1", "0", "1", "100", ".5"}},
      {"^A.B(1)", true, "^A.B", {"1"}},
      {"^A(\"\")", true, "^A", {""}},
      {"", false, "", {}},
      {"^", false, "", {}},
      {"^A(", false, "", {}},
      {"^A()", false, "", {}},
      {"^A(1,)", false, "", {}},
      {"^A(1))", false, "", {}},
      {"^A(x)", false, "", {}},
      {"^A(\"a)", false, "", {}},
      {"^A(1) ", false, "", {}},
      {"1A", false, "", {}},
      {"^A($c(256))", false, "", {}},
      {"^A($c())", false, "", {}},
      {"^A($zc(1))", false, "", {}},
      {"^A(\"a\"_)", false, "", {}},
      {"^A.(1)", false, "", {}},
      {"^|\"NS\"A(1)", false, "", {}},
      {"^A(1E999)", false, "", {}},
  };
  for (const auto& c : cases) {
    std::string name = "unchanged";
    std::vector<std::string> subs;
    EXPECT_EQ(ParseReference(c.Text, name, subs), c.Ok) << c.Text;
    if (c.Ok) {
      EXPECT_EQ(name, c.Name) << c.Text;
      EXPECT_EQ(subs, c.Subs) << c.Text;
    } else {
      EXPECT_EQ(name, "unchanged") << c.Text;
    }
  }
}

TEST(References, EveryByteStringRoundTrips) {
  std::mt19937 rng(99);
  for (int round = 0; round < 500; ++round) {
    std::vector<std::string> subs;
    int n = 1 + static_cast<int>(rng() % 4);
    for (int i = 0; i < n; ++i) {
      std::string s(rng() % 12, '\0');
      for (char& c : s) c = static_cast<char>(rng() % 4 == 0 ? rng() % 32 : rng() & 0xFF);
      if (rng() % 5 == 0) s = std::to_string(static_cast<int>(rng() % 2001) - 1000);
      subs.push_back(s);
    }
    std::string text = FormatReference("^G", subs);
    std::string name;
    std::vector<std::string> back;
    ASSERT_TRUE(ParseReference(text, name, back)) << text;
    EXPECT_EQ(name, "^G");
    EXPECT_EQ(back, subs) << text;
  }
}

}  // namespace
}  // namespace zelvar::mlib
