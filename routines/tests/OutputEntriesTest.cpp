#include "routines/OutputEntries.h"

#include <gtest/gtest.h>

namespace orvane::routines {
namespace {

struct TEntryCase {
  const char* Entry;
  const char *Name, *Type;
  long long Line;
};

void ExpectEntries(TSourceRef (*Parse)(std::string_view), std::initializer_list<TEntryCase> Cases) {
  for (const auto& C : Cases) {
    const TSourceRef Ref = Parse(C.Entry);
    EXPECT_EQ(Ref.Name, C.Name) << C.Entry;
    EXPECT_EQ(Ref.Type, C.Type) << C.Entry;
    EXPECT_EQ(Ref.Line, C.Line) << C.Entry;
  }
}

TEST(OutputEntries, CompileEntries) {
  ExpectEntries(ParseCompileEntry, {
                                       {"ABC.INT(12) : error text", "ABC", "INT", 12},
                                       {"ABC.INT", "ABC", "INT", 0},
                                       {"%ZU.MAC(3)", "%ZU", "MAC", 3},
                                       {"", "", "", 0},
                                       {"ABC.INT(x) : bad", "ABC", "INT", 0},
                                       {"Compiling routine : ABC.INT", "Compiling routine : ABC", "INT", 0},
                                       {"ABC(5).INT", "ABC", "", 5},
                                       {"A.B.C(7)", "A", "B", 7},
                                   });
}

TEST(OutputEntries, SearchEntries) {
  ExpectEntries(ParseSearchEntry, {
                                      {"File XYZ.MAC, line 7: s x=1", "XYZ", "MAC", 7},
                                      {"  File %A1.INT, line 120: w \"a.b, c: d\"  ", "%A1", "INT", 120},
                                      {"-----------------------------", "", "", 0},
                                      {"Found 3 occurrence(s) in 2 routine(s).", "", "", 0},
                                      {"", "", "", 0},
                                      {"Files XYZ.MAC, line 7: x", "", "", 0},
                                  });
}

}  // namespace
}  // namespace orvane::routines
