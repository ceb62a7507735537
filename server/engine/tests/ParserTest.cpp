#include <gtest/gtest.h>

#include "engine/Parser.h"
#include "engine/Routine.h"
#include "engine/Symbols.h"

using namespace zelvar::engine;

namespace {

struct Case {
  const char* Text;
  bool Ok;
};

class ParserTest : public ::testing::Test {
 protected:
  Symbols Syms;
  Line Parse(const std::string& text) {
    Parser p(Syms);
    return p.ParseLine(text);
  }
};

TEST_F(ParserTest, AcceptsRealWorldLines) {
  const char* lines[] = {
      "ROU ; comment",
      " S X=1,Y=2 W X+Y,!",
      "LABEL(A,B) Q A+B",
      " F  Q:X=\"\"  S X=$O(^(X))",
      " F I=1:1:10 S ^A(I)=I",
      " D ^ROU,LABEL^ROU(1,.X),@X",
      " S @A=1,@B@(1)=2,(A,B)=3,$P(X,\"^\",2)=5,$E(Y,1,2)=\"ab\"",
      " I X W \"yes\" E  W \"no\"",
      " . S X=1",
      " . . Q",
      " K (A,B) N (C) K ^A(1),X N Y",
      " X \"W 1\" H 1 L +^A:5 L -^A L",
      " Q:$$EN^ROU(.X)",
      " S n=\"\" f  s n=$o(^ROUTINE(n)) q:n=\"\"  d wo^%srv(n)",
      " s i=0 f  s i=$o(lines(i)) q:i=\"\"  w lines(i),!",
      " k rou s rou=##class(%Routine).%New(\"X.INT\")",
      " s line=0 f  s line=$o(line(line)) q:line=\"\"  d rou.WriteLine(line(line))",
      " s status=rou.Save()",
      " d rou.%Close() k rou",
      " s x=$SYSTEM.Security.Login(\" \",\" \")",
      " W !!?5,\"x\",#,*7",
      " R X:5,Y#3,*Z",
      " ZN \"USER\" ZW  ZW ^A TS  TC  TRO ",
      " ZLOAD  ZSAVE @$P(A,P) U 0 O IO:(\"R\"):5 C IO",
      " S X=1  W",
      " I X?1N.N!(X?1\"-\"1.N)",
      " S X=$S(A:1,1:2),Y=$CASE(A,1:\"a\",2:\"b\",:\"c\")",
      " S X=$T(LABEL+1^ROU),Y=$T(@Z),Z=$T(+0)",
      " J ^ROU::5",
      " M A=^B(1) ZK A",
      " S X=A<=B,Y=A>=B,Z=A'<B",
      " W $ZU(90,0),$ZU(90,2,0,1),$D(^$G(\"^A\")),$O(^$R(\"\"))",
      " G LABEL:X=1,^ROU",
      " ZFOOBAR arg1,\"x\"",
      "%Z ;",
      "1 Q",
      " S X=$ZD($H,2,,4)",
      " S $ZT=\"ERR\",$ET=\"S $EC=\"\"\"\" Q\"",
      " D:X A:Y,B",
      " I  W 1",
      ";comment at column one",
      "",
  };
  for (const char* l : lines) {
    Line line = Parse(l);
    EXPECT_FALSE(line.HasError) << l << " -> col " << line.Error.Col << ": " << line.Error.Message;
  }
}

TEST_F(ParserTest, RejectsBadLinesWithColumn) {
  struct Bad {
    const char* Text;
    int Col;
  } bad[] = {
      {" S X=", 6},
      {" S X=\"abc", 6},
      {" W (1", 6},
      {" FOO", 2},
      {" S X=1,", 8},
      {" S X=$FOO(1)", 6},
      {" E 1", 4},
      {"L(A,A) Q", 6},
      {" S X=1?\"a", 8},
  };
  for (const auto& b : bad) {
    Line line = Parse(b.Text);
    EXPECT_TRUE(line.HasError) << b.Text;
    if (line.HasError) EXPECT_EQ(line.Error.Col, b.Col) << b.Text << ": " << line.Error.Message;
  }
}

TEST_F(ParserTest, DeepNestingIsRefusedNotRecursed) {
  std::string text = " S X=" + std::string(100000, '(') + "1" + std::string(100000, ')');
  Line line = Parse(text);
  EXPECT_TRUE(line.HasError);
}

TEST_F(ParserTest, RoutineReportsEachBadLineOnce) {
  std::vector<std::string> src = {"R ;", " S X=", " W 1", " S Y=(", "L Q", "L Q"};
  auto r = Routine::Parse("R", src, Syms);
  ASSERT_EQ(r->Errors().size(), 3u);
  EXPECT_EQ(r->Errors()[0].Line, 2);
  EXPECT_EQ(r->Errors()[1].Line, 4);
  EXPECT_EQ(r->Errors()[2].Line, 6);
  EXPECT_EQ(r->FindLabel("L"), 4);
  EXPECT_EQ(r->PlaceOf(2), "R+2^R");
  EXPECT_EQ(r->PlaceOf(4), "L^R");
}

}  // namespace
