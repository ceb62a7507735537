// The in-memory server must behave as M does where the editor's tests rely on it.
#include <gtest/gtest.h>

#include "global_editor/tests/FakeMServer.h"
#include "mvalues/TMList.h"

using namespace std::string_literals;

namespace orvane::global_editor::testing {
namespace {

TEST(FakeMServerTest, CollatesCanonicNumbersBeforeStrings) {
  const std::vector<std::string> Ordered = {"", "-10", "-1.5", "-1", "-.5", "0", ".5", "1", "2", "10",
                                            "100", " ", "+1", "-", "-0", ".50", "01", "1.0", "1E3", "A", "a", "\xff"};
  for (std::size_t I = 0; I + 1 < Ordered.size(); ++I) {
    EXPECT_LT(CollateSubscript(Ordered[I], Ordered[I + 1]), 0) << Ordered[I] << " / " << Ordered[I + 1];
    EXPECT_GT(CollateSubscript(Ordered[I + 1], Ordered[I]), 0);
  }
}

TEST(FakeMServerTest, EvaluatesWhatTheEditorSends) {
  TFakeMServer M;
  M.Set("A", {"1"}, "one");
  M.Set("A", {"1", "x"}, "deep");
  M.Set("A", {"b"}, "bee");
  M.Write("getmp", R"(^A(""))");
  EXPECT_EQ(M.Read("$O(@getmp)"), "1");
  M.Write("getmp", R"(^A("1"))");
  EXPECT_EQ(M.Read("$O(@getmp)"), "b");
  EXPECT_EQ(M.Read("$d(@getmp)"), "11");
  EXPECT_EQ(M.Read("@getmp"), "one");
  EXPECT_EQ(M.Read(R"($D(^A("b")))"), "1");
  EXPECT_EQ(M.Read("$D(^A)"), "10");
  EXPECT_EQ(M.Read(R"("a"_$C(66,67)_"""")"), "aBC\"");
  EXPECT_EQ(M.Read("$O(^A(\"b\"))"), "");
  M.Write("ref", "^A");
  EXPECT_EQ(M.Execute("s ref=$Q(@ref)"), "");
  EXPECT_EQ(M.Read("ref"), "^A(1)");
  M.Execute("s ref=$Q(@ref)");
  EXPECT_EQ(M.Read("ref"), R"(^A(1,"x"))");
  M.Write("li", "");
  EXPECT_EQ(M.Execute("f i=1:1:$QL(ref)+1 s $li(li,i)=$QS(ref,i-1)"), "");
  mvalues::TMList L;
  L.SetAllList(M.Read("li"));
  ASSERT_EQ(L.GetLength(), 3);
  EXPECT_EQ(L.GetList(1), "^A");
  EXPECT_EQ(L.GetList(2), "1");
  EXPECT_EQ(L.GetList(3), "x");
  EXPECT_EQ(M.Read(R"($o(^$g("")))"), "^A");
  EXPECT_EQ(M.Read(R"($o(^$g("^A")))"), "");
  EXPECT_EQ(M.Read("$LB(\"a\",2,,-3)"), L.lb({"a", 2, nullptr, -3}));
}

TEST(FakeMServerTest, RepliesToErrorsWithText) {
  TFakeMServer M;
  const std::string Bad[] = {"^A(1", "@nothing", "$NOPE(1)", "\"abc", "^A(1))", "^A(\"\")"};
  for (const auto& E : Bad) {
    const std::string Reply = M.Read(E);
    ASSERT_FALSE(Reply.empty()) << E;
    EXPECT_EQ(Reply[0], '<') << E;
    EXPECT_EQ(Reply.back(), '\0') << E;
  }
  M.Write("getmp", "^A(1)");
  M.Write("gevalue", R"("x" k ^A)");
  EXPECT_NE(M.Execute(R"(s @("@getmp="_gevalue))"), "");
  EXPECT_NE(M.Kill("^A(1,"), "");
  EXPECT_NE(M.Execute("zn \"NOWHERE\""), "");
}

TEST(FakeMServerTest, GeneratedGlobalsOrderWithoutStorage) {
  TFakeMServer M;
  M.SetGenerated("BIG", 1000000);
  EXPECT_EQ(M.Read(R"($O(^BIG("")))"), "1");
  EXPECT_EQ(M.Read(R"($O(^BIG("999999")))"), "1000000");
  EXPECT_EQ(M.Read(R"($O(^BIG("1000000")))"), "");
  EXPECT_EQ(M.Read(R"($d(^BIG("5")))"), "1");
  EXPECT_EQ(M.Read(R"($d(^BIG("05")))"), "0");
  EXPECT_EQ(M.Read(R"(^BIG(7))"), "v7");
  EXPECT_EQ(M.Read("$D(^BIG)"), "10");
}

TEST(FakeMServerTest, LosesTheConnectionWhenTold) {
  TFakeMServer M;
  M.FailAfter(2);
  M.Read("1");
  M.Read("1");
  EXPECT_THROW(M.Read("1"), EFakeConnectionLost);
}

}  // namespace
}  // namespace orvane::global_editor::testing
