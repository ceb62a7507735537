#include "routines/OutputEntries.h"

#include <gtest/gtest.h>

namespace orvane::routines {
namespace {

TEST(OutputEntries, CompileEntries) {
  const struct {
    const char* Entry;
    const char *Name, *Type;
    long long Line;
  } Cases[] = {
      {"ABC.INT(12) : error text", "ABC", "INT", 12},
      {"ABC.INT", "ABC", "INT", 0},
      {"%ZU.MAC(3)", "%ZU", "MAC", 3},
      {"", "", "", 0},
      {"ABC.INT(x) : bad", "ABC", "INT", 0},
      {"Compiling routine : ABC.INT", "Compiling routine : ABC", "INT", 0},
      {"ABC(5).INT", "ABC", "", 5},
      {"A.B.C(7)", "A", "B", 7},
  };
  for (const auto& C : Cases) {
    const TSourceRef Ref = ParseCompileEntry(C.Entry);
    EXPECT_EQ(Ref.Name, C.Name) << C.Entry;
    EXPECT_EQ(Ref.Type, C.Type) << C.Entry;
    EXPECT_EQ(Ref.Line, C.Line) << C.Entry;
  }
}

TEST(OutputEntries, SearchEntries) {
  const struct {
    const char* Entry;
    const char *Name, *Type;
    long long Line;
  } Cases[] = {
      {"File XYZ.MAC, line 7: s x=1", "XYZ", "MAC", 7},
      {"  File %A1.INT, line 120: w \"a.b, c: d\"  ", "%A1", "INT", 120},
      {"-----------------------------", "", "", 0},
      {"Found 3 occurrence(s) in 2 routine(s).", "", "", 0},
      {"", "", "", 0},
      {"Files XYZ.MAC, line 7: x", "", "", 0},
  };
  for (const auto& C : Cases) {
    const TSourceRef Ref = ParseSearchEntry(C.Entry);
    EXPECT_EQ(Ref.Name, C.Name) << C.Entry;
    EXPECT_EQ(Ref.Type, C.Type) << C.Entry;
    EXPECT_EQ(Ref.Line, C.Line) << C.Entry;
  }
}

}  // namespace
}  // namespace orvane::routines
