#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "server/system/MacPreprocessor.h"

using zelvar::system::MacPreprocessor;
using Lines = std::vector<std::string>;

namespace {

MacPreprocessor::Result Expand(const Lines& mac, std::map<std::string, Lines> incs = {}) {
  MacPreprocessor p([incs](const std::string& name) -> std::optional<Lines> {
    auto it = incs.find(name);
    if (it == incs.end()) return std::nullopt;
    return it->second;
  });
  return p.Run(mac);
}

std::string Messages(const MacPreprocessor::Result& r) {
  std::string s;
  for (const auto& e : r.Errors) s += std::to_string(e.Line) + ":" + e.Message + "\n";
  return s;
}

}  // namespace

TEST(MacPreprocessor, ExpandsMacrosAndDropsDirectiveLines) {
  struct Case {
    const char* Name;
    Lines Mac;
    Lines Int;
    std::vector<int> From;
  };
  const std::vector<Case> cases = {
      {"plain text passes", {"TEST ; x", " w 1", " q"}, {"TEST ; x", " w 1", " q"}, {1, 2, 3}},
      {"simple macro",
       {"#define ONE 1", "A w $$$ONE,!", " q $$$ONE+$$$ONE"},
       {"A w 1,!", " q 1+1"},
       {2, 3}},
      {"macro with arguments",
       {"#define SUM(%a,%b) (%a+%b)", " w $$$SUM(1,2),$$$SUM($l(\"x,y\"),(3))"},
       {" w (1+2),($l(\"x,y\")+(3))"},
       {2}},
      {"nested macros",
       {"#define A 1", "#define B ($$$A*2)", " s x=$$$B"},
       {" s x=(1*2)"},
       {3}},
      {"not inside string literals",
       {"#define X 9", " w \"$$$X\",$$$X"},
       {" w \"$$$X\",9"},
       {2}},
      {"undef",
       {"#define X 1", "#undef X", "#ifdef X", " w 1", "#else", " w 2", "#endif"},
       {" w 2"},
       {6}},
      {"if elseif else",
       {"#define V 2", "#if $$$V=1", " w \"one\"", "#elseif $$$V=2", " w \"two\"", "#else",
        " w \"other\"", "#endif"},
       {" w \"two\""},
       {5}},
      {"nested if in a skipped branch",
       {"#if 0", "#if 1", " w 1", "#endif", " w 2", "#else", " w 3", "#endif"},
       {" w 3"},
       {7}},
      {"ifndef", {"#ifndef Y", " w 1", "#endif"}, {" w 1"}, {2}},
      {"comment directive", {"#; a note", " q"}, {" q"}, {2}},
      {"indented directive", {"  #define Z 5", " q $$$Z"}, {" q 5"}, {2}},
      {"if expression operators",
       {"#if 2>1&(3'=4)", " w 1", "#endif", "#if \"a\"=\"b\"", " w 2", "#endif"},
       {" w 1"},
       {2}},
  };
  for (const auto& c : cases) {
    auto r = Expand(c.Mac);
    EXPECT_EQ(r.Lines, c.Int) << c.Name;
    EXPECT_EQ(r.SourceLine, c.From) << c.Name;
    EXPECT_TRUE(r.Errors.empty()) << c.Name << "\n" << Messages(r);
  }
}

TEST(MacPreprocessor, IncludesIncRoutines) {
  auto r = Expand({"#include Defs", "A w $$$GREET", " q"},
               {{"Defs", {"#define GREET \"hi\"", "#include More"}},
                {"More", {"#define OTHER 1", " ; a text line of the include"}}});
  EXPECT_EQ(r.Lines, (Lines{" ; a text line of the include", "A w \"hi\"", " q"}));
  EXPECT_EQ(r.SourceLine, (std::vector<int>{1, 2, 3}));
  EXPECT_TRUE(r.Errors.empty()) << Messages(r);
}

TEST(MacPreprocessor, ReportsErrorsWithTheirMacLine) {
  struct Case {
    const char* Name;
    Lines Mac;
    std::map<std::string, Lines> Incs;
    std::string Errors;
  };
  const std::vector<Case> cases = {
      {"undefined macro", {" q", " w $$$NOPE"}, {}, "2:undefined macro $$$NOPE\n"},
      {"missing include", {"#include Gone"}, {}, "1:include routine Gone.INC does not exist\n"},
      {"include cycle", {"#include A"}, {{"A", {"#include B"}}, {"B", {"#include A"}}},
       "1:in A.INC line 1: in B.INC line 1: #include of A includes itself\n"},
      {"error inside an include", {" q", "#include A"}, {{"A", {" ", "#bogus"}}},
       "2:in A.INC line 2: unknown directive #bogus\n"},
      {"if without endif", {"#if 1", " q"}, {}, "1:#if without #endif\n"},
      {"endif without if", {"#endif"}, {}, "1:#endif without #if\n"},
      {"else twice", {"#if 1", "#else", "#else", "#endif"}, {}, "3:#else after #else\n"},
      {"bad condition", {"#if (1", "#endif"}, {}, "1:invalid #if expression\n"},
      {"arguments missing", {"#define F(%x) %x", " w $$$F"}, {}, "2:macro $$$F needs its arguments\n"},
      {"unclosed arguments", {"#define F(%x) %x", " w $$$F(1"}, {}, "2:unclosed argument list of $$$F\n"},
      {"self-referencing macro", {"#define L $$$L", " w $$$L"}, {}, "2:macro expansion nested too deeply\n"},
      {"unknown directive", {"#pragma x"}, {}, "1:unknown directive #pragma\n"},
  };
  for (const auto& c : cases) {
    auto r = Expand(c.Mac, c.Incs);
    EXPECT_EQ(Messages(r), c.Errors) << c.Name;
  }
}

TEST(MacPreprocessor, ExponentialMacrosAreCutOff) {
  Lines mac;
  mac.push_back("#define M0 xxxxxxxxxxxxxxxx");
  for (int i = 1; i < 30; ++i)
    mac.push_back("#define M" + std::to_string(i) + " $$$M" + std::to_string(i - 1) + "$$$M" +
                  std::to_string(i - 1));
  mac.push_back(" w $$$M29");
  auto r = Expand(mac);
  ASSERT_EQ(r.Errors.size(), 1u);
  EXPECT_EQ(r.Errors[0].Message, "macro expansion longer than a routine line may be");
}
