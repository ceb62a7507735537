// The plain and regular-expression engines of Search in Files, on 8-bit lines.
#include <gtest/gtest.h>

#include <string>

#include "routines/RoutineText.h"
#include "routines/SearchEngines.h"
#include "routines/TRoutineSearch.h"

namespace orvane::routines::tests {
namespace {

struct TEngineCase {
  const char* Name;
  bool Regex;
  bool MatchCase;
  bool WholeWord;
  std::string Pattern;
  std::string Line;
  int Matches;
};

class SearchEngineCases : public ::testing::TestWithParam<TEngineCase> {};

TEST_P(SearchEngineCases, CountsTheMatchesOfALine) {
  const TEngineCase& C = GetParam();
  auto Engine = CreateSearchEngine(C.Regex, {C.MatchCase, C.WholeWord});
  Engine->SetPattern(C.Pattern);
  EXPECT_EQ(Engine->FindAll(C.Line), C.Matches);
  EXPECT_EQ(Engine->Matches(C.Line), C.Matches > 0);
  // Whatever matches in a line also matches in a text that holds the line.
  if (C.Matches > 0) {
    EXPECT_TRUE(Engine->MayMatchText("X\r\n" + C.Line + "\r\nY\r\n"));
  }
}

const std::string Latin1Upper = "\xC9T\xC9";  // ÉTÉ
const std::string Latin1Lower = "\xE9t\xE9";  // été

INSTANTIATE_TEST_SUITE_P(
    Table, SearchEngineCases,
    ::testing::Values(
        TEngineCase{"PlainThreeOnALine", false, false, false, "zz", " s zz=1,zz=2 w zz", 3},
        TEngineCase{"PlainIgnoresCase", false, false, false, "ZZ", " s zz=1", 1},
        TEngineCase{"PlainMatchCase", false, true, false, "ZZ", " s zz=1", 0},
        TEngineCase{"PlainLeadingBlank", false, false, false, " x", "s x=1", 1},
        TEngineCase{"PlainLeadingBlankNotAtStart", false, false, false, " x", "x=1", 0},
        TEngineCase{"PlainNoOverlap", false, true, false, "aa", "aaaa", 2},
        TEngineCase{"PlainWholeWordInsideName", false, false, true, "FOO", " d FOOBAR", 0},
        TEngineCase{"PlainWholeWordBeforeCaret", false, false, true, "FOO", " d FOO^BAR,FOO", 2},
        TEngineCase{"PlainWholeWordPercentIsPartOfName", false, false, true, "X", " s %X=1", 0},
        TEngineCase{"PlainWholeWordUnderscoreBreaks", false, false, true, "X", " s Y=X_1", 1},
        TEngineCase{"PlainWholeWordLatin1LetterIsPartOfWord", false, false, true, "t", "\xE9t\xE9 t", 1},
        TEngineCase{"PlainLatin1IgnoresCase", false, false, false, Latin1Upper, " ; " + Latin1Lower, 1},
        TEngineCase{"PlainLatin1MatchCase", false, true, false, Latin1Upper, " ; " + Latin1Lower, 0},
        TEngineCase{"PlainTimesSignHasNoCase", false, false, false, "\xD7", "\xF7", 0},
        TEngineCase{"PlainHighBytes", false, true, false, "\x80\xFF", "a\x80\xFF\x80\xFF", 2},
        TEngineCase{"PlainControlBytes", false, true, false, "\x01\t", "a\x01\tb", 1},
        TEngineCase{"RegexThreeOnALine", true, false, false, "z+", " s zz=1,z=2 w zzz", 3},
        TEngineCase{"RegexIgnoresCase", true, false, false, "^ S ", " s x=1", 1},
        TEngineCase{"RegexMatchCase", true, true, false, "^ S ", " s x=1", 0},
        TEngineCase{"RegexAnchorsAtLineStart", true, true, false, "^LABEL", "LABEL ; x", 1},
        TEngineCase{"RegexAnchorOnlyAtStart", true, true, false, "^x", " x", 0},
        TEngineCase{"RegexClasses", true, true, false, "\\$\\$[A-Z]+\\^", " s x=$$FN^LIB", 1},
        TEngineCase{"RegexWholeWord", true, false, true, "FOO\\w*", " d FOOBAR,%FOO", 1},
        TEngineCase{"RegexLatin1IgnoresCase", true, false, false, Latin1Upper, Latin1Lower, 1},
        TEngineCase{"RegexLatin1IsWord", true, true, false, "^\\w+$", Latin1Lower, 1},
        TEngineCase{"RegexHighByteEscape", true, true, false, "\\xff", "a\xFF", 1},
        TEngineCase{"RegexEmptyMatchesCountOnce", true, true, false, "x*", "ab", 3},
        TEngineCase{"EmptyPatternMatchesNothing", false, false, false, "", "abc", 0}),
    [](const ::testing::TestParamInfo<TEngineCase>& Info) { return std::string(Info.param.Name); });

TEST(SearchEngines, AnInvalidRegularExpressionIsAClearError) {
  auto Engine = CreateSearchEngine(true, {});
  try {
    Engine->SetPattern("(abc");
    FAIL() << "no error";
  } catch (const ESearchError& Error) {
    const std::string Message = Error.what();
    EXPECT_NE(Message.find("(abc"), std::string::npos) << Message;
    EXPECT_NE(Message.find("missing closing parenthesis"), std::string::npos) << Message;
  }
  // The engine is still usable with a good pattern.
  Engine->SetPattern("abc");
  EXPECT_TRUE(Engine->Matches("xabcx"));
}

TEST(SearchEngines, RunawayBacktrackingIsAnErrorNotAHang) {
  auto Engine = CreateSearchEngine(true, {true, false});
  Engine->SetPattern("(a|aa)+$");
  const std::string Line = std::string(80, 'a') + "!";
  EXPECT_THROW(Engine->FindAll(Line), ESearchError);
}

TEST(SearchEngines, TextScanSkipsOnlyTextsWithoutAMatch) {
  auto Plain = CreateSearchEngine(false, {false, true});
  Plain->SetPattern("foo");
  EXPECT_FALSE(Plain->MayMatchText("a foobar\r\nfood\r\n"));
  EXPECT_TRUE(Plain->MayMatchText("a\r\nfoo\r\n"));
  // A regular expression may match a line but not the text (anchors): it never skips.
  auto Regex = CreateSearchEngine(true, {true, false});
  Regex->SetPattern("^foo$");
  EXPECT_TRUE(Regex->MayMatchText("a\r\nfoo\r\n"));
}

TEST(SearchText, LinesSplitAsTheEditorSplitsThem) {
  for (const std::string Text : {"", "a", "a\r\n", "a\r\nb", "a\n\nb\r\n\r\n", "a\rb\r\r\nc", "\r\n", "x\n\r"}) {
    std::vector<std::string> Lines;
    ForEachTextLine(Text, [&](std::string_view Line) { Lines.emplace_back(Line); });
    EXPECT_EQ(Lines, SplitTextLines(Text)) << "text of " << Text.size() << " bytes";
  }
}

TEST(SearchText, PaneLines) {
  EXPECT_EQ(SearchHeaderLine("zz", "AB*", SearchTypesOf("MAC & INC")), "Searching for zz in AB*.MAC .INC ");
  EXPECT_EQ(SearchHeaderLine(" x", "Z*", SearchTypesOf("ALL Types")), "Searching for  x in Z*.INT .MAC .INC ");
  EXPECT_EQ(SearchHeaderLine("x", "ABC", SearchTypesOf("nothing")), "Searching for x in ABC");
  EXPECT_EQ(SearchHitLine("XYZ", "MAC", 7, " s x=1"), "File XYZ.MAC, line 7:  s x=1");
  EXPECT_EQ(SearchTotalsLine(3, 2), "Found 3 occurrence/s in 2 routine/s.");
  EXPECT_EQ(SearchTotalsLine(0, 0), "Not found.");
  EXPECT_EQ(SearchErrorLine("lost"), "Search error: lost");
  EXPECT_EQ(SearchTypesOf("INT"), std::vector<std::string>{"INT"});
  EXPECT_TRUE(SearchTypesOf("MAC&INC").empty());
}

}  // namespace
}  // namespace orvane::routines::tests
