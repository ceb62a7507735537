// The interpreter's hottest paths must not touch the heap beyond the result string: this
// binary counts every operator new.
#include <gtest/gtest.h>

#include <string>

#include "server/engine/mlib/MFunctions.h"
#include "server/engine/mlib/MNumber.h"
#include "testing/CountingNew.h"

namespace zelvar::mlib {
namespace {

using orvane::testing::AllocationsOf;

// AllocationsOf returns how many operator new calls the lambda made. Counting from 0 to 1000
// through text keeps every intermediate string short.
TEST(FastPaths, SmallIntegersDoNotAllocate) {
  // Results of up to 15 bytes fit the string's own buffer.
  MNum one = NumFromInt(1);
  EXPECT_EQ(AllocationsOf([&] {
              std::string i = "0";
              for (int k = 0; k < 1000; ++k) i = NumToString(Add(NumInterpret(i), one));
              EXPECT_EQ(i, "1000");
            }),
            0);
  EXPECT_EQ(AllocationsOf([&] {
              std::string c = Canonic("-123456789");
              EXPECT_EQ(c, "-123456789");
            }),
            0);
  EXPECT_EQ(AllocationsOf([&] {
              MNum a = NumInterpret("12"), b = NumInterpret("-30");
              EXPECT_EQ(NumToString(Mul(a, b)), "-360");
              EXPECT_EQ(NumToString(Sub(a, b)), "42");
              EXPECT_EQ(Compare(a, b), 1);
              EXPECT_TRUE(Truth("7"));
              EXPECT_TRUE(IsCanonic("12"));
              EXPECT_TRUE(SortsAfter("12", "9"));
            }),
            0);
  // Division results with a fraction, such as ".25", also stay within the string's own buffer.
  EXPECT_EQ(AllocationsOf([&] { EXPECT_EQ(NumToString(Div(NumInterpret("1"), NumInterpret("4"))), ".25"); }), 0);
}

// Find returns a position and allocates nothing. Piece and Extract return short text.
TEST(FastPaths, StringFunctionsAllocateOnlyLongResults) {
  std::string s = "alpha^beta^gamma";
  EXPECT_EQ(AllocationsOf([&] { EXPECT_EQ(Piece(s, "^", 2, 2), "beta"); }), 0);
  EXPECT_EQ(AllocationsOf([&] { EXPECT_EQ(Extract(s, 1, 5), "alpha"); }), 0);
  EXPECT_EQ(AllocationsOf([&] { EXPECT_EQ(Find(s, "beta", 1), 11); }), 0);
  // The pattern is compiled outside the counted lambda, so only Match is measured.
  Pattern p = Pattern::Compile("3N1\"-\"4N");
  EXPECT_EQ(AllocationsOf([&] { EXPECT_TRUE(p.Match("555-1234")); }), 0);
}

}  // namespace
}  // namespace zelvar::mlib
