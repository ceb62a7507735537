/*
 * Checks the line parser on its own and through Routine::Parse. It covers lines that must parse
 * with no error, lines that must fail at a given column, and the shape of the command list that
 * comes back. Every line goes through the fixture, which builds a fresh Parser over one shared
 * Symbols table. Bad commands are expected to stay in the list as Bad entries while parsing goes
 * on. In the routine-level tests, error line numbers count from 1, while FindLabel and PlaceOf
 * take 0-based line indexes.
 */
#include <gtest/gtest.h>

#include "server/engine/Parser.h"
#include "server/engine/Routine.h"
#include "server/engine/Symbols.h"

using namespace zelvar::engine;

namespace {

struct Case {
  const char* Text;
  bool Ok;
};

// Only the Symbols table carries over from one parsed line to the next, because each Parse call
// makes a new Parser.
class ParserTest : public ::testing::Test {
 protected:
  Symbols Syms;
  Line Parse(const std::string& text) {
    Parser p(Syms);
    return p.ParseLine(text);
  }
  // Success when text parses without an error, else the place and the message; the line
  // goes to out when given.
  ::testing::AssertionResult ParsesClean(const std::string& text, Line* out = nullptr) {
    Line line = Parse(text);
    // The error fields are read before the line may be moved into out, since a moved-from Line can
    // no longer be relied on for them.
    const bool bad = line.HasError;
    const int col = line.Error.Col;
    const std::string message = line.Error.Message;
    if (out) *out = std::move(line);
    if (!bad) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << text << " -> col " << col << ": " << message;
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
  for (const char* l : lines) EXPECT_TRUE(ParsesClean(l));
}

// Dense lines in the style of large M code bases.
TEST_F(ParserTest, AcceptsDenseProductionStyleLines) {
  const char* lines[] = {
      "EN ;SLC/XX - Sample ;;1.0;TEST;**1,2**;Jan 01, 2024",
      " N X,Y,%,DIC,DA,DR S U=\"^\",DT=$$DT^XLFDT,DIC=\"^DPT(\",DIC(0)=\"AEQM\" D ^DIC Q:Y<0  S DFN=+Y",
      " S X=$G(^DPT(DFN,0)),NAME=$P(X,U),SSN=$P(X,U,9) W !,NAME,?30,$E(SSN,6,9),?40,$$FMTE^XLFDT($P(X,U,3),\"5D\")",
      " F I=1:1 S X=$T(DATA+I) Q:X[\"$$END\"  S ^TMP($J,\"D\",I)=$P(X,\";;\",2,99)",
      " I $D(^TMP($J)) K ^TMP($J) E  W:$G(DEBUG) !,\"nothing\"",
      " S:'$D(ZTQUEUED) ZTREQ=\"@\" Q:$G(ZTSTOP)  L +^XTMP(\"TEST\",DFN):$G(DILOCKTM,3) E  W !,\"Locked\" Q",
      " F  S IEN=$O(^DPT(\"B\",NAME,IEN)) Q:'IEN  D:$D(^DPT(IEN,.35)) DEAD(IEN) I $P($G(^(0)),U,2)=\"M\" S CNT=$G(CNT)+1",
      " X ^%ZOSF(\"EOFF\") R !,\"Answer: \",ANS:DTIME X ^%ZOSF(\"EON\") S:ANS=\"^\" OUT=1 Q:$G(OUT)",
      " S Y=$S(X?1.N:X,X?1\"`\"1.N:$E(X,2,99),1:$O(^DIC(19,\"B\",X,0))) Q:'Y  S ^XUTL(\"XQ\",$J,\"T\")=Y",
      " . S $P(^TMP(\"XX\",$J,CNT),U,3)=$$UP^XLFSTR($TR(X,\"abc\",\"ABC\")),CNT=CNT+1",
      " D ^%ZIS Q:POP  U IO W:$X>70 ! I '$D(^(0)) S ^(0)=\"\" G:X=\"\" EXIT^XYZ",
      " S %=$$SITE^VASITE,X=$P(%,U,2)_\" (\"_$P(%,U,3)_\")\" K:$D(TMP) TMP M TMP=^XTMP(\"X\") ZW:$D(ZZ) ZZ",
      " S @(\"^\"_GBL_\"(\"_IEN_\",0)\")=X,@GREF@(IEN,1)=Y K @GREF N @(\"A,B\") D @(TAG_\"^\"_RTN)",
      " I X'?1.30UNP!(X'?.E1U.E) W $C(7),!?5,\"Bad\" Q",
      " S X=$$EN^XUA4A71(.ARR,\"A\",,3),Y=$$HTFM^XLFDT($H,1),Z=$ZDATEH(Y,8,,,,,,,-1)",
      "DATA ;;first;;",
      " ;;$$END",
  };
  for (const char* l : lines) EXPECT_TRUE(ParsesClean(l));
}

// Columns count from 1 and point where the bad token starts, or one past the end when something is
// missing. For example, " S X=" has five characters, so the missing expression is reported at 6.
// In " S X=$FOO(1)" the unknown function starts at 6. " FOO" fails at its command name, column 2,
// even though the previous test accepts an unknown Z command.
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
    // The column is compared only when there is an error, so a line that wrongly parses gives one
    // failure, not two.
    if (line.HasError) EXPECT_EQ(line.Error.Col, b.Col) << b.Text << ": " << line.Error.Message;
  }
}

// Every command that takes a timeout or a postconditional, with an indirect argument; every
// argumentless command before a comment, after one space or two.
TEST_F(ParserTest, IndirectArgumentsWithTimeoutsAndArgumentlessCommandsBeforeComments) {
  const char* lines[] = {
      " L @(DIE_XX_\")\"):2",      " L @X:0",           " L +@X:5",          " L -@X",
      " L +(@X,^A(1)):1",          " L @X",             " R @X:5",           " R @X#3:1",
      " O @D::1",                  " O @D:(\"R\"):2",   " U @D::\"X\"",      " C @D:\"D\"",
      " J @X::5",                  " J @X:(1):2",       " X @X:Y=1",         " X @X",
      " D @X:Y",                   " G @X:Y",           " D:A @X:B",         " H @X",
      " W /EOF",                   " W /CUP(1,2),\"x\"", " W !,/ED(2)",       " W:X /EOF",
  };
  for (const char* l : lines) EXPECT_TRUE(ParsesClean(l));
  // 22 argumentless commands times 7 comment or postconditional endings make 154 lines, such as "
  // I 1 Q ;c" or " I 1 ZW:X  //c". Each must yield exactly the IF and one argumentless command.
  const char* argless[] = {"B", "C", "D", "E", "F", "H", "I", "K", "L", "N", "Q", "QUIT", "RETURN",
                           "TC", "TRO", "TS", "W", "ZW", "ZT", "ZL", "ZQ", "ZB"};
  const char* comments[] = {" ;c", "  ;c", " //c", "  //c", " #;c", ":X ;c", ":X  //c"};
  for (const char* cmd : argless) {
    for (const char* comment : comments) {
      std::string text = std::string(" I 1 ") + cmd + comment;
      Line line;
      EXPECT_TRUE(ParsesClean(text, &line));
      if (!line.HasError) {
        ASSERT_EQ(line.Cmds.size(), 2u) << text;
        EXPECT_TRUE(line.Cmds[1].Argless) << text;
      }
    }
  }
}

TEST_F(ParserTest, BadCommandStaysInPlaceAndParsingGoesOn) {
  // Columns 1 to 13 hold ' W "a" W:X=1 ', so the argument $BAD starts at 14. Five commands result:
  // WRITE, the bad WRITE:X=1, WRITE, the bad SET with its dangling +, and WRITE. Error.Col keeps
  // the first of the two errors.
  Line line = Parse(" W \"a\" W:X=1 $BAD W \"b\" S Y=1+ W \"c\"");
  ASSERT_TRUE(line.HasError);
  EXPECT_EQ(line.Error.Col, 14);  // the first bad token
  ASSERT_EQ(line.Cmds.size(), 5u);
  EXPECT_EQ(line.Cmds[0].Id, CmdId::Write);
  EXPECT_EQ(line.Cmds[1].Id, CmdId::Bad);
  EXPECT_NE(line.Cmds[1].PostCond, nullptr);  // W:X=1 runs only when X=1
  EXPECT_EQ(line.Cmds[2].Id, CmdId::Write);
  EXPECT_EQ(line.Cmds[3].Id, CmdId::Bad);
  EXPECT_EQ(line.Cmds[4].Id, CmdId::Write);
  // A bad formal list turns the whole line into a single Bad command, so the W 1 after it is not
  // kept on its own.
  Line label = Parse("L(A,A) W 1");
  ASSERT_TRUE(label.HasError);
  ASSERT_EQ(label.Cmds.size(), 1u);
  EXPECT_EQ(label.Cmds[0].Id, CmdId::Bad);
}

TEST_F(ParserTest, DeepNestingIsRefusedNotRecursed) {
  // The input has 100000 nested parentheses and then 20000 nested blocks. Both must come back as
  // errors rather than being recursed through.
  std::string text = " S X=" + std::string(100000, '(') + "1" + std::string(100000, ')');
  Line line = Parse(text);
  EXPECT_TRUE(line.HasError);
  std::string blocks;
  for (int i = 0; i < 20000; ++i) blocks += " I 1 {";
  Line nested = Parse(blocks);
  EXPECT_TRUE(nested.HasError);
}

TEST_F(ParserTest, RoutineReportsEachBadLineOnce) {
  std::vector<std::string> src = {"R ;", " S X=", " W 1", " S Y=(", "L Q", "L Q"};
  auto r = Routine::Parse("R", src, Syms);
  ASSERT_EQ(r->Errors().size(), 3u);
  EXPECT_EQ(r->Errors()[0].Line, 2);
  EXPECT_EQ(r->Errors()[1].Line, 4);
  EXPECT_EQ(r->Errors()[2].Line, 6);
  EXPECT_EQ(r->FindLabel("L"), 4);
  // Index 2 is two lines below label R at index 0, which gives R+2^R. Index 4 is the L line
  // itself.
  EXPECT_EQ(r->PlaceOf(2), "R+2^R");
  EXPECT_EQ(r->PlaceOf(4), "L^R");
}

// The second line of a label defined twice is dropped after it was parsed; its entry
// references (DO, GOTO, $TEXT, blocks) were still resolved afterwards, from freed memory.
TEST_F(ParserTest, LabelDefinedTwiceDropsItsLineSafely) {
  std::vector<std::string> src = {"A Q", "A D A G A W $T(A) I 1 { D A }", " D A Q"};
  auto r = Routine::Parse("R", src, Syms);
  ASSERT_EQ(r->Errors().size(), 1u);
  EXPECT_EQ(r->Errors()[0].Line, 2);
  EXPECT_NE(r->Errors()[0].Message.find("defined twice"), std::string::npos);
  EXPECT_EQ(r->FindLabel("A"), 0);
}

}  // namespace
