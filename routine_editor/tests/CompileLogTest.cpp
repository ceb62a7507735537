#include "routine_editor/TCompileLog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvane::routine_editor {
namespace {

using Lines = std::vector<std::string>;

TEST(CompileLog, PiecesJoinIntoLines) {
  const struct {
    std::vector<std::string> Pieces;
    Lines Entries;
  } Cases[] = {
      {{"A", "B\nC"}, {"AB", "C"}},
      {{"A\r", "\nB"}, {"A", "B"}},          // CR and LF of one break in two pieces
      {{"A\r", "\rB"}, {"A", "", "B"}},
      {{"x\n", "y"}, {"x", "y"}},
      {{"x\r\ny\r\n", "z"}, {"x", "y", "z"}},
      {{"\n", "\n"}, {"", ""}},
      {{"", "a"}, {"a"}},
      {{"\r", "\n"}, {""}},
  };
  for (const auto& C : Cases) {
    TCompileLog Log;
    for (const auto& P : C.Pieces) Log.Append(P);
    EXPECT_EQ(Log.Entries(), C.Entries) << C.Pieces[0];
  }
}

TEST(CompileLog, UnchangedEntriesAreReported) {
  TCompileLog Log;
  EXPECT_EQ(Log.Append("a\nb"), 0u);
  EXPECT_EQ(Log.Append("c\nd"), 1u);  // "a" stays, "bc" replaces "b"
  EXPECT_EQ(Log.Entries(), (Lines{"a", "bc", "d"}));
}

TEST(CompileLog, PastFiveHundredTheOldestHundredGo) {
  TCompileLog Log;
  std::string Text;
  for (int I = 1; I <= 500; ++I) Text += "line " + std::to_string(I) + "\n";
  Log.Append(Text);
  EXPECT_EQ(Log.Entries().size(), 500u);
  EXPECT_EQ(Log.LastDropped(), 0u);
  Log.Append("line 501\n");
  ASSERT_EQ(Log.Entries().size(), 401u);
  EXPECT_EQ(Log.LastDropped(), 100u);
  EXPECT_EQ(Log.Entries().front(), "line 101");
  EXPECT_EQ(Log.Entries().back(), "line 501");
  Log.Append("more");
  EXPECT_EQ(Log.Entries().back(), "more");
  EXPECT_EQ(Log.Entries().size(), 402u);
}

TEST(CompileLog, AnUnfinishedLineSurvivesTheTrimming) {
  TCompileLog Log;
  std::string Text;
  for (int I = 1; I <= 500; ++I) Text += "l" + std::to_string(I) + "\n";
  Log.Append(Text + "part");
  Log.Append("ial");
  EXPECT_EQ(Log.Entries().back(), "partial");
}

TEST(CompileLog, ARunawayLineCostsOnlyWhatArrives) {
  // 20 MB in 2048-byte pieces without a line break: linear work, or this test would not end.
  TCompileLog Log;
  const std::string Piece(2048, 'x');
  for (int I = 0; I < 10000; ++I) Log.Append(Piece);
  Log.Append("\nend");
  ASSERT_EQ(Log.Entries().size(), 2u);
  EXPECT_EQ(Log.Entries()[0].size(), 2048u * 10000u);
  EXPECT_EQ(Log.Entries()[1], "end");
}

TEST(CompileLog, ClearEmptiesEverything) {
  TCompileLog Log;
  Log.Append("a\nb");
  Log.Clear();
  EXPECT_TRUE(Log.Empty());
  EXPECT_TRUE(Log.Entries().empty());
  Log.Append("c");
  EXPECT_EQ(Log.Entries(), Lines{"c"});
}

}  // namespace
}  // namespace orvane::routine_editor
