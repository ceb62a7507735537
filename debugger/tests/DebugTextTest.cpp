/*
 * Tests the text helpers the debugger builds on. They cover splitting a location text into label,
 * offset, namespace and routine, and mapping a label and offset to a 0-based line index and a
 * 1-based line back to its label and offset. They also check the exact `$v("dbg",...)` request
 * texts, including how quotes are doubled, and picking out the word under the pointer. Each test
 * stands alone, with no shared state.
 */
#include "debugger/DebugText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvane::debugger {
namespace {

using Lines = std::vector<std::string>;

// Spaces around the parts are dropped, a non-numeric offset reads as 0, `|"NS"|` before the
// routine gives the namespace, and `"@"` stays the label with no routine.
TEST(DebugTextTest, PlacesComeApart) {
  struct {
    const char* Place;
    const char* Label;
    long long Offset;
    const char* Namespace;
    const char* Routine;
  } Cases[] = {
      {"LOOP^DBGT", "LOOP", 0, "", "DBGT"},
      {"LOOP+2^DBGT", "LOOP", 2, "", "DBGT"},
      {"+5^DBGT", "", 5, "", "DBGT"},
      {" LOOP + 3 ^DBGT", "LOOP", 3, "", "DBGT"},
      {"EN+1^|\"SAMPLES\"|%ZU", "EN", 1, "SAMPLES", "%ZU"},
      {"EN+x^R", "EN", 0, "", "R"},
      {"@", "@", 0, "", ""},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Place);
    const TPlace P = ParsePlace(C.Place);
    EXPECT_EQ(P.Label, C.Label);
    EXPECT_EQ(P.Offset, C.Offset);
    EXPECT_EQ(P.Namespace, C.Namespace);
    EXPECT_EQ(P.Routine, C.Routine);
  }
}

// Indexes are 0-based: `LOOP` is the third line, so index 2, and `LOOP+1` is index 3.
TEST(DebugTextTest, PlaceLinesFollowLabelsAndOffsets) {
  const Lines Text = {"DBGT ; test", " s x=1", "LOOP s y=2", " q", "SUB(A) q A", " ; 6"};
  EXPECT_EQ(PlaceLineIndex(Text, "LOOP", 0), 2);  // a place without an offset: the label's own line
  EXPECT_EQ(PlaceLineIndex(Text, "LOOP", 1), 3);
  EXPECT_EQ(PlaceLineIndex(Text, "SUB", 0), 4);
  // With no label the offset counts lines from the top, so offset 5 is index 4, and 0 or less
  // finds nothing.
  EXPECT_EQ(PlaceLineIndex(Text, "", 5), 4);      // an empty label with offset 5: line 5
  EXPECT_EQ(PlaceLineIndex(Text, "", 0), -1);
  EXPECT_EQ(PlaceLineIndex(Text, "", -2), -1);
  EXPECT_EQ(PlaceLineIndex(Text, "NOPE", 0), -1);  // a label the routine lacks
  EXPECT_EQ(PlaceLineIndex(Text, "loop", 0), -1);  // labels are case-sensitive
}

TEST(DebugTextTest, LabelAndOffsetOfALine) {
  const Lines Text = {" ; header", " s x=1", "LOOP s y=2", " q", "%SUB q", " w 1"};
  struct {
    long long Line;
    const char* Label;
    long long Offset;
  } Cases[] = {{1, "", 6}, {2, "", 6}, {3, "LOOP", 0}, {4, "LOOP", 1}, {5, "%SUB", 0}, {6, "%SUB", 1}};
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Line);
    const TLabelOffsetOfLine R = LabelOffsetOfLine(Text, C.Line);
    EXPECT_EQ(R.Label, C.Label);
    EXPECT_EQ(R.Offset, C.Offset);
  }
}

// The process id is quoted in `ProcessRequest` and `EvaluateRequest` but passed as a bare number
// to the breakpoint requests.
TEST(DebugTextTest, RequestsAsTheServerReadsThem) {
  EXPECT_EQ(ProcessRequest(1000, 42), "$v(\"dbg\",1000,\"42\")");
  EXPECT_EQ(SetBreakpointRequest(42, -3, "LOOP", 1, 4, "USER", "DBGT"),
            "$v(\"dbg\",1004,42,-3,\"LOOP\",1,4,\"USER\",\"DBGT\")");
  EXPECT_EQ(SetBreakpointRequest(42, 0, "", -1, -1, "", ""), "$v(\"dbg\",1004,42,0,\"\",-1,-1,\"\",\"\")");
  EXPECT_EQ(ClearBreakpointRequest(42, 4, "USER", "DBGT"), "$v(\"dbg\",1005,42,4,\"USER\",\"DBGT\")");
  // A quote can never leave its literal.
  EXPECT_EQ(ClearBreakpointRequest(42, 4, "US\"ER", "X"), "$v(\"dbg\",1005,42,4,\"US\"\"ER\",\"X\")");
  // Every quote inside the expression is doubled, so `x_"a"` stays one M string literal.
  EXPECT_EQ(EvaluateRequest(42, "x_\"a\""), "$v(\"dbg\",1006,\"42\",\"x_\"\"a\"\"\")");
  EXPECT_EQ(StackCountCommand(42), "s tmp=$v(\"dbg\",1008,\"42\",-1) s count=dbg");
  EXPECT_EQ(StackFramesCommand(42), "f i=0:1:count s tmp=$v(\"dbg\",1008,\"42\",i) d wo^%srv(dbg)");
  EXPECT_EQ(SystemVariableNames().size(), 15u);
  EXPECT_EQ(SystemVariableNames().front(), "$ECODE");
  EXPECT_EQ(SystemVariableNames().back(), "$ZERROR");
}

// `^` and `%` count as part of a word; a space, or a position past the end of the line, gives an
// empty word.
TEST(DebugTextTest, WordsUnderThePointer) {
  EXPECT_EQ(WordAround(" s total=total+x", 4), "total");
  EXPECT_EQ(WordAround(" d EN^XYZ(1)", 5), "EN^XYZ");
  EXPECT_EQ(WordAround(" s %x=1", 3), "%x");
  EXPECT_EQ(WordAround(" s x=1", 0), "");
  EXPECT_EQ(WordAround(" s x=1", 40), "");
}

}  // namespace
}  // namespace orvane::debugger
