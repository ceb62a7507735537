#include "routines/RoutineText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvane::routines {
namespace {

using Lines = std::vector<std::string>;

TEST(RoutineText, SplitTextLinesAtEveryKindOfBreak) {
  const struct {
    std::string Text;
    Lines Expected;
  } Cases[] = {
      {"", {}},
      {"a", {"a"}},
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\nb", {"a", "b"}},
      {"a\rb\r", {"a", "b"}},
      {"\r\n", {""}},
      {"a\r\n\r\nb", {"a", "", "b"}},
      {"a\n\rb", {"a", "", "b"}},
      {"a\r\rb", {"a", "", "b"}},
      {std::string("x\0y\n", 4), {std::string("x\0y", 3)}},
      {"\xFF\x01\t \n", {"\xFF\x01\t "}},
  };
  for (const auto& C : Cases) EXPECT_EQ(SplitTextLines(C.Text), C.Expected) << C.Text;
}

TEST(RoutineText, LabelOfLine) {
  const struct {
    const char* Line;
    const char* Label;
  } Cases[] = {
      {" S X=1", ""},           {"%ZTEST(A) ;", "%ZTEST"}, {"START ; x", "START"},
      {"\tQ", ""},              {"123 Q", "123"},          {"", ""},
      {"LBL", "LBL"},           {"A_B", "A"},              {"a%b c", "a%b"},
  };
  for (const auto& C : Cases) EXPECT_EQ(LabelOfLine(C.Line), C.Label) << C.Line;
}

TEST(RoutineText, LabelOffsetTargets) {
  const Lines Text = {"ROU ; top", " S X=1", "START ; x", " W 1", " W 2", " Q", "END Q"};
  const struct {
    const char* Text;
    int Line;  // 0-based, -1 for none
  } Cases[] = {
      {"START", 2},   {"START+2", 4},  {"start", -1}, {"+0", -1},     {"", -1},
      {"+1", 0},      {"+7", 6},       {"+99", 6},    {"START+99", 6}, {"TAG(X)", -1},
      {"START(A,B)+1", 3}, {" START + 1 ", 3}, {"START+x", 2}, {"START+1+5", 3},
      {"NOPE", -1},   {"START+-1", 1}, {"ROU+-5", 0}, {"+-1", -1},
  };
  for (const auto& C : Cases) EXPECT_EQ(FindLabelLine(Text, C.Text), C.Line) << C.Text;
  EXPECT_EQ(FindLabelLine({}, "+1"), -1);
}

TEST(RoutineText, LabelsOfLinesKeepOrderAndDuplicates) {
  EXPECT_EQ(LabelsOfLines({"B ;", " S X=1", "A", "%Z(X) Q", "B", "", "\tQ", "9 Q"}),
            (Lines{"B", "A", "%Z", "B", "9"}));
}

TEST(RoutineText, WordUnderRightClick) {
  const std::string Line = " D EN^XYZ S A=B+2 W $$F^%R1(1)";
  const struct {
    long long Column;
    const char* Word;
  } Cases[] = {
      {3, "EN^XYZ"},   // on "E"
      {4, "EN^XYZ"},   // on "N"
      {5, "EN^XYZ"},   // on "^"
      {7, "EN^XYZ"},   // on "Y"
      {9, "EN^XYZ"},   // the blank right after the word: the word before it
      {13, "A"},       // on "A" of "A=B+2"
      {15, "B+2"},
      {22, "F^%R1"},   // "$$" is not part of the word
      {0, ""},         // on the leading blank
      {100, ""},       // past the end of the line
  };
  for (const auto& C : Cases) EXPECT_EQ(WordAtColumn(Line, C.Column), C.Word) << C.Column;
  EXPECT_EQ(WordAtColumn("A^B^C", 0), "A^B");      // a second "^" ends the word
  EXPECT_EQ(WordAtColumn("LABEL", 5), "LABEL");     // caret at the very end of the line
  EXPECT_EQ(WordAtColumn("", 0), "");
}

TEST(RoutineText, CommaText) {
  const struct {
    const char* Text;
    Lines Items;
  } Cases[] = {
      {"A,B,C", {"A", "B", "C"}},
      {"A, B", {"A", "B"}},
      {"A B", {"A", "B"}},
      {"  A", {"A"}},
      {"A,,B", {"A", "", "B"}},
      {"A,", {"A", ""}},
      {"\"A B\",C", {"A B", "C"}},
      {"\"A\"\"B\"", {"A\"B"}},
      {"\"unterminated", {"unterminated"}},
      {"", {}},
  };
  for (const auto& C : Cases) EXPECT_EQ(SplitCommaText(C.Text), C.Items) << C.Text;
  EXPECT_EQ(JoinCommaText({"A", "B", "C"}), "A,B,C");
  EXPECT_EQ(JoinCommaText({"A B", "C\"D"}), "\"A B\",\"C\"\"D\"");
  EXPECT_EQ(SplitCommaText(JoinCommaText({"A B", "C\"D", "E"})), (Lines{"A B", "C\"D", "E"}));
}

TEST(RoutineText, DocumentCaptions) {
  const struct {
    const char *Name, *Type, *Ns, *ConnNs;
    bool Modified;
    const char* Caption;
  } Cases[] = {
      {"ABC", "INT", "USER", "USER", false, "ABC.INT"},
      {"ABC", "INT", "user", "USER", true, "ABC.INT *"},
      {"ABC", "MAC", "samples", "USER", false, "|\"SAMPLES\"|ABC.MAC"},
      {"ABC", "MAC", "samples", "USER", true, "|\"SAMPLES\"|ABC.MAC *"},
      {"", "", "", "USER", false, ""},
      {"", "", "", "USER", true, " *"},
      {"ABC", "INT", "", "USER", false, "ABC.INT"},
      {"", "", "OTHER", "USER", false, ""},
  };
  for (const auto& C : Cases)
    EXPECT_EQ(DocumentCaption(C.Name, C.Type, C.Ns, C.ConnNs, C.Modified), C.Caption) << C.Caption;
}

}  // namespace
}  // namespace orvane::routines
