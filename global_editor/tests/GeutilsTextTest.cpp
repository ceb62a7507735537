// Value rendering, reference forms and pattern matching: pure text functions.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "global_editor/Geutils.h"
#include "mvalues/TMList.h"
#include "testing/EngineInProcess.h"

using namespace std::string_literals;

namespace orvane::global_editor {
namespace {

using ViewAsTextTest = ::testing::Test;
using ViewAsCaptionTest = ::testing::Test;
using ViewAsListTest = ::testing::Test;

struct TextCase {
  std::string Value;
  std::string Expected;
};

TEST_F(ViewAsTextTest, RendersValuesAsStringExpressions) {
  const TextCase Cases[] = {
      {"", R"("")"},
      {"ab", R"("ab")"},
      {"\"", R"("""")"},
      {"a\x01\x02"s "b", R"("a"_$C(1,2)_"b")"},
      {"\r\n", "$C(13,10)"},
      {"\x01\"", R"($C(1)_"""")"},
      {"\0"s, "$C(0)"},
      {"x\0"s, R"("x"_$C(0))"},
      {"a\"b\"\"c", R"("a""b""""c")"},
      {"\x7f\x80\xff", "\"\x7f\x80\xff\""},
      {" ", R"(" ")"},
      {"\x1f ", R"($C(31)_" ")"},
      {"a\nb\nc", R"("a"_$C(10)_"b"_$C(10)_"c")"},
  };
  for (const auto& C : Cases) EXPECT_EQ(ViewAsText(C.Value), C.Expected) << C.Expected;
}

// Whatever the bytes, the text evaluates back to them: every byte alone, and random values.
TEST_F(ViewAsTextTest, EvaluatesBackToTheSameBytes) {
  orvane::testing::TEngineInProcess Server;
  for (int B = 0; B < 256; ++B) {
    const std::string Value(1, static_cast<char>(B));
    EXPECT_EQ(Server.Read(ViewAsText(Value)), Value) << B;
  }
  std::mt19937 Random(7);
  for (int Round = 0; Round < 300; ++Round) {
    std::string Value(Random() % 40, '\0');
    for (char& C : Value) C = static_cast<char>(Random() % 256);
    EXPECT_EQ(Server.Read(ViewAsText(Value)), Value) << ViewAsText(Value);
  }
}

TEST_F(ViewAsCaptionTest, ReplacesControlBytesAndCutsAtTheLimit) {
  struct Case {
    std::string Value;
    bool Limit;
    int MaxLen;
    std::string Expected;
  } Cases[] = {
      {"abc", true, 200, "abc"},
      {"abcdef", true, 3, "abc..."},
      {"abcdef", false, 3, "abcdef"},
      {"abc", true, 3, "abc"},
      {"abc", true, 0, "..."},
      {"", true, 0, ""},
      {"a\x01\r\n\x1f b", false, 200, "a\x7f\x7f\x7f\x7f b"},
      {"\0x"s, false, 200, "\x7fx"},
      {"\x7f\x80\xff", false, 200, "\x7f\x80\xff"},
      {"\x01\x02\x03", true, 2, "\x7f\x7f..."},
      {"abc", true, -5, "..."},
  };
  for (const auto& C : Cases) {
    EXPECT_EQ(ViewAsCaption(C.Value, C.Limit, C.MaxLen), C.Expected) << C.Value;
  }
}

std::string Lb(const std::vector<mvalues::TListValue>& Values) {
  return mvalues::TMList().lb(Values);
}

TEST_F(ViewAsListTest, RendersListsAsConstructors) {
  mvalues::TMList L;
  const std::string Nested = Lb({"x", Lb({1, "y"})});
  const TextCase Cases[] = {
      {"", R"("")"},
      {"abc", R"("abc")"},
      {Lb({"a"}), R"($LB("a"))"},
      {Lb({"a", 2}), R"($LB("a",2))"},
      {Lb({"a", -2, 0, 256}), R"($LB("a",-2,0,256))"},
      {Lb({1.5}), "$LB(1.5)"},
      {Lb({-0.25}), "$LB(-0.25)"},
      {Lb({"a", nullptr, "b"}), R"($LB("a",,"b"))"},
      {L.MakeEmptyList() + L.MakeEmptyList(), "$LB(,)"},
      {Lb({"a\"b"}), R"($LB("a""b"))"},
      {Lb({"a\x01"}), R"($LB("a"_$C(1)))"},
      {Nested, R"($LB("x",$LB(1,"y")))"},
      {Lb({""}), R"($LB(""))"},
      // A single empty element counts as no list.
      {"\x01", "$C(1)"},
      // Malformed: the element claims more bytes than there are.
      {"\x05\x01" "ab", R"($C(5,1)_"ab")"},
      // A string starting with a space or a control byte that is no list.
      {" abc", R"(" abc")"},
      {"\x02" "ab", R"($C(2)_"ab")"},
  };
  for (const auto& C : Cases) EXPECT_EQ(ViewAsList(C.Value), C.Expected) << C.Expected;
}

// Only values whose list reading gives their bytes back are shown as lists; others keep the
// string view, which always does.
TEST_F(ViewAsListTest, FallsBackToTextWhereAListViewWouldChangeTheBytes) {
  const std::string Cases[] = {
      // Type byte 2 and 8: kinds the codec does not decode.
      "\x03\x02" "a"s,
      "\x03\x01" "a" "\x03\x08" "b"s,
      // The long form used for a short string.
      "\x00\x03\x00\x01" "ab"s,
      // An integer with a needless high zero byte.
      "\x04\x04\x05\x00"s,
  };
  for (const auto& Value : Cases) EXPECT_EQ(ViewAsList(Value), ViewAsText(Value));
}

TEST_F(ViewAsListTest, EvaluatesBackToTheSameBytes) {
  orvane::testing::TEngineInProcess Server;
  mvalues::TMList L;
  const std::string Values[] = {
      Lb({"a", 2}),
      Lb({"a", -2, 0, 256, 123456789012LL}),
      Lb({"a", nullptr, "b"}),
      Lb({"x", Lb({1, "y", Lb({nullptr})})}),
      Lb({std::string(300, 'z'), "q"}),
      Lb({"\x01\x02\"\xff"}),
      L.MakeEmptyList() + L.MakeEmptyList(),
      "\x01",
      "plain",
  };
  for (const auto& Value : Values) EXPECT_EQ(Server.Read(ViewAsList(Value)), Value) << ViewAsList(Value);
}

TEST_F(ViewAsListTest, DeepNestingStaysBoundedAndExact) {
  std::string Value = Lb({"core"});
  for (int I = 0; I < 2000 && Value.size() < 30000; ++I) Value = Lb({Value});
  const std::string View = ViewAsList(Value);
  EXPECT_EQ(View.rfind("$LB(", 0), 0u);
  orvane::testing::TEngineInProcess Server;
  EXPECT_EQ(Server.Read(View), Value);
}

TEST(DoubleQuotasTest, DoublesEveryQuote) {
  const TextCase Cases[] = {
      {"", ""}, {"abc", "abc"}, {"\"", "\"\""}, {"a\"b\"\"", "a\"\"b\"\"\"\""}, {"\0\""s, "\0\"\""s}};
  for (const auto& C : Cases) EXPECT_EQ(DoubleQuotas(C.Value), C.Expected);
}

TEST(DCopyTest, CopiesFromAOneBasedPosition) {
  struct Case {
    std::string Text;
    int From, Count;
    std::string Expected;
  } Cases[] = {
      {"abcdef", 1, 3, "abc"}, {"abcdef", 3, 2, "cd"}, {"abcdef", 5, 10, "ef"},
      {"abcdef", 7, 1, ""},    {"abcdef", 0, 2, "ab"}, {"abcdef", -3, 2, "ab"},
      {"abcdef", 2, 0, ""},    {"abcdef", 2, -1, ""},  {"", 1, 1, ""},
  };
  for (const auto& C : Cases) EXPECT_EQ(DCopy(C.Text, C.From, C.Count), C.Expected);
}

TEST(ReferenceFormsTest, ConvertsBetweenClosedAndOpen) {
  const TextCase ToOpen[] = {
      {"^A", "^A("}, {"^A(1)", "^A(1"}, {"^A(\"x\",\"1\")", "^A(\"x\",\"1\""}, {"^A(1", "^A(1"}};
  for (const auto& C : ToOpen) EXPECT_EQ(OpenReference(C.Value), C.Expected);
  const TextCase ToClosed[] = {
      {"^A(", "^A"}, {"^A(1", "^A(1)"}, {"^A(\"x\",\"1\"", "^A(\"x\",\"1\")"}};
  for (const auto& C : ToClosed) EXPECT_EQ(ClosedReference(C.Value), C.Expected);
}

TEST(ReferenceFormsTest, WritesChildSubscriptsAsStringLiterals) {
  struct Case {
    std::string Open, Subscript, Closed;
  } Cases[] = {
      {"^A(", "x", R"(^A("x"))"},
      {"^A(", "1", R"(^A("1"))"},
      {"^A(1", "x", R"(^A(1,"x"))"},
      {"^A(", "a\"b", R"(^A("a""b"))"},
      {"^A(", "", R"(^A(""))"},
      {R"(^A("x")", "\"\"", R"(^A("x",""""""))"},
  };
  for (const auto& C : Cases) {
    EXPECT_EQ(ChildReference(C.Open, C.Subscript), C.Closed);
    EXPECT_EQ(ChildOpenReference(C.Open, C.Subscript), OpenReference(C.Closed));
    if (!C.Subscript.empty()) {
      EXPECT_EQ(LastSubscript(C.Open, ChildOpenReference(C.Open, C.Subscript)), C.Subscript);
    }
  }
}

TEST(ReferenceFormsTest, LastSubscriptSurvivesEveryByte) {
  for (int B = 0; B < 256; ++B) {
    const std::string S = "a" + std::string(1, static_cast<char>(B)) + "\"";
    for (const std::string Parent : {"^A(", "^A(1", "^A(\"x\",\"\"\"\""})
      EXPECT_EQ(LastSubscript(Parent, ChildOpenReference(Parent, S)), S) << B;
  }
  // Texts that are not a child of the parent give no crash.
  EXPECT_EQ(LastSubscript("^ABC(", "^A"), "");
  EXPECT_EQ(LastSubscript("^A(", "^A("), "");
}

TEST(IsValidReferenceTest, AcceptsGlobalReferencesOnly) {
  const std::pair<std::string, bool> Cases[] = {
      {"", false},          {"A(1)", false},      {"^|\"USER\"|A", false}, {"^A", true},
      {"^A(1)", true},      {"^", true},          {"^|", true},            {"^[\"USER\"]A", true},
      {"^A(1,", true},      {" ^A", false},       {"^%Z", true},
  };
  for (const auto& [Text, Valid] : Cases) EXPECT_EQ(IsValidReference(Text), Valid) << Text;
}

TEST(IsPatternTest, FindsWildcardsOutsideQuotes) {
  const std::pair<std::string, bool> Cases[] = {
      {"^A", false},           {"^A(*)", true},          {"^A(?)", true},
      {"^A(\"x*\")", false},   {"^A(\"x?\")", false},    {"^A(*,\"a*b\")", true},
      {"^A(\"a\"\"*\")", false}, {"^A(\"a\",*)", true},    {"^A*", true},
      {"^A(\"x\"*)", true},
  };
  for (const auto& [Text, Pattern] : Cases) EXPECT_EQ(IsPattern(Text), Pattern) << Text;
}

TEST(MatchPatternTest, MatchesWildcardsOutsideQuotesOnly) {
  struct Case {
    std::string Subject, Pattern;
    bool Match;
  } Cases[] = {
      {R"(^A(1,"x"))", R"(^A(*,"x"))", true},
      {R"(^A(12,"x"))", R"(^A(*,"x"))", true},
      {R"(^A(1,"y"))", R"(^A(*,"x"))", false},
      {R"(^A(1,2))", "^A(1,?)", true},
      {R"(^A(1,22))", "^A(1,?)", false},
      {R"(^A(1,"a*b"))", R"(^A(*,"a*b"))", true},
      {R"(^A(1,"axxb"))", R"(^A(*,"a*b"))", false},
      {R"(^A("a?"))", R"(^A("a?"))", true},
      {R"(^A("ab"))", R"(^A("a?"))", false},
      {"^A(1)", "*", true},
      {"^A(1)", "^A(*)", true},
      {"^A()", "^A(*)", true},
      {"^A(1)", "^B(*)", false},
      {"^a(1)", "^A(*)", false},
      {"^A(1)", "^A(1)*", true},
      {"^A(1)", "^A(1)**", true},
      {"^A(1)", "^A(1)?", false},
      {"^A(1,2,3)", "^A(*,*)", true},
      {"^A(1,2,3)", "^A(?,?)", false},
      {"^A(\"x\")", "^A(\"x\"*)", true},
  };
  for (const auto& C : Cases)
    EXPECT_EQ(MatchPattern(C.Subject, C.Pattern), C.Match) << C.Subject << " ~ " << C.Pattern;
}

TEST(MatchPatternTest, ManyStarsAgainstALongSubjectStayFast) {
  const std::string Subject = "^A(" + std::string(5000, 'a') + ")";
  std::string Pattern = "^A(";
  for (int I = 0; I < 200; ++I) Pattern += "*a";
  Pattern += "*b)";
  EXPECT_FALSE(MatchPattern(Subject, Pattern));
}

TEST(IsSingleExpressionTest, RefusesWhatWouldMakeMoreThanOneArgument) {
  const std::pair<std::string, bool> Cases[] = {
      {R"("abc")", true},
      {"12", true},
      {R"($LB("a",2))", true},
      {R"("a,b")", true},
      {R"("a"_$C(1,2)_"b")", true},
      {R"("a""b")", true},
      {"", false},
      {R"("a",^X=1)", false},
      {R"("a"),^X=(1)", false},
      {R"("abc)", false},
      {"$LB(1", false},
      {"1)", false},
      {R"("a" k ^X)", true},  // one argument; the server refuses what follows it
  };
  for (const auto& [Text, Single] : Cases) EXPECT_EQ(IsSingleExpression(Text), Single) << Text;
}

TEST(EvaluateConstantTest, ReadsWhatViewAsTextWritesAndNothingElse) {
  struct Case {
    std::string Expression;
    bool Constant;
    std::string Value;
  } Cases[] = {
      {R"("abc")", true, "abc"},
      {R"("")", true, ""},
      {R"("a""b")", true, "a\"b"},
      {R"($C(0,255)_"x"_$c(10))", true, "\0\xffx\n"s},
      {R"($CHAR(65))", true, "A"},
      {"$C(256)", false, ""},
      {"$C(-1)", false, ""},
      {"$C()", false, ""},
      {"$C(1,)", false, ""},
      {"12", false, ""},
      {R"("a"_)", false, ""},
      {R"("a"_12)", false, ""},
      {R"("abc)", false, ""},
      {R"($LB("a"))", false, ""},
      {R"("a" k ^X)", false, ""},
      {"$C(0001)", false, ""},
  };
  for (const auto& C : Cases) {
    std::string Value = "untouched";
    EXPECT_EQ(EvaluateConstant(C.Expression, Value), C.Constant) << C.Expression;
    EXPECT_EQ(Value, C.Constant ? C.Value : "untouched") << C.Expression;
  }
}

// Random bytes into every text function: no crash, no hang, and the views still evaluate back.
TEST(TextFunctionsTest, SurviveArbitraryBytes) {
  std::mt19937 Random(5);
  orvane::testing::TEngineInProcess Server;
  for (int Round = 0; Round < 2000; ++Round) {
    std::string Text(Random() % 64, '\0');
    for (char& C : Text) {
      // Mostly the bytes that mean something here, and some of everything else.
      static const char Special[] = "\"()*?,_$C^|0123456789\x01\x03\x04";
      C = Random() % 3 ? Special[Random() % (sizeof Special - 1)] : static_cast<char>(Random() % 256);
    }
    std::string Value;
    EvaluateConstant(Text, Value);
    IsSingleExpression(Text);
    IsPattern(Text);
    MatchPattern(Text, Text);
    MatchPattern("^A(1,\"x\")", Text);
    LastSubscript("^A(", Text);
    OpenReference(Text);
    ClosedReference(Text);
    ViewAsCaption(Text, true, 200);
    EXPECT_EQ(Server.Read(ViewAsList(Text)), Text) << ViewAsList(Text);
  }
}

}  // namespace
}  // namespace orvane::global_editor
