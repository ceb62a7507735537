// The global editor's logic against a real `zelvar serve`: the M the editor sends must work
// on the server it ships with, and every byte must come back as it went.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "connection/SignOn.h"
#include "connection/TZelvarConnect.h"
#include "global_editor/Geutils.h"
#include "global_editor/TMemoryTree.h"
#include "global_editor/TZelvarGEServer.h"
#include "global_editor/tests/FakeForm.h"
#include "global_editor/tests/TreeCaptions.h"
#include "mvalues/TMList.h"
#include "testing/ServerSession.h"
#include "testing/TZelvarProcess.h"
#include "testing/TZelvarSuite.h"

using namespace std::string_literals;

namespace orvane::global_editor {
namespace {

using testing::Captions;
using testing::TopCaptions;

// Each test runs on its own session to the suite's server process, and both paths share
// Connection: Set and Get read and write globals directly, while Server, built on the same
// Connection, carries the editor's requests. So what a test stores is what the editor sees, in the
// same namespace.
class ServerTest : public orvane::testing::TZelvarSuite<ServerTest> {
 protected:
  void SetUpSession() override {
    ASSERT_TRUE(orvane::testing::OpenSession(Connection, *Zelvar));
    // Every global these tests fill is killed before each test, so counts and captions never pick
    // up nodes left behind by an earlier test.
    Connection.Execute("k ^ZGE,^ZGEP,^ZGEV,^ZGEC,^ZGEE,^ZGEF");
  }
  void TearDown() override {
    // Only an open connection is closed, so a test whose session never opened ends without another
    // close.
    if (Connection.Active()) Connection.SetActive(false);
  }

  void Set(const std::string& Reference, const std::string& Value) {
    // The write's reply must be empty, which marks success; any error text stops the test here,
    // before the editor is involved.
    ASSERT_EQ(Connection.Write(Reference, Value), "");
  }
  // Reads bypass the editor, so checks see what the server really holds; it also takes whole
  // expressions such as $D(...).
  std::string Get(const std::string& Reference) { return Connection.Read(Reference); }
  void Navigate(const std::string& Text) {
    // Typing a reference and pressing Enter is how every tree here is built; each call rebuilds
    // the tree from that text.
    int Key = KeyEnter;
    GEReferenceEditKeyDown(Form, Key, Tree, Server, Text);
  }

  connection::TZelvarConnect Connection;
  // Server holds Connection, and members are built in declaration order, so Connection must stay
  // declared above it.
  TZelvarGEServer Server{Connection};
  testing::TFakeForm Form;
  TMemoryTree Tree;
};

TEST_F(ServerTest, BatchesEndInAMarkerExactlyAsFull) {
  // With Times at 2 a batch holds three children, so exactly three nodes still end in a marker,
  // and only the Fetch Next after it finds the level closed and drops the marker, leaving a count
  // of 3.
  Tree.Options.Times = 2;
  Connection.Execute("f i=1:1:3 s ^ZGE(i)=\"v\"_i");
  Navigate("^ZGE");
  ASSERT_EQ(Tree.TopCount(), 1);
  TGENode* Root = Tree.TopItem(0);
  EXPECT_EQ(Captions(Root), (std::vector<std::string>{R"(^ZGE("1")=v1)", R"(^ZGE("2")=v2)",
                                                      R"(^ZGE("3")=v3)", "..."}));
  Tree.Select(Root->Item(0));
  GENextBtnClick(Form, Tree, Server);
  EXPECT_EQ(Root->Count(), 3);
  // Times at 0 still shows one node and a marker.
  Tree.Options.Times = 0;
  Navigate("^ZGE");
  EXPECT_EQ(Captions(Tree.TopItem(0)), (std::vector<std::string>{R"(^ZGE("1")=v1)", "..."}));
}

TEST_F(ServerTest, SubscriptsAndValuesOfEveryKindRoundTrip) {
  // The suffix s keeps the embedded NUL of "n\0ul"; without it the string would stop at "n". The
  // list mixes canonic numbers with number-like strings ("01", "1.0", "1E3", "-0"), quotes,
  // control and high bytes, and a space.
  const std::vector<std::string> Subs = {"01", "1", "-1", ".5", "1.0", "a\"b", "x\x01\x1f" "y",
                                         "\x80\xff", " ", "\"\"", "1E3", "-0", "n\0ul"s};
  for (const auto& S : Subs) Set(ChildReference("^ZGE(", S), "v" + S);
  Navigate("^ZGE");
  ASSERT_EQ(Tree.TopCount(), 1);
  TGENode* Root = Tree.TopItem(0);
  ASSERT_EQ(Root->Count(), static_cast<int>(Subs.size()));
  // Canonic numbers first, in numeric order.
  EXPECT_EQ(Root->Item(0)->Caption(), R"(^ZGE("-1")=v-1)");
  EXPECT_EQ(Root->Item(1)->Caption(), R"(^ZGE(".5")=v.5)");
  EXPECT_EQ(Root->Item(2)->Caption(), R"(^ZGE("1")=v1)");
  std::string Value;
  // Value holds each byte 0..255 once; appending S makes each node's written value distinct.
  for (int B = 0; B < 256; ++B) Value += static_cast<char>(B);
  for (int I = 0; I < Root->Count(); ++I) {
    const std::string S = LastSubscript("^ZGE(", Root->Item(I)->Data()->Reference());
    Tree.Select(Root->Item(I));
    GESelectionRefresh(Form, Tree, Server);
    // Shown text must match the stored value, and the text written back must store exactly those
    // bytes, whatever the subscript was.
    EXPECT_EQ(Form.String, ViewAsText("v" + S)) << ViewAsText(S);
    Form.String = ViewAsText(Value + S);
    GEWrite(Form, Tree, Server);
    EXPECT_TRUE(Form.Errors.empty()) << ViewAsText(S) << (Form.Errors.empty() ? "" : Form.Errors[0]);
    Form.Errors.clear();
    EXPECT_EQ(Get(ChildReference("^ZGE(", S)), Value + S) << ViewAsText(S);
  }
}

TEST_F(ServerTest, LongValuesRoundTrip) {
  const std::vector<std::string> Values = {std::string(32767, '"'), std::string(32767, '\0'),
                                           std::string(32767, '\xff')};
  Set("^ZGE(1)", "x");
  Navigate("^ZGE");
  for (const auto& V : Values) {
    // Each value is stored, then shown, and then the server copy is overwritten with "x". Only if
    // the form text converts back losslessly does the later Write restore V.
    Set("^ZGE(1)", V);
    Tree.Select(Tree.TopItem(0)->Item(0));
    GESelectionRefresh(Form, Tree, Server);
    ASSERT_EQ(Form.String, ViewAsText(V));
    Set("^ZGE(1)", "x");
    GEWrite(Form, Tree, Server);
    EXPECT_TRUE(Form.Errors.empty());
    EXPECT_EQ(Get("^ZGE(1)"), V);
  }
}

TEST_F(ServerTest, WritesOnBothPagesAndRefusesWhatIsNoExpression) {
  Set("^ZGE(1)", "one");
  Set("^ZGE(2)", "two");
  Navigate("^ZGE");
  Tree.Select(Tree.TopItem(0)->Item(1));
  GESelectionRefresh(Form, Tree, Server);
  Form.ListPage = true;
  // On the list page the text is a $LB expression; the empty third element counts toward a length
  // of 5.
  Form.List = R"($LB("a",2,,-3,1.5))";
  GEWrite(Form, Tree, Server);
  ASSERT_TRUE(Form.Errors.empty()) << Form.Errors[0];
  mvalues::TMList List;
  List.SetAllList(Get("^ZGE(2)"));
  ASSERT_EQ(List.GetLength(), 5);
  EXPECT_EQ(List.GetList(1), "a");
  EXPECT_EQ(List.GetList(2), "2");
  EXPECT_EQ(List.GetList(4), "-3");
  EXPECT_EQ(List.GetList(5), "1.5");
  EXPECT_EQ(Form.List, R"($LB("a",2,,-3,1.5))");
  Form.ListPage = false;
  // M evaluates strictly left to right, so 1+2*3 is (1+2)*3 = 9, not 7.
  Form.String = "1+2*3";
  GEWrite(Form, Tree, Server);
  EXPECT_EQ(Get("^ZGE(2)"), "9");
  // Each text would be a command or a broken expression. Each must give exactly one error and
  // change nothing: ^ZGE(2) stays 9, ^ZGE(1) stays, and ^ZGE(9) is never set.
  for (const std::string Bad : {R"("abc)", R"("x" k ^ZGE)", R"("x" s ^ZGE(9)=1)", "$NOPE(1)", "1,^ZGE(9)=1"}) {
    Form.Errors.clear();
    Form.String = Bad;
    GEWrite(Form, Tree, Server);
    EXPECT_EQ(Form.Errors.size(), 1u) << Bad;
    EXPECT_EQ(Get("^ZGE(2)"), "9") << Bad;
    EXPECT_EQ(Get("$D(^ZGE(1))"), "1") << Bad;
    EXPECT_EQ(Get("$D(^ZGE(9))"), "0") << Bad;
  }
}

TEST_F(ServerTest, WriteAtTheRootOfAnUnsubscriptedGlobalRebuildsTheTree) {
  // A value only at the root has the bare reference ^ZGE, with no parentheses.
  Set("^ZGE", "root");
  Navigate("^ZGE");
  ASSERT_EQ(Tree.TopCount(), 1);
  Tree.Select(Tree.TopItem(0));
  GESelectionRefresh(Form, Tree, Server);
  EXPECT_EQ(Form.Reference, "^ZGE");
  Form.String = R"("changed")";
  GEWrite(Form, Tree, Server);
  EXPECT_EQ(Get("^ZGE"), "changed");
  EXPECT_EQ(Tree.TopItem(0)->Caption(), "^ZGE=changed");
}

TEST_F(ServerTest, PatternSearch) {
  Set("^ZGEP(1,\"x\")", "a");
  Set("^ZGEP(2,\"a*b\")", "b");
  Set("^ZGEP(2,\"axb\")", "c");
  Set("^ZGEP(3)", "d");
  Set("^ZGEP(12,\"x\")", "e");
  // A pattern shows each match as its own top chain, from the global down to the matching node, so
  // the nodes sit two levels below the top here.
  Navigate(R"(^ZGEP(*,"x"))");
  ASSERT_EQ(Tree.TopCount(), 2);
  EXPECT_EQ(Tree.TopItem(0)->Item(0)->Item(0)->Caption(), R"(^ZGEP("1","x")=a)");
  EXPECT_EQ(Tree.TopItem(1)->Item(0)->Item(0)->Caption(), R"(^ZGEP("12","x")=e)");
  // Inside quotes * is a literal character, so "axb" does not match.
  Navigate(R"(^ZGEP(*,"a*b"))");
  ASSERT_EQ(Tree.TopCount(), 1);
  EXPECT_EQ(Tree.TopItem(0)->Item(0)->Item(0)->Caption(), R"(^ZGEP("2","a*b")=b)");
  Navigate("^ZGEP(?)");
  ASSERT_EQ(Tree.TopCount(), 1);
  EXPECT_EQ(Tree.TopItem(0)->Item(0)->Caption(), R"(^ZGEP("3")=d)");
  Navigate(R"(^ZGEP("x*"))");
  EXPECT_EQ(Tree.TopCount(), 0);
  // A wildcard in the name walks the globals whose names start with its literal part.
  Navigate("^ZGEP*");
  EXPECT_EQ(Tree.TopCount(), 5);
}

// The deepest caption of every match chain, in the order the matches were added.
std::vector<std::string> MatchCaptions(const TMemoryTree& Tree) {
  std::vector<std::string> Result;
  for (int I = 0; I < Tree.TopCount(); ++I) {
    const TGENode* Node = Tree.TopItem(I);
    while (Node->Count() > 0) Node = Node->Item(0);
    Result.push_back(Node->Caption());
  }
  return Result;
}

TEST_F(ServerTest, PatternSearchFindsWhatTheWalkOfEveryNodeFinds) {
  // "02" is a string subscript distinct from 2, and ^ZGEPX belongs to another global that only a
  // wildcard in the name reaches.
  for (const auto& [Reference, Value] : std::vector<std::pair<std::string, std::string>>{
           {"^ZGEP(1,0)", "one"}, {"^ZGEP(1,\"x\")", "a"}, {"^ZGEP(2,0)", "two"},
           {"^ZGEP(2,5,0)", "deep"}, {"^ZGEP(2,\"a\"\"b\")", "q"}, {"^ZGEP(2,\"a*b\")", "b"},
           {"^ZGEP(2,\"axb\")", "c"}, {"^ZGEP(3)", "d"}, {"^ZGEP(12,0)", "e"},
           {"^ZGEP(\"02\",0)", "s"}, {"^ZGEP(\"02\",\"x\")", "t"}, {"^ZGEPX(1)", "other"}})
    Set(Reference, Value);
  const struct {
    const char* Pattern;
    std::vector<std::string> Matches;
  } Cases[] = {
      {"^ZGEP(*,0)",
       {R"(^ZGEP("1","0")=one)", R"(^ZGEP("2","0")=two)", R"(^ZGEP("2","5","0")=deep)",
        R"(^ZGEP("12","0")=e)", R"(^ZGEP("02","0")=s)"}},
      {"^ZGEP(2,*)",
       {R"(^ZGEP("2","0")=two)", R"(^ZGEP("2","5","0")=deep)", R"(^ZGEP("2","a""b")=q)",
        R"(^ZGEP("2","a*b")=b)", R"(^ZGEP("2","axb")=c)"}},
      {R"(^ZGEP("2",*))",
       {R"(^ZGEP("2","0")=two)", R"(^ZGEP("2","5","0")=deep)", R"(^ZGEP("2","a""b")=q)",
        R"(^ZGEP("2","a*b")=b)", R"(^ZGEP("2","axb")=c)"}},
      {R"(^ZGEP("02",*))", {R"(^ZGEP("02","0")=s)", R"(^ZGEP("02","x")=t)"}},
      {R"(^ZGEP(2,5,?))", {R"(^ZGEP("2","5","0")=deep)"}},
      {R"(^ZGEP(*,"a""b"))", {R"(^ZGEP("2","a""b")=q)"}},
      {R"(^ZGEP(*,"a*b"))", {R"(^ZGEP("2","a*b")=b)"}},
      {R"(^ZGEP(*,"x"))", {R"(^ZGEP("1","x")=a)", R"(^ZGEP("02","x")=t)"}},
      {"^ZGEP(?)", {R"(^ZGEP("3")=d)"}},
      {"^ZGEP?(*)", {R"(^ZGEPX("1")=other)"}},
      {"^ZGEP(7,*)", {}},
  };
  for (const auto& Case : Cases) {
    // Each pattern runs in batches of 2000 and of 2: the matches, and their order, must not depend
    // on where a batch ends.
    for (const int Batch : {2000, 2}) {
      Tree.Options.BatchSize = Batch;
      Form.Errors.clear();
      Navigate(Case.Pattern);
      EXPECT_EQ(MatchCaptions(Tree), Case.Matches) << Case.Pattern << " in batches of " << Batch;
      EXPECT_TRUE(Form.Errors.empty()) << Case.Pattern;
    }
  }
  // Every level of a match's chain, with the values the levels have.
  Tree.Options.BatchSize = 2000;
  Set("^ZGEP(2)", "mid");
  // A * after a full reference leads to that node, and the chain shows a value only on the levels
  // that hold one: ^ZGEP and ^ZGEP(2,5) have none.
  Navigate("^ZGEP(2,5,0)*");
  ASSERT_EQ(Tree.TopCount(), 1);
  const TGENode* Node = Tree.TopItem(0);
  std::vector<std::string> Chain;
  for (; Node; Node = Node->Count() ? Node->Item(0) : nullptr) Chain.push_back(Node->Caption());
  EXPECT_EQ(Chain, (std::vector<std::string>{"^ZGEP", R"(^ZGEP("2")=mid)", R"(^ZGEP("2","5"))",
                                             R"(^ZGEP("2","5","0")=deep)"}));
  // The old tree goes at the start, and the walk reports as it goes.
  ASSERT_FALSE(Form.ProgressTexts.empty());
  EXPECT_NE(Form.ProgressTexts.front().find("0 nodes walked, 0 matches"), std::string::npos);
  EXPECT_NE(Form.ProgressTexts.back().find("1 match"), std::string::npos) << Form.ProgressTexts.back();
}

TEST_F(ServerTest, AStoppedPatternSearchKeepsWhatItFound) {
  Connection.Execute("f i=1:1:50 s ^ZGEP(i)=i");
  Tree.Options.BatchSize = 10;
  // With batches of 10, the stop at the third report comes after two steps, so 20 matches stay in
  // the tree.
  Form.StopAtProgress = 3;  // the start, after the first step, then Stop
  Navigate("^ZGEP(*)");
  EXPECT_EQ(Tree.TopCount(), 20);
  EXPECT_EQ(MatchCaptions(Tree).back(), R"(^ZGEP("20")=20)");
  EXPECT_GE(Form.ProgressEnded, 1);
  Form.StopAtProgress = 0;
  // The stopped walk leaves nothing behind that limits the next one: all 50 come.
  Navigate("^ZGEP(*)");
  EXPECT_EQ(Tree.TopCount(), 50);
}

TEST_F(ServerTest, SubscriptsWithControlBytesAreReachedFromTheirCaptions) {
  const std::vector<std::pair<std::string, std::string>> Nodes = {
      {"^ZGEC($C(0))", R"(^ZGEC($C(0)))"},
      {"^ZGEC(\"a\"_$C(10)_\"b\")", R"(^ZGEC("a"_$C(10)_"b"))"},
      {"^ZGEC(\"q\"\"q\")", R"(^ZGEC("q""q"))"},
      {"^ZGEC(\"t\"_$C(9,13)_\"\"\"\")", R"(^ZGEC("t"_$C(9,13)_""""))"},
  };
  // ^ZGEC("a b") is never killed, so each Kill must hit only its exact node.
  for (const auto& [Reference, Shown] : Nodes) Set(Reference, "v");
  Set("^ZGEC(\"a b\")", "space");
  for (const auto& [Reference, Shown] : Nodes) {
    Navigate("^ZGEC");
    ASSERT_EQ(Tree.TopCount(), 1);
    TGENode* Root = Tree.TopItem(0);
    TGENode* Child = nullptr;
    for (int I = 0; I < Root->Count(); ++I)
      if (Root->Item(I)->Caption() == Shown + "=v") Child = Root->Item(I);
    ASSERT_NE(Child, nullptr) << Shown;
    Tree.Select(Child);
    GESelectionRefresh(Form, Tree, Server);
    ASSERT_EQ(Form.Reference, Shown);
    // The name box text leads back to the node, and Write and Kill act on it.
    Navigate(Form.Reference);
    ASSERT_EQ(Tree.TopCount(), 1) << Shown;
    EXPECT_EQ(Tree.TopItem(0)->Caption(), Shown + "=v");
    Tree.Select(Tree.TopItem(0));
    GESelectionRefresh(Form, Tree, Server);
    Form.String = R"("written")";
    GEWrite(Form, Tree, Server);
    EXPECT_EQ(Get(Reference), "written") << Shown;
    GEKill(Form, Tree, Server);
    // The selected node is a leaf, so Kill asks nothing.
    EXPECT_TRUE(Form.KillQuestions.empty()) << Shown;
    EXPECT_EQ(Get("$D(" + Reference + ")"), "0") << Shown;
    EXPECT_EQ(Get("^ZGEC(\"a b\")"), "space") << Shown;
    // The node is stored again so the next round starts from the same five nodes.
    Set(Reference, "v");
  }
  // $c in lower case and the concatenation form also work inside a pattern.
  Navigate(R"(^ZGEC("a"_$c(10)_*))");
  EXPECT_EQ(MatchCaptions(Tree), std::vector<std::string>{R"(^ZGEC("a"_$C(10)_"b")=v)"});
  EXPECT_TRUE(Form.Errors.empty());
}

std::vector<std::string> Captions(const TGENode* Parent, bool WithMarker) {
  std::vector<std::string> Result = Captions(Parent);
  // Only a trailing "..." is removed when WithMarker is false.
  if (!WithMarker && !Result.empty() && Result.back() == "...") Result.pop_back();
  return Result;
}

TEST_F(ServerTest, EndFetchesALongListToItsLastChild) {
  Connection.Execute("f i=1:1:10000 s ^ZGEE(i)=\"v\"_i");
  Navigate("^ZGEE");
  TGENode* Root = Tree.TopItem(0);
  // The first navigation shows the usual batch of 41 nodes and a marker.
  ASSERT_EQ(Root->Count(), 42);
  Tree.Options.BatchSize = 1000;
  Form.StopAtProgress = 2;
  ASSERT_TRUE(GEFetchToEnd(Form, Tree, Server));
  // Stopped after two steps: what came stays, a marker stands for the rest.
  ASSERT_EQ(Root->Count(), 41 + 2000 + 1);
  EXPECT_EQ(Root->LastChild()->Caption(), "...");
  EXPECT_EQ(Tree.Selected(), Root->Item(2040));
  Form.StopAtProgress = 0;
  ASSERT_TRUE(GEFetchToEnd(Form, Tree, Server));
  ASSERT_EQ(Root->Count(), 10000);
  // Indexes 41/42 and 2041/2042 sit on either side of each batch and step boundary.
  for (const int I : {1, 41, 42, 2041, 2042, 5000, 10000})
    EXPECT_EQ(Root->Item(I - 1)->Caption(), "^ZGEE(\"" + std::to_string(I) + "\")=v" + std::to_string(I));
  EXPECT_EQ(Tree.Selected(), Root->LastChild());
  EXPECT_EQ(Form.Reference, R"(^ZGEE("10000"))");
  EXPECT_EQ(Form.String, R"("v10000")");
  // With no marker left, End reports that it had nothing to do.
  EXPECT_FALSE(GEFetchToEnd(Form, Tree, Server));
}

TEST_F(ServerTest, EndShowsTheSameNodesAsFetchNextPageByPage) {
  // Values vary by i#4: lists, 300-character strings, or the number itself.
  Connection.Execute("f i=1:1:60 s ^ZGEF(i)=$s(i#4=0:$lb(\"Ada\",i),i#4=1:$tr($j(\"\",300),\" \",\"x\"),1:i)");
  Connection.Execute("f i=3:7:60 s ^ZGEF(i,1)=\"below\"");
  // Every 10th node from 5 keeps only a child, so it is shown without a value.
  Connection.Execute("f i=5:10:60 k ^ZGEF(i) s ^ZGEF(i,\"only\")=1");
  Set("^ZGEF(\"x\"_$C(1))", "ctl");
  Tree.Options.Times = 6;
  Navigate("^ZGEF");
  // Guard bounds the Fetch Next clicks in case the marker never goes away.
  for (int Guard = 0; Guard < 100 && Tree.TopItem(0)->LastChild()->Caption() == "..."; ++Guard) {
    Tree.Select(Tree.TopItem(0)->Item(0));
    GENextBtnClick(Form, Tree, Server);
  }
  const std::vector<std::string> PageByPage = Captions(Tree.TopItem(0), true);
  // Sixty numeric children and one string child, with no marker left.
  ASSERT_EQ(PageByPage.size(), 61u);
  Navigate("^ZGEF");
  Tree.Options.BatchSize = 7;
  // Batches of 7 differ from the 7-node pages of Times 6 only in where they start, so any drift at
  // a batch edge shows as a difference.
  ASSERT_TRUE(GEFetchToEnd(Form, Tree, Server));
  EXPECT_EQ(Captions(Tree.TopItem(0), true), PageByPage);
  EXPECT_EQ(PageByPage[3], R"(^ZGEF("4")=$LB("Ada",4))");
}

TEST_F(ServerTest, KillAsksUnlessItKillsTheSelectedLeafAndTheTreeFollowsTheServer) {
  Set("^ZGE(1)", "a");
  Set("^ZGE(2,1)", "b");
  Set("^ZGE(2,2)", "c");
  Set("^ZGE(3)", "d");
  Navigate("^ZGE");
  TGENode* Root = Tree.TopItem(0);
  GEExpanding(Tree, Root->Item(1), Server);
  ASSERT_EQ(Root->Item(1)->Count(), 2);
  Tree.Select(Root->Item(0));
  GESelectionRefresh(Form, Tree, Server);
  // Another reference typed but not entered: asked, and a No kills nothing.
  Form.Reference = "^ZGE(2)";
  Form.KillAnswer = false;
  GEKill(Form, Tree, Server);
  EXPECT_EQ(Form.KillQuestions, std::vector<std::string>{"^ZGE(2)"});
  EXPECT_EQ(Get("$D(^ZGE(2))"), "10");
  EXPECT_EQ(Root->Count(), 3);
  // Yes: that node goes from server and tree; the selection stays where it was.
  Form.KillAnswer = true;
  GEKill(Form, Tree, Server);
  EXPECT_EQ(Get("$D(^ZGE(2))"), "0");
  EXPECT_EQ(Captions(Root), (std::vector<std::string>{R"(^ZGE("1")=a)", R"(^ZGE("3")=d)"}));
  // Killing another node leaves the selection and the name box on ^ZGE("1").
  EXPECT_EQ(Tree.Selected(), Root->Item(0));
  EXPECT_EQ(Form.Reference, R"(^ZGE("1"))");
  // The selected leaf goes without a question, and the selection moves on.
  Form.KillQuestions.clear();
  // Now the reference is the selected leaf: it goes without a question, and the next sibling
  // ^ZGE("3") becomes the selection.
  GEKill(Form, Tree, Server);
  EXPECT_TRUE(Form.KillQuestions.empty());
  EXPECT_EQ(Captions(Root), std::vector<std::string>{R"(^ZGE("3")=d)"});
  EXPECT_EQ(Tree.Selected(), Root->Item(0));
  // A node with nodes below it is asked about even when selected.
  Set("^ZGE(3,1)", "e");
  // The root has nodes below it, so it is asked about even though selected; KillAnswer is still
  // true, so the whole global goes and the value box is emptied.
  Tree.Select(Root);
  GESelectionRefresh(Form, Tree, Server);
  GEKill(Form, Tree, Server);
  EXPECT_EQ(Form.KillQuestions, std::vector<std::string>{"^ZGE"});
  EXPECT_EQ(Tree.TopCount(), 0);
  EXPECT_EQ(Get("$D(^ZGE)"), "0");
  EXPECT_TRUE(Form.String.empty());
  // Without the question (Don't ask again), nothing is asked.
  Tree.Options.AskBeforeKill = false;
  Set("^ZGE(5,1)", "f");
  Form.KillQuestions.clear();
  Form.Reference = "^ZGE(5)";
  GEKill(Form, Tree, Server);
  EXPECT_TRUE(Form.KillQuestions.empty());
  EXPECT_EQ(Get("$D(^ZGE)"), "0");
}

TEST_F(ServerTest, BadReferencesSayWhatIsWrong) {
  Set("^ZGE(1)", "a");
  Navigate("^ZGE");
  const struct {
    const char* Text;
    const char* Says;
  } Cases[] = {
      {"^Bad(1,", "the closing parenthesis is missing"},
      {"^Bad(\"x)", "a string literal is not closed"},
      {"^Bad(1))", "text after the closing parenthesis"},
      {"^Bad(1,,2)", "a subscript is empty"},
      {"^(1)", "the global name is missing"},
      {"^1A(1)", "is not a name"},
      {"^ZGE(nosuchvariable)", "<UNDEFINED>"},
  };
  for (const auto& Case : Cases) {
    Form.Errors.clear();
    Navigate(Case.Text);
    ASSERT_EQ(Form.Errors.size(), 1u) << Case.Text;
    EXPECT_NE(Form.Errors[0].find(Case.Says), std::string::npos) << Form.Errors[0];
    // A typing slip seen before anything is sent keeps the tree.
    if (Case.Says[0] != '<') EXPECT_EQ(Tree.TopCount(), 1) << Case.Text;
  }
  Navigate("^ZGE");
  // Text without quotes is no M expression: the message says how to write text.
  Tree.Select(Tree.TopItem(0)->Item(0));
  GESelectionRefresh(Form, Tree, Server);
  Form.Errors.clear();
  // Unquoted text is no M expression: the server's <SYNTAX> comes with a hint, and the stored
  // value is unchanged.
  Form.String = "hello world";
  GEWrite(Form, Tree, Server);
  ASSERT_EQ(Form.Errors.size(), 1u);
  EXPECT_NE(Form.Errors[0].find("<SYNTAX>"), std::string::npos) << Form.Errors[0];
  EXPECT_NE(Form.Errors[0].find("put text in double quotes"), std::string::npos) << Form.Errors[0];
  EXPECT_EQ(Get("^ZGE(1)"), "a");
}

TEST_F(ServerTest, ListValuesShowAsListsInCaptions) {
  // ^ZGE(2) is a plain string with control bytes, not a list, so it is shown with 0x7F bytes in
  // their place.
  Connection.Execute("s ^ZGE(1)=$lb(\"Ada\",\"London\"),^ZGE(2)=$c(1,2)_\"x\",^ZGE(3)=$lb(1,,$lb(2.5))");
  Navigate("^ZGE");
  EXPECT_EQ(Captions(Tree.TopItem(0)),
            (std::vector<std::string>{R"(^ZGE("1")=$LB("Ada","London"))", "^ZGE(\"2\")=\x7f\x7fx",
                                      R"(^ZGE("3")=$LB(1,,$LB(2.5)))"}));
  // With list captions off, the raw encoded list is shown with its control bytes replaced the same
  // way.
  Tree.Options.ListCaptions = false;
  Navigate("^ZGE");
  EXPECT_EQ(Tree.TopItem(0)->Item(0)->Caption(), "^ZGE(\"1\")=\x7f\x7f" "Ada\x7f\x7fLondon");
}

TEST_F(ServerTest, KillMovesTheSelectionAndRemovesTheNode) {
  Set("^ZGE(1)", "a");
  Set("^ZGE(2,1)", "b");
  // Navigating to ^ZGE(2) makes it the top node, with ^ZGE(2,1) as its only child.
  Navigate("^ZGE(2)");
  TGENode* Root = Tree.TopItem(0);
  ASSERT_EQ(Root->Count(), 1);
  Tree.Select(Root->Item(0));
  GESelectionRefresh(Form, Tree, Server);
  GEKill(Form, Tree, Server);
  // The killed leaf had no next sibling, so the selection moves to its parent. With its only child
  // gone, ^ZGE(2) no longer exists ($D 0).
  EXPECT_EQ(Tree.Selected(), Root);
  EXPECT_EQ(Get("$D(^ZGE(2))"), "0");
  EXPECT_EQ(Get("$D(^ZGE(1))"), "1");
  // An unclosed reference gives one error.
  Form.Reference = "^ZGE(1,";
  GEKill(Form, Tree, Server);
  EXPECT_EQ(Form.Errors.size(), 1u);
}

TEST_F(ServerTest, GlobalsAndNamespaces) {
  Set("^ZGE(1)", "a");
  const std::vector<std::string> Names = GlobalNames(Server);
  EXPECT_NE(std::find(Names.begin(), Names.end(), "^ZGE"), Names.end());
  for (const auto& Name : Names) EXPECT_EQ(Name[0], '^');
  std::string Current;
  const std::vector<std::string> Spaces = NamespaceNames(Server, Current);
  EXPECT_EQ(Current, "USER");
  EXPECT_NE(std::find(Spaces.begin(), Spaces.end(), "USER"), Spaces.end());
  EXPECT_NE(std::find(Spaces.begin(), Spaces.end(), "%SYS"), Spaces.end());
  // A switch that succeeds returns an empty string, and the server's $znspace follows it.
  EXPECT_EQ(SwitchNamespace(Server, "%SYS"), "");
  EXPECT_EQ(Get("$znspace"), "%SYS");
  // A switch that fails returns its error text and leaves both the server and Connection in %SYS.
  EXPECT_NE(SwitchNamespace(Server, "NO SUCH"), "");
  EXPECT_EQ(Get("$znspace"), "%SYS");
  EXPECT_EQ(Connection.NameSpace(), "%SYS");
}

}  // namespace
}  // namespace orvane::global_editor
