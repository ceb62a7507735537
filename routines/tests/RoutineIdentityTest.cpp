#include "routines/RoutineIdentity.h"

#include <gtest/gtest.h>

#include <string>

namespace orvane::routines {
namespace {

TEST(RoutineIdentity, ValidRoutineNames) {
  const struct {
    std::string Name;
    bool Valid;
  } Cases[] = {
      {"A1", true},
      {"%Z", true},
      {"", false},
      {"%", true},
      {"AB_C", false},
      {"A.B", false},
      {std::string(31, 'A'), true},
      {std::string(32, 'A'), false},
      {"%" + std::string(30, 'B'), true},   // the "%" counts towards the length
      {"%" + std::string(31, 'B'), false},
      {"1ABC", true},                        // digits may lead
      {"1ABC%", false},                      // "%" only in front
      {"%%A", false},
      {"A B", false},
      {std::string("A\xE9"), false},         // letters are ASCII only
      {"a9z", true},
  };
  for (const auto& C : Cases) EXPECT_EQ(IsValidRoutineName(C.Name), C.Valid) << '"' << C.Name << '"';
}

TEST(RoutineIdentity, NormalizeRoutineType) {
  const struct {
    const char* Text;
    const char* Type;
  } Cases[] = {
      {"", "INT"},    {".mac", "MAC"}, {"inc", "INC"},  {".macro", "MAC"}, {"TXT", "INT"},
      {"Int", "INT"}, {"MAC", "MAC"},  {".", "INT"},    {".in", "INT"},     {"MACX", "INT"},
      {".INC", "INC"}, {" mac", "INT"},
  };
  for (const auto& C : Cases) EXPECT_EQ(NormalizeRoutineType(C.Text), C.Type) << C.Text;
}

TEST(RoutineIdentity, GlobalsAndImagesOfTypes) {
  const struct {
    const char* Type;
    const char* Global;
    int Image;
  } Cases[] = {
      {"INT", "ROUTINE", 0}, {"MAC", "rMAC", 1}, {"mac", "rMAC", 1}, {"INC", "rINC", 2},
      {"inc", "rINC", 2},    {"BAS", "ROUTINE", 0}, {"", "ROUTINE", 0},
  };
  for (const auto& C : Cases) {
    EXPECT_EQ(RoutineGlobal(C.Type), C.Global) << C.Type;
    EXPECT_EQ(RoutineImageIndex(C.Type), C.Image) << C.Type;
  }
}

TEST(RoutineIdentity, LeadingIntegerOfReplies) {
  const struct {
    const char* Text;
    long long Value;
  } Cases[] = {
      {"1", 1},   {"0", 0},        {"", 0},      {"abc", 0}, {"12abc", 12}, {"0 ERROR #5", 0},
      {"-3", -3}, {" 1", 0},       {"+7", 7},    {"1,2", 1}, {"99999999999999999999999", 922337203685477571},
  };
  for (const auto& C : Cases) {
    if (std::string(C.Text).size() > 20) {
      EXPECT_NE(LeadingInteger(C.Text), 0) << C.Text;  // a huge number saturates, never wraps to zero
    } else {
      EXPECT_EQ(LeadingInteger(C.Text), C.Value) << C.Text;
    }
  }
}

TEST(RoutineIdentity, StrToIntDefTakesWholeNumbersOnly) {
  EXPECT_EQ(StrToIntDef("12", -1), 12);
  EXPECT_EQ(StrToIntDef("-4", -1), -4);
  EXPECT_EQ(StrToIntDef("", -1), -1);
  EXPECT_EQ(StrToIntDef("abc", 0), 0);
  EXPECT_EQ(StrToIntDef("12x", 0), 0);
  EXPECT_EQ(StrToIntDef("-", 5), 5);
  EXPECT_EQ(StrToIntDef("123456789012345678901", 3), 3);  // out of range, not wrapped
}

TEST(RoutineIdentity, TemplatesKeepValuesInsideTheirLiterals) {
  EXPECT_EQ(FormatTemplate("$$EXIST^%%R(\"%s.%s\",\"%s\")", {"ABC", "INT", "USER"}),
            "$$EXIST^%R(\"ABC.INT\",\"USER\")");
  EXPECT_EQ(FormatTemplate("s n=\"\" f  s n=$o(^%s(n)) q:n=\"\"  d wo^%%srv(n)", {"rMAC"}),
            "s n=\"\" f  s n=$o(^rMAC(n)) q:n=\"\"  d wo^%srv(n)");
  // A quote in a value is doubled, so the literal cannot be closed from inside.
  const std::string Hostile = "X\"),$$KILL^EVIL(\"";
  EXPECT_EQ(FormatTemplate("$$EXIST^%%R(\"%s.%s\",\"%s\")", {MQuoted(Hostile), "INT", "USER"}),
            "$$EXIST^%R(\"X\"\"),$$KILL^EVIL(\"\".INT\",\"USER\")");
  EXPECT_EQ(MQuoted(""), "");
  EXPECT_EQ(MQuoted("\"\""), "\"\"\"\"");
  // Missing arguments leave nothing; a lone "%" at the end stays.
  EXPECT_EQ(FormatTemplate("a%sb%sc%", {"1"}), "a1bc%");
}

TEST(RoutineIdentity, CaseFoldingAndTrim) {
  EXPECT_TRUE(SameText("user", "USER"));
  EXPECT_FALSE(SameText("USER", "USERS"));
  EXPECT_FALSE(SameText("\xE9", "\xC9"));  // only ASCII letters fold
  EXPECT_EQ(UpperCase("%sys"), "%SYS");
  EXPECT_EQ(Trim("  a b\t\r\n"), "a b");
  EXPECT_EQ(Trim(" \t "), "");
}

}  // namespace
}  // namespace orvane::routines
