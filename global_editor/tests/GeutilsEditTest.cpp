// Navigation by reference and by pattern, the selection refresh, Write and Kill, against the
// real server in the test process.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "connection/EMConnectError.h"
#include "global_editor/Geutils.h"
#include "global_editor/TMemoryTree.h"
#include "global_editor/tests/FakeForm.h"
#include "global_editor/tests/TreeCaptions.h"
#include "global_editor/tests/TEngineGEServer.h"
#include "mvalues/TMList.h"

using namespace std::string_literals;

namespace orvane::global_editor {
namespace {

using testing::Captions;
using testing::TopCaptions;

class EditTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Server.Set("A", {"1"}, "one");
    Server.Set("A", {"1", "x"}, "deep");
    Server.Set("A", {"2"}, "two");
    Server.Set("A", {"a*b"}, "star");
    Server.Set("L", {}, "leaf");
  }

  void Navigate(const std::string& Text) {
    int Key = KeyEnter;
    GEReferenceEditKeyDown(Form, Key, Tree, Server, Text);
    EXPECT_EQ(Key, 0);
  }

  // Navigates to ^A and selects its child Index with the refresh the window runs.
  TGENode* SelectChildOfA(int Index) {
    Navigate("^A");
    TGENode* Node = Tree.TopItem(0)->Item(Index);
    Tree.Select(Node);
    GESelectionRefresh(Form, Tree, Server);
    return Node;
  }

  testing::TEngineGEServer Server;
  testing::TFakeForm Form;
  TMemoryTree Tree;
};

TEST_F(EditTest, OnlyEnterNavigates) {
  int Key = 'A';
  GEReferenceEditKeyDown(Form, Key, Tree, Server, "^A");
  EXPECT_EQ(Key, 'A');
  EXPECT_EQ(Tree.TopCount(), 0);
  EXPECT_TRUE(Server.Log().empty());
}

TEST_F(EditTest, InvalidTextsClearTheTree) {
  struct Case {
    std::string Text;
    bool Message;
  } Cases[] = {{"", false}, {"A(1)", true}, {"^|\"USER\"|A", true}, {" ^A", true}};
  for (const auto& C : Cases) {
    Navigate("^A");
    ASSERT_EQ(Tree.TopCount(), 1);
    Form.Errors.clear();
    Server.ClearLog();
    Navigate(C.Text);
    EXPECT_EQ(Tree.TopCount(), 0) << C.Text;
    EXPECT_TRUE(Server.Log().empty()) << C.Text;
    if (C.Message)
      EXPECT_EQ(Form.Errors, std::vector<std::string>{std::string(IllegalReferenceMessage)}) << C.Text;
    else
      EXPECT_TRUE(Form.Errors.empty());
  }
}

TEST_F(EditTest, AnOpenParenthesisDoesNothing) {
  Navigate("^A");
  Server.ClearLog();
  Navigate("^A(1,");
  EXPECT_EQ(Tree.TopCount(), 1);
  EXPECT_TRUE(Server.Log().empty());
}

TEST_F(EditTest, NavigationBuildsTheRootByItsData) {
  struct Case {
    std::string Text;
    std::vector<std::string> Top;
    std::vector<std::string> Children;
    bool Expanded;
  } Cases[] = {
      {"^L", {"^L=leaf"}, {}, false},
      {"^A", {"^A"}, {R"(^A("1")=one)", R"(^A("2")=two)", R"(^A("a*b")=star)"}, true},
      {"^A(1)", {"^A(1)=one"}, {R"(^A(1,"x")=deep)"}, true},
      {"^A(2)", {"^A(2)=two"}, {}, false},
      {"^A(\"1\")", {"^A(\"1\")=one"}, {R"(^A("1","x")=deep)"}, true},
      {"^A(3)", {}, {}, false},
      {"^NONE", {}, {}, false},
      {"^A(1,", {}, {}, false},
      {"^A(\"x*\")", {}, {}, false},
      {"^A(1))", {}, {}, false},  // the server refuses the reference: nothing shown
  };
  for (const auto& C : Cases) {
    Tree.Clear();
    Navigate(C.Text);
    EXPECT_EQ(TopCaptions(Tree), C.Top) << C.Text;
    if (Tree.TopCount() == 0) continue;
    TGENode* Root = Tree.TopItem(0);
    EXPECT_EQ(Captions(Root), C.Children) << C.Text;
    EXPECT_EQ(Root->Expanded(), C.Expanded) << C.Text;
    EXPECT_EQ(Root->HasChildren(), !C.Children.empty()) << C.Text;
    EXPECT_EQ(ClosedReference(Root->Data()->Reference()), C.Text);
  }
  EXPECT_EQ(Tree.UpdateDepth(), 0);
}

TEST_F(EditTest, NavigationUsesTheReferenceAsData) {
  Navigate("^A(1)");
  const std::vector<std::string> Head = {"W:getmp=^A(1)", "R:$d(@getmp)", "R:@getmp"};
  ASSERT_GE(Server.Log().size(), 3u);
  EXPECT_EQ(std::vector<std::string>(Server.Log().begin(), Server.Log().begin() + 3), Head);
  Server.ClearLog();
  Navigate("^L");
  EXPECT_EQ(Server.Log(), (std::vector<std::string>{"W:getmp=^L", "R:$D(@getmp)", "R:@getmp"}));
}

TEST_F(EditTest, AConnectionLostDuringNavigationLeavesTheTreeUsable) {
  Server.FailAfter(1);
  EXPECT_THROW(Navigate("^A"), connection::EMConnectError);
  EXPECT_EQ(Tree.TopCount(), 0);
  EXPECT_EQ(Tree.UpdateDepth(), 0);
}

TEST_F(EditTest, PatternSearchAddsOnePathPerMatch) {
  Navigate("^A(*)");
  // Matches in $QUERY order; the star also runs over the comma of ^A(1,"x").
  EXPECT_EQ(TopCaptions(Tree), (std::vector<std::string>{"^A", "^A", "^A", "^A"}));
  EXPECT_EQ(Captions(Tree.TopItem(0)), std::vector<std::string>{R"(^A("1")=one)"});
  EXPECT_EQ(Captions(Tree.TopItem(1)), std::vector<std::string>{R"(^A("1")=one)"});
  EXPECT_EQ(Captions(Tree.TopItem(1)->Item(0)), std::vector<std::string>{R"(^A("1","x")=deep)"});
  EXPECT_EQ(Captions(Tree.TopItem(2)), std::vector<std::string>{R"(^A("2")=two)"});
  EXPECT_EQ(Captions(Tree.TopItem(3)), std::vector<std::string>{R"(^A("a*b")=star)"});
  EXPECT_EQ(Tree.TopItem(0)->Data(), nullptr);
  EXPECT_EQ(Tree.TopItem(0)->Item(0)->Data(), nullptr);
}

TEST_F(EditTest, PatternSearchFollowsTheChainOfSubscripts) {
  Server.Set("P", {"a", "b", "c"}, "v");
  Server.Set("P", {"a", "b"}, "mid");
  Server.Set("P", {"q\"", "\x01"}, "ctl");
  Navigate("^P(*,*,*)");
  ASSERT_EQ(TopCaptions(Tree), std::vector<std::string>{"^P"});
  TGENode* Level1 = Tree.TopItem(0)->Item(0);
  EXPECT_EQ(Level1->Caption(), R"(^P("a"))");
  TGENode* Level2 = Level1->Item(0);
  EXPECT_EQ(Level2->Caption(), R"(^P("a","b")=mid)");
  EXPECT_EQ(Level2->Item(0)->Caption(), R"(^P("a","b","c")=v)");
  // The chain is open down to the match.
  EXPECT_TRUE(Tree.TopItem(0)->Expanded());
  EXPECT_TRUE(Level2->Expanded());
  Tree.Clear();
  Navigate(R"(^P("q""",*))");
  ASSERT_EQ(Tree.TopCount(), 1);
  EXPECT_EQ(Tree.TopItem(0)->Item(0)->Caption(), R"(^P("q"""))");
  // A control byte in a subscript is written as $C(...), so the caption names the node.
  EXPECT_EQ(Tree.TopItem(0)->Item(0)->Item(0)->Caption(), R"(^P("q""",$C(1))=ctl)");
}

TEST_F(EditTest, StarsAndQuestionMarksInsideQuotesAreLiteral) {
  Server.Set("A", {"axxb"}, "no");
  Navigate(R"(^A(*,"a*b"))");
  EXPECT_EQ(Tree.TopCount(), 0);
  Server.Set("A", {"7", "a*b"}, "yes");
  Server.Set("A", {"7", "axb"}, "no");
  Navigate(R"(^A(*,"a*b"))");
  ASSERT_EQ(Tree.TopCount(), 1);
  EXPECT_EQ(Tree.TopItem(0)->Item(0)->Item(0)->Caption(), R"(^A("7","a*b")=yes)");
}

TEST_F(EditTest, AWildcardInTheNameWalksTheGlobalsThatStartWithItsLiteralPart) {
  Server.Set("AB", {"1"}, "other");
  Server.Set("B", {"1"}, "never");
  Navigate("^A*");
  EXPECT_EQ(Tree.TopCount(), 5);
  EXPECT_EQ(Tree.TopItem(4)->Item(0)->Caption(), R"(^AB("1")=other)");
  Navigate("^A*(1)");
  EXPECT_EQ(TopCaptions(Tree), (std::vector<std::string>{"^A", "^AB"}));
}

// A step the server refuses ends the walk instead of asking the same thing for ever; a start
// it refuses is reported.
TEST_F(EditTest, APatternWhoseStepFailsEnds) {
  // Each step starts from the reference the last one reached: one the server cannot take
  // makes the step fail there. The server's own $QUERY always gives a reference it takes
  // again, so the walk's position is spoilt on the server before the step; the <SYNTAX>
  // that follows is the engine's own.
  Server.OnExecute = [this](const std::string& Line) {
    if (Line == WalkLine) Server.Connection().Execute("s ref=\"^A(\"");
    return std::string();
  };
  Navigate("^A(*)");
  EXPECT_EQ(Tree.TopCount(), 0);
  EXPECT_LT(Server.Log().size(), 12u);
  EXPECT_TRUE(Form.Errors.empty());
  Server.OnExecute = nullptr;
  Navigate("^A(nosuch,*)");
  EXPECT_EQ(Tree.TopCount(), 0);
  ASSERT_EQ(Form.Errors.size(), 1u);
  EXPECT_NE(Form.Errors[0].find("The search cannot start at ^A(nosuch)"), std::string::npos);
}

TEST_F(EditTest, PatternSearchCanBeStopped) {
  Server.Generate("BIG", 100000);
  Tree.Options.BatchSize = 10;
  Form.StopAtProgress = 6;  // the start, then after each of five steps
  Navigate("^BIG(*)");
  EXPECT_EQ(Tree.TopCount(), 50);
  EXPECT_NE(Form.ProgressTexts.back().find("50 nodes walked, 50 matches"), std::string::npos)
      << Form.ProgressTexts.back();
  EXPECT_EQ(Form.ProgressEnded, 1);
  Tree.Options.BatchSize = 2000;
}

TEST_F(EditTest, PatternSearchStartsAtTheFixedSubscriptsAndBatchesItsRequests) {
  Server.Generate("BIG", 100000);
  Navigate("^BIG(99999,*)");
  EXPECT_EQ(Tree.TopCount(), 0);
  EXPECT_LT(Server.Log().size(), 10u);
  Server.ClearLog();
  Navigate("^BIG(*9)");
  EXPECT_EQ(Tree.TopCount(), 10000);
  // 100,000 nodes in 50 steps of 2,000, each step's matches' chains in one more request pair.
  EXPECT_LT(Server.Log().size(), 160u);
}

TEST_F(EditTest, SelectionRefreshShowsReferenceAndValue) {
  TGENode* One = SelectChildOfA(0);
  EXPECT_EQ(Form.Reference, R"(^A("1"))");
  EXPECT_EQ(Form.String, R"("one")");
  EXPECT_EQ(Form.List, R"("one")");
  EXPECT_EQ(One->Caption(), R"(^A("1")=one)");
  // A node that vanished on the server empties the views and keeps its reference.
  Server.Kill(R"(^A("1"))");
  GESelectionRefresh(Form, Tree, Server);
  EXPECT_EQ(Form.String, "");
  EXPECT_EQ(Form.List, "");
  EXPECT_EQ(One->Caption(), R"(^A("1"))");
}

TEST_F(EditTest, SelectionRefreshShowsListsOnTheListPage) {
  Server.Set("A", {"3"}, mvalues::TMList().lb({"a", 2}));
  TGENode* Three = SelectChildOfA(2);
  EXPECT_EQ(Form.Reference, R"(^A("3"))");
  EXPECT_EQ(Form.String, R"($C(3,1)_"a"_$C(3,4,2))");
  EXPECT_EQ(Form.List, R"($LB("a",2))");
  EXPECT_EQ(Three->Caption(), R"(^A("3")=$LB("a",2))");
  Tree.Options.ListCaptions = false;
  GESelectionRefresh(Form, Tree, Server);
  EXPECT_EQ(Three->Caption(), "^A(\"3\")=\x7f\x7f" "a\x7f\x7f\x7f");
  Tree.Options.ListCaptions = true;
}

TEST_F(EditTest, SelectionRefreshIgnoresNodesWithoutRecord) {
  Navigate("^A(*)");
  Tree.Select(Tree.TopItem(0)->Item(0));
  Form.Reference = "kept";
  Form.String = Form.List = "stale";
  Server.ClearLog();
  GESelectionRefresh(Form, Tree, Server);
  EXPECT_EQ(Form.Reference, "kept");
  // The pages show no value of another node.
  EXPECT_EQ(Form.String, "");
  EXPECT_EQ(Form.List, "");
  EXPECT_TRUE(Server.Log().empty());
}

TEST_F(EditTest, WriteOnBothPages) {
  struct Case {
    bool ListPage;
    std::string Expression;
    std::string Stored;
  } Cases[] = {
      {false, R"("abc")", "abc"},
      {false, "12", "12"},
      {false, R"("a"_$C(0,13)_"""")", "a\0\r\""s},
      {false, "  \"padded\"\r\n", "padded"},
      {true, R"($LB("a",2))", mvalues::TMList().lb({"a", 2})},
      {true, R"($LB(,"x"))", "\x01\x03\x01x"s},
  };
  for (const auto& C : Cases) {
    TGENode* Two = SelectChildOfA(1);
    Form.ListPage = C.ListPage;
    (C.ListPage ? Form.List : Form.String) = C.Expression;
    GEWrite(Form, Tree, Server);
    EXPECT_TRUE(Form.Errors.empty()) << C.Expression;
    EXPECT_EQ(Server.Get("A", {"2"}), C.Stored) << C.Expression;
    // The node stays where it is and shows the new value.
    EXPECT_EQ(Tree.Selected(), Two);
    EXPECT_EQ(Two->Caption(), ViewAsCaption(R"(^A("2")=)" + ValueCaption(C.Stored, Tree.Options), false, 200));
    EXPECT_EQ(Form.String, ViewAsText(C.Stored));
  }
}

TEST_F(EditTest, WriteSendsTheExpressionAsData) {
  SelectChildOfA(1);
  Form.String = R"("new")";
  Server.ClearLog();
  GEWrite(Form, Tree, Server);
  // A constant: its value is sent.
  std::vector<std::string> Head = {R"(W:getmp=^A("2"))", "W:gevalue=new", "X:s @getmp=gevalue"};
  ASSERT_GE(Server.Log().size(), 3u);
  EXPECT_EQ(std::vector<std::string>(Server.Log().begin(), Server.Log().begin() + 3), Head);
  // Any other expression: the expression is sent, and the server evaluates it.
  Form.String = R"($LB("a",2))";
  Server.ClearLog();
  GEWrite(Form, Tree, Server);
  Head = {R"(W:getmp=^A("2"))", R"(W:gevalue=$LB("a",2))", R"(X:s @("@getmp="_gevalue))"};
  ASSERT_GE(Server.Log().size(), 3u);
  EXPECT_EQ(std::vector<std::string>(Server.Log().begin(), Server.Log().begin() + 3), Head);
}

TEST_F(EditTest, AnInvalidExpressionLeavesTheValueAndSaysSo) {
  const std::string Expressions[] = {
      R"("abc)", "$LB(1", R"("x",^A(9)=1)", R"("x" k ^A)", "$NOSUCH(1)", ""};
  for (const auto& E : Expressions) {
    SelectChildOfA(1);
    Form.Errors.clear();
    Form.String = E;
    GEWrite(Form, Tree, Server);
    EXPECT_EQ(Server.Get("A", {"2"}), "two") << E;
    EXPECT_EQ(Form.Errors.size(), 1u) << E;
    EXPECT_TRUE(Server.Has("A", {"1"})) << E;
    EXPECT_FALSE(Server.Has("A", {"9"})) << E;
    // The typed text stays for correction.
    EXPECT_EQ(Form.String, E) << E;
  }
}

TEST_F(EditTest, WriteAtTheRootOfAnUnsubscriptedGlobalRebuildsTheTree) {
  Navigate("^L");
  Tree.Select(Tree.TopItem(0));
  GESelectionRefresh(Form, Tree, Server);
  EXPECT_EQ(Form.Reference, "^L");
  Form.String = R"("changed")";
  GEWrite(Form, Tree, Server);
  EXPECT_EQ(Server.Get("L", {}), "changed");
  EXPECT_EQ(TopCaptions(Tree), std::vector<std::string>{"^L=changed"});
  EXPECT_EQ(Tree.Selected(), nullptr);
}

TEST_F(EditTest, WriteToAnotherReferenceNavigatesThere) {
  SelectChildOfA(1);
  Form.Reference = "^NEW(5)";
  Form.String = R"("five")";
  GEWrite(Form, Tree, Server);
  EXPECT_EQ(Server.Get("NEW", {"5"}), "five");
  EXPECT_EQ(TopCaptions(Tree), std::vector<std::string>{"^NEW(5)=five"});
}

TEST_F(EditTest, WriteAndKillRefuseInvalidReferences) {
  SelectChildOfA(1);
  for (const std::string Text : {"A(1)", "^|\"USER\"|A"}) {
    Form.Errors.clear();
    Server.ClearLog();
    Form.Reference = Text;
    GEWrite(Form, Tree, Server);
    GEKill(Form, Tree, Server);
    EXPECT_EQ(Form.Errors.size(), 2u);
    EXPECT_TRUE(Server.Log().empty());
  }
  Form.Errors.clear();
  Form.Reference = "";
  GEWrite(Form, Tree, Server);
  GEKill(Form, Tree, Server);
  EXPECT_TRUE(Form.Errors.empty());
  EXPECT_EQ(Tree.TopItem(0)->Count(), 3);
}

// Whatever bytes a value holds, what the string page shows writes back the same bytes.
TEST_F(EditTest, EveryValueRoundTripsThroughTheStringPage) {
  std::mt19937 Random(11);
  std::vector<std::string> Values = {"", "\"", "\"\"", "01", " lead", "\x80\xff", "a\0b"s};
  for (int I = 0; I < 40; ++I) {
    std::string V(Random() % 60, '\0');
    for (char& C : V) C = static_cast<char>(Random() % 256);
    Values.push_back(V);
  }
  Values.push_back(std::string(32767, '\x01'));
  for (const auto& V : Values) {
    Server.Set("A", {"2"}, V);
    SelectChildOfA(1);
    EXPECT_EQ(Form.String, ViewAsText(V));
    Server.Set("A", {"2"}, "overwritten");
    GEWrite(Form, Tree, Server);
    EXPECT_EQ(Server.Get("A", {"2"}), V) << ViewAsText(V).substr(0, 80);
  }
}

TEST_F(EditTest, SubscriptsOfEveryKindRoundTripThroughTheTree) {
  const std::vector<std::string> Subs = {"01", "1", "-1", ".5", "1.0", "a\"b", "\x01\x02", "\x80\xff",
                                         " ", "x\"\"", "1E3"};
  for (const auto& S : Subs) Server.Set("R", {S}, "v" + S);
  Navigate("^R");
  TGENode* Root = Tree.TopItem(0);
  ASSERT_EQ(Root->Count(), static_cast<int>(Subs.size()));
  for (int I = 0; I < Root->Count(); ++I) {
    Tree.Select(Root->Item(I));
    GESelectionRefresh(Form, Tree, Server);
    const std::string S = LastSubscript("^R(", Root->Item(I)->Data()->Reference());
    EXPECT_EQ(Form.String, ViewAsText("v" + S)) << S;
    Form.String = ViewAsText("w" + S);
    GEWrite(Form, Tree, Server);
    EXPECT_EQ(Server.Get("R", {S}), "w" + S) << S;
  }
}

TEST_F(EditTest, KillMovesTheSelectionToTheNextThenPreviousSiblingThenParent) {
  TGENode* One = SelectChildOfA(0);
  TGENode* Root = One->Parent();
  GEKill(Form, Tree, Server);
  EXPECT_FALSE(Server.Has("A", {"1"}));
  EXPECT_FALSE(Server.Has("A", {"1", "x"}));
  EXPECT_EQ(Captions(Root), (std::vector<std::string>{R"(^A("2")=two)", R"(^A("a*b")=star)"}));
  EXPECT_EQ(Tree.Selected(), Root->Item(0));
  EXPECT_EQ(Form.Reference, R"(^A("2"))");
  // The last of the level: the previous sibling.
  Tree.Select(Root->Item(1));
  GESelectionRefresh(Form, Tree, Server);
  GEKill(Form, Tree, Server);
  EXPECT_EQ(Tree.Selected(), Root->Item(0));
  EXPECT_EQ(Form.Reference, R"(^A("2"))");
  // The only child: its parent, which has gone from the server with it.
  GEKill(Form, Tree, Server);
  EXPECT_EQ(Tree.Selected(), Root);
  EXPECT_EQ(Root->Count(), 0);
  EXPECT_EQ(Form.Reference, "^A");
  EXPECT_EQ(Form.String, "");
}

TEST_F(EditTest, KillWithoutSelectionEmptiesTheViews) {
  Navigate("^A");
  Form.Reference = "^L";
  Form.String = "x";
  Form.List = "y";
  GEKill(Form, Tree, Server);
  EXPECT_FALSE(Server.Has("L", {}));
  EXPECT_EQ(Form.String, "");
  EXPECT_EQ(Form.List, "");
  EXPECT_EQ(Tree.TopItem(0)->Count(), 3);
}

TEST_F(EditTest, AKillTheServerRefusesKeepsTheNode) {
  SelectChildOfA(1);
  Form.Reference = "^A(2,";
  GEKill(Form, Tree, Server);
  EXPECT_EQ(Form.Errors.size(), 1u);
  EXPECT_EQ(Tree.TopItem(0)->Count(), 3);
  EXPECT_TRUE(Server.Has("A", {"2"}));
}

TEST_F(EditTest, KillOfATopLevelNodeSelectsItsNeighbour) {
  Navigate("^A(*)");
  Tree.Select(Tree.TopItem(2));
  Form.Reference = R"(^A("2"))";
  GEKill(Form, Tree, Server);
  EXPECT_EQ(Tree.TopCount(), 3);
  // The next top-level node, the match of ^A("a*b"), took the killed one's place.
  EXPECT_EQ(Tree.Selected(), Tree.TopItem(2));
  EXPECT_FALSE(Server.Has("A", {"2"}));
}

}  // namespace
}  // namespace orvane::global_editor
