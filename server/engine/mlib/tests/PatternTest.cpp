// Pattern match: codes, literals, counts, alternation, syntax errors and hostile patterns.
#include <gtest/gtest.h>

#include <string>

#include "server/engine/MError.h"
#include "server/engine/mlib/MFunctions.h"

namespace zelvar::mlib {
namespace {

struct MatchCase {
  std::string Subject;
  std::string PatternText;
  bool Matches;
};

bool Matches(std::string_view s, std::string_view p) { return Pattern::Compile(p).Match(s); }

// Results printed by GT.M for the same subjects and patterns.
const MatchCase kShared[] = {
    {"123", "3N", true},
    {"123", "1.3N", true},
    {"1234", "1.3N", false},
    {"", "1.3N", false},
    {"", ".N", true},
    {"abc", ".N", false},
    {"abc", "3A", true},
    {"aBc", "3L", false},
    {"ABC", "3U", true},
    {"ABC", "1.U", true},
    {"123-45-6789", "3N1\"-\"2N1\"-\"4N", true},
    {"123-45-678", "3N1\"-\"2N1\"-\"4N", false},
    {"a1", "1A1N", true},
    {"1a", "1A1N", false},
    {"a1", "2AN", true},
    {"a.1", "1A1P1N", true},
    {" ", "1P", true},
    {"~", "1P", true},
    {"\t", "1C", true},
    {"abc", ".E", true},
    {"abc", "3E", true},
    {"abc", "2E", false},
    {"abc", "1E.E", true},
    {"aaa", ".3\"a\"", true},
    {"aaaa", ".3\"a\"", false},
    {"abab", "2\"ab\"", true},
    {"abab", ".\"ab\"", true},
    {"aba", ".\"ab\"", false},
    {"ab", "1\"a\"1\"b\"", true},
    {"ab", "1\"ab\"", true},
    {"ab", "1\"a\"", false},
    {"a", "1(1A,1N)", true},
    {"1", "1(1A,1N)", true},
    {".", "1(1A,1N)", false},
    {"a1b2", ".(1A,1N)", true},
    {"a1b2.", ".(1A,1N)", false},
    {"abcabc", "2(1\"abc\",1\"ab\")", true},
    {"abab", "2(1\"ab\",1\"a\")", true},
    {"aba", "1.3(1\"ab\",1\"a\")", true},
    {"aaab", ".(1\"a\",1\"aa\")1\"b\"", true},
    {"aaab", ".A1\"b\"", true},
    {"aaab", ".A2\"b\"", false},
    {"foo.bar", "1.A1\".\"1.A", true},
    {"foobar", "1.A1\".\"1.A", false},
    {"x=1,y=2", ".(1L1\"=\"1N.1\",\")", true},
    {"12ab", ".N.A", true},
    {"12ab", ".A.N", false},
    {"abc", "1\"abc\"", true},
    {"ab\"c", "2A1\"\"\"\"1A", true},
    {"abc", "0A3A", true},
    {"abc", "1.2A1.2A", true},
    {"abcde", "1.2A1.2A", false},
    {"ABCdef", "3U3L", true},
    {"ABCdef", ".U.L", true},
    {"1.5", ".N1\".\".N", true},
    {"1.", "1.N1\".\".N", true},
    {".5", "1.N1\".\".N", false},
    {"-12", ".1\"-\"1.N", true},
    {"--12", ".1\"-\"1.N", false},
    {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaab", ".(1\"a\",1\"aa\",1\"aaa\")1\"b\"", true},
    {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", ".(1\"a\",1\"aa\",1\"aaa\")1\"b\"", false},
    {"ab", "1(1(1\"a\",1\"b\"),1\"c\")1(1\"b\")", true},
    {"", ".(1\"a\",.N)", true},
    {"x", "1(.N,1\"x\")", true},
    {"2024-01-31", "4N1\"-\"2N1\"-\"2N", true},
    {"abc", "1.A1.A1.A", true},
    {"ab", "3.5(1\"a\",1\"b\",1\"\")", true},
    {"", "5(1\"\")", true},
    {"a", "5(1\"\",1\"a\")", true},
    {"aaa", "2.3(1\"\",1\"aa\",1\"a\")", true},
};

TEST(PatternMatch, AgreesWithAnotherM) {
  for (const auto& c : kShared) EXPECT_EQ(Matches(c.Subject, c.PatternText), c.Matches) << c.Subject << " ? " << c.PatternText;
}

TEST(PatternMatch, CodesAreCaseInsensitiveAndCombine) {
  EXPECT_TRUE(Matches("a1", "2an"));
  EXPECT_TRUE(Matches("A.", "1u1p"));
  EXPECT_TRUE(Matches("x", "1ACELNPU"));
  EXPECT_FALSE(Matches("x", "1R"));  // another locale's letters: valid, matches nothing here
  EXPECT_TRUE(Matches("", "0RBM"));
}

TEST(PatternMatch, Latin1Classes) {
  struct Case {
    int Byte;
    const char* Classes;  // the codes among A C L N P U that match the byte
  };
  const Case cases[] = {
      {0, "C"},     {31, "C"},   {32, "P"},   {48, "N"},   {65, "AU"},  {97, "AL"},
      {127, "C"},   {128, "C"},  {159, "C"},  {160, "P"},  {170, "AL"}, {178, ""},
      {181, "AL"},  {185, ""},   {186, "AL"}, {188, ""},   {191, "P"},  {192, "AU"},
      {215, "P"},   {222, "AU"}, {223, "AL"}, {247, "P"},  {255, "AL"},
  };
  for (const auto& c : cases) {
    std::string s(1, static_cast<char>(c.Byte));
    for (char code : std::string("ACLNPU")) {
      bool expected = std::string(c.Classes).find(code) != std::string::npos;
      EXPECT_EQ(Matches(s, std::string("1") + code), expected) << "byte " << c.Byte << " code " << code;
    }
    EXPECT_TRUE(Matches(s, "1E")) << c.Byte;
  }
}

TEST(PatternMatch, LiteralsWithAnyBytes) {
  EXPECT_TRUE(Matches(std::string("a\0b", 3), std::string("1\"a\0b\"", 6)));
  EXPECT_TRUE(Matches("\"", "1\"\"\"\""));
  EXPECT_TRUE(Matches("", "1\"\""));
  EXPECT_TRUE(Matches("", "1000000000000\"\""));
}

TEST(PatternMatch, MalformedPatternsRaiseSyntax) {
  for (const char* p : {"", "N", "1", "1N1", "1Z", "1N.", "3.2N", "1\"a", "1(", "1()", "1(1N", "1(,1N)", "1(1N,)",
                        "1(1N))", ")", ",", "1N,1A", "1 N", " 1N", "1N ", "1.(1N", "1(1N;1A)", "1'N", "1\"a\"\"",
                        "+1N", "-1N", "1.2.3N", "99999999999999999999999"}) {
    try {
      Pattern::Compile(p);
      ADD_FAILURE() << "no error for pattern " << p;
    } catch (const MError& e) {
      EXPECT_EQ(e.Code, "SYNTAX") << p;
    }
  }
}

TEST(PatternMatch, HugeCountsAreSafe) {
  EXPECT_FALSE(Matches("abc", "99999999999999999999A"));
  EXPECT_TRUE(Matches("abc", "0.99999999999999999999A"));
  EXPECT_TRUE(Matches("abc", "1.99999999999999999999(1A,1\"\")"));
  EXPECT_TRUE(Matches("abc", "4.99999999999999999999(1A,1\"\")"));  // the empty one pads
  EXPECT_FALSE(Matches("abc", "4.99999999999999999999(1A)"));
}

TEST(PatternMatch, BacktrackingIsNotExponential) {
  // Classic blow-ups of naive backtracking: nested indefinite counts that fail at the end.
  std::string as(3000, 'a');
  EXPECT_FALSE(Matches(as, ".(.(1\"a\",1\"aa\"))1\"b\""));
  EXPECT_TRUE(Matches(as + "b", ".(.(1\"a\",1\"aa\"))1\"b\""));
  EXPECT_FALSE(Matches(as, ".E.E.E.E.E1\"b\""));
  EXPECT_TRUE(Matches(as, ".E.E.E.E.E1\"a\""));
  std::string big(32767, 'x');
  EXPECT_TRUE(Matches(big, ".L"));
  EXPECT_FALSE(Matches(big, ".L1N"));
  EXPECT_TRUE(Matches(big, "32767E"));
  EXPECT_TRUE(Matches(big, ".(1\"x\",1\"xx\",1\"xxx\")"));
}

TEST(PatternMatch, HostilePatternsEndInAnError) {
  // Deep nesting is refused at compile time; a pattern whose match would take too long
  // raises COMPLEX PATTERN instead of holding the job.
  std::string deep;
  for (int i = 0; i < 100; ++i) deep += "1(";
  deep += "1N";
  for (int i = 0; i < 100; ++i) deep += ")";
  try {
    Pattern::Compile(deep);
    ADD_FAILURE() << "deep nesting compiled";
  } catch (const MError& e) {
    EXPECT_EQ(e.Code, "COMPLEX PATTERN");
  }
  std::string big(32767, 'x');
  std::string result;
  try {
    result = Matches(big, ".(.(.(1\"x\",1\"y\")1\"y\"))1\"z\"") ? "match" : "no match";
  } catch (const MError& e) {
    result = e.Code;
  }
  EXPECT_TRUE(result == "no match" || result == "COMPLEX PATTERN") << result;
}

TEST(PatternMatch, CompiledPatternIsReusable) {
  Pattern p = Pattern::Compile("3N1\"-\"4N");
  Pattern copy = p;
  EXPECT_TRUE(p.Match("555-1234"));
  EXPECT_FALSE(copy.Match("555-123"));
  EXPECT_TRUE(copy.Match("000-0000"));
  Pattern empty;
  EXPECT_THROW(empty.Match("x"), MError);
}

}  // namespace
}  // namespace zelvar::mlib
