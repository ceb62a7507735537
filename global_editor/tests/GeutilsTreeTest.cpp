// Fetching children in batches with a continuation marker, expansion, Fetch Next, global and
// namespace lists, against the real server in the test process.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "connection/EMConnectError.h"
#include "connection/TZelvarConnect.h"
#include "global_editor/Geutils.h"
#include "global_editor/TMemoryTree.h"
#include "global_editor/TZelvarGEServer.h"
#include "global_editor/tests/FakeForm.h"
#include "global_editor/tests/TreeCaptions.h"
#include "global_editor/tests/TEngineGEServer.h"

using namespace std::string_literals;

namespace orvane::global_editor {
namespace {

using testing::Captions;
using testing::TopCaptions;

class TreeTest : public ::testing::Test {
 protected:
  // A root data node for ^Name, as navigation makes it.
  TGENode* Root(const std::string& Closed) {
    TGENode* Node = Tree.Add(nullptr, Closed);
    Node->SetData(std::make_unique<TMNode>(OpenReference(Closed)));
    Node->Data()->SetTreeNode(Node);
    Node->SetHasChildren(true);
    return Node;
  }

  // The same with its first batch of children fetched.
  TGENode* Fetched(const std::string& Closed) {
    TGENode* Node = Root(Closed);
    GEAddSubnodes(Tree, Node, nullptr, Server);
    return Node;
  }

  // ^N(1..Count) = "v1".. in the store.
  void Fill(const std::string& Global, int Count) { Server.Generate(Global, Count); }

  long Requests() const { return static_cast<long>(Server.Log().size()); }

  testing::TEngineGEServer Server;
  testing::TFakeForm Form;
  TMemoryTree Tree;
};

TEST_F(TreeTest, FirstBatchHoldsTimesPlusOneChildrenAndAMarker) {
  Fill("A", 100);
  TGENode* A = Fetched("^A");
  ASSERT_EQ(A->Count(), 42);
  EXPECT_EQ(A->Item(0)->Caption(), R"(^A("1")=v1)");
  EXPECT_EQ(A->Item(40)->Caption(), R"(^A("41")=v41)");
  EXPECT_TRUE(IsContinuationMarker(A->Item(41)));
  EXPECT_EQ(A->Item(41)->Caption(), "...");
  EXPECT_EQ(A->Item(0)->Data()->Reference(), R"(^A("1")");
  EXPECT_EQ(A->Item(0)->Data()->TreeNode(), A->Item(0));
  EXPECT_FALSE(A->Item(0)->HasChildren());
}

TEST_F(TreeTest, EachLeafCostsTwoWritesAndThreeReads) {
  Fill("A", 3);
  TGENode* A = Fetched("^A");
  const std::vector<std::string> Expected = {
      R"(W:getmp=^A(""))", "R:$O(@getmp)",     R"(W:getmp=^A("1"))", "R:$d(@getmp)", "R:@getmp",
      R"(W:getmp=^A("1"))", "R:$O(@getmp)",    R"(W:getmp=^A("2"))", "R:$d(@getmp)", "R:@getmp",
      R"(W:getmp=^A("2"))", "R:$O(@getmp)",    R"(W:getmp=^A("3"))", "R:$d(@getmp)", "R:@getmp",
      R"(W:getmp=^A("3"))", "R:$O(@getmp)",
  };
  EXPECT_EQ(Server.Log(), Expected);
  EXPECT_EQ(A->Count(), 3);  // the level ended: no marker
}

TEST_F(TreeTest, CaptionsFollowTheKindOfNode) {
  Server.Set("A", {"leaf"}, "x");
  Server.Set("A", {"both"}, "y");
  Server.Set("A", {"both", "1"}, "z");
  Server.Set("A", {"dir", "1"}, "z");
  TGENode* A = Fetched("^A");
  const std::vector<std::string> Expected = {R"(^A("both")=y)", R"(^A("dir"))", R"(^A("leaf")=x)"};
  EXPECT_EQ(Captions(A), Expected);
  EXPECT_TRUE(A->Item(0)->HasChildren());
  EXPECT_TRUE(A->Item(1)->HasChildren());
  EXPECT_FALSE(A->Item(2)->HasChildren());
}

TEST_F(TreeTest, SubscriptsComeBackQuotedAndExact) {
  Server.Set("A", {"1"}, "n");
  Server.Set("A", {"01"}, "s");
  Server.Set("A", {"-2.5"}, "neg");
  Server.Set("A", {"a\"b"}, "q");
  Server.Set("A", {"c\x01" "d"}, "ctl");
  Server.Set("A", {"\xe9\xff"}, "hi");
  TGENode* A = Fetched("^A");
  const std::vector<std::string> Expected = {
      R"(^A("-2.5")=neg)", R"(^A("1")=n)", R"(^A("01")=s)", R"(^A("a""b")=q)",
      R"(^A("c"_$C(1)_"d")=ctl)", "^A(\"\xe9\xff\")=hi"};
  EXPECT_EQ(Captions(A), Expected);
  // A control byte is written as $C(...): the reference stays one line of text and names
  // exactly that node, so it can be read back, and the next batch continues after it.
  EXPECT_EQ(A->Item(4)->Data()->Reference(), R"(^A("c"_$C(1)_"d")");
  EXPECT_EQ(LastSubscript("^A(", A->Item(4)->Data()->Reference()), "c\x01" "d");
  for (int I = 0; I < A->Count(); ++I) {
    Server.Write("getmp", ClosedReference(A->Item(I)->Data()->Reference()));
    EXPECT_EQ(Server.Read("$d(@getmp)"), "1") << I;
  }
}

TEST_F(TreeTest, CaptionsCutLongValuesAndLongValuelessReferences) {
  Tree.Options.MaxLen = 5;
  Server.Set("A", {"k"}, "0123456789");
  Server.Set("A", {"longname", "1"}, "x");
  Server.Set("A", {"e"}, "");
  TGENode* A = Fetched("^A");
  const std::vector<std::string> Expected = {R"(^A("e")=)", R"(^A("k")=01234...)", R"(^A("l...)"};
  EXPECT_EQ(Captions(A), Expected);
  Tree.Options.MaxLen = 0;
  Tree.Clear();
  A = Root("^A");
  GEAddSubnodes(Tree, A, nullptr, Server);
  EXPECT_EQ(A->Item(1)->Caption(), R"(^A("k")=...)");
  EXPECT_EQ(A->Item(0)->Caption(), R"(^A("e")=)");
}

TEST_F(TreeTest, EachTreeFollowsItsOwnOptions) {
  // Two windows over one server: what one sets never reaches the other's fetches or captions.
  Fill("A", 5);
  Server.Set("A", {"3"}, "0123456789");
  TMemoryTree Other;
  Other.Options.Times = 1;
  Other.Options.MaxLen = 4;
  TGENode* OtherA = Other.Add(nullptr, "^A");
  OtherA->SetData(std::make_unique<TMNode>("^A("));
  OtherA->Data()->SetTreeNode(OtherA);
  TGENode* A = Root("^A");
  GEAddSubnodes(Other, OtherA, nullptr, Server);
  GEAddSubnodes(Tree, A, nullptr, Server);
  EXPECT_EQ(Captions(OtherA), (std::vector<std::string>{R"(^A("1")=v1)", R"(^A("2")=v2)", "..."}));
  EXPECT_EQ(Captions(A), (std::vector<std::string>{R"(^A("1")=v1)", R"(^A("2")=v2)",
                                                   R"(^A("3")=0123456789)", R"(^A("4")=v4)",
                                                   R"(^A("5")=v5)"}));
  GEContinuationDblClick(Form, Other, OtherA->Item(2), Server);
  EXPECT_EQ(Captions(OtherA), (std::vector<std::string>{R"(^A("1")=v1)", R"(^A("2")=v2)",
                                                        R"(^A("3")=0123...)", R"(^A("4")=v4)", "..."}));
}

TEST_F(TreeTest, ExactlyTimesPlusOneChildrenStillEndWithAMarkerThatFetchesNothing) {
  Fill("A", 41);
  TGENode* A = Fetched("^A");
  ASSERT_EQ(A->Count(), 42);
  ASSERT_TRUE(IsContinuationMarker(A->LastChild()));
  Tree.Select(A->Item(3));
  GENextBtnClick(Form, Tree, Server);
  ASSERT_EQ(A->Count(), 41);
  EXPECT_FALSE(IsContinuationMarker(A->LastChild()));
  EXPECT_EQ(A->LastChild()->Caption(), R"(^A("41")=v41)");
}

TEST_F(TreeTest, FetchNextContinuesAfterTheLastFetchedSubscript) {
  Fill("A", 100);
  TGENode* A = Root("^A");
  Tree.Expand(A);
  GEAddSubnodes(Tree, A, nullptr, Server);
  Tree.Select(A->Item(0));
  GENextBtnClick(Form, Tree, Server);
  ASSERT_EQ(A->Count(), 83);
  EXPECT_EQ(A->Item(41)->Caption(), R"(^A("42")=v42)");
  EXPECT_TRUE(IsContinuationMarker(A->LastChild()));
  // The selection ends on the node just above the new last child, with its value shown.
  EXPECT_EQ(Tree.Selected(), A->Item(81));
  EXPECT_EQ(Form.Reference, R"(^A("82"))");
  EXPECT_EQ(Form.String, R"("v82")");
  EXPECT_EQ(Tree.LastMadeVisible(), A->LastChild());
  GENextBtnClick(Form, Tree, Server);
  ASSERT_EQ(A->Count(), 100);
  EXPECT_EQ(A->LastChild()->Caption(), R"(^A("100")=v100)");
  EXPECT_EQ(Tree.Selected(), A->Item(98));
  // No marker left: Fetch Next does nothing.
  Server.ClearLog();
  GENextBtnClick(Form, Tree, Server);
  EXPECT_EQ(A->Count(), 100);
  EXPECT_TRUE(Server.Log().empty());
}

TEST_F(TreeTest, FetchNextWithoutSelectionWorksOnTheTopNode) {
  Fill("A", 50);
  TGENode* A = Fetched("^A");
  ASSERT_EQ(Tree.Selected(), nullptr);
  GENextBtnClick(Form, Tree, Server);
  EXPECT_EQ(A->Count(), 50);
  EXPECT_TRUE(A->Expanded());
}

TEST_F(TreeTest, SubscriptsWithQuotesContinueWithoutRepeating) {
  Tree.Options.Times = 1;
  const std::vector<std::string> Subs = {"a", "b\"", "b\"\"c", "d\"\"", "e"};
  for (const auto& S : Subs) Server.Set("A", {S}, "v");
  TGENode* A = Fetched("^A");
  for (int Round = 0; Round < 5; ++Round) {
    Tree.Select(A->Item(0));
    GENextBtnClick(Form, Tree, Server);
  }
  ASSERT_EQ(A->Count(), 5);
  for (int I = 0; I < 5; ++I)
    EXPECT_EQ(LastSubscript("^A(", A->Item(I)->Data()->Reference()), Subs[static_cast<std::size_t>(I)]);
}

TEST_F(TreeTest, FetchCountZeroShowsOneNodeAndAMarker) {
  Tree.Options.Times = 0;
  Fill("A", 3);
  TGENode* A = Fetched("^A");
  EXPECT_EQ(Captions(A), (std::vector<std::string>{R"(^A("1")=v1)", "..."}));
  Tree.Select(A->Item(0));
  GENextBtnClick(Form, Tree, Server);
  EXPECT_EQ(Captions(A), (std::vector<std::string>{R"(^A("1")=v1)", R"(^A("2")=v2)", "..."}));
}

TEST_F(TreeTest, NegativeFetchCountBehavesAsZero) {
  Tree.Options.Times = -3;
  Fill("A", 3);
  TGENode* A = Fetched("^A");
  EXPECT_EQ(Captions(A), (std::vector<std::string>{R"(^A("1")=v1)", "..."}));
}

TEST_F(TreeTest, KillsBeforeTheMarkerRestartTheListingAtTheFirstSubscript) {
  Tree.Options.Times = 2;
  Fill("A", 6);
  TGENode* A = Fetched("^A");
  ASSERT_EQ(A->Count(), 4);
  // Kill the three fetched nodes from the server and the tree, as Kill does.
  for (int I = 0; I < 3; ++I) {
    Tree.Select(A->Item(0));
    Form.Reference = ClosedReference(A->Item(0)->Data()->Reference());
    GEKill(Form, Tree, Server);
  }
  ASSERT_EQ(A->Count(), 1);
  ASSERT_TRUE(IsContinuationMarker(A->Item(0)));
  EXPECT_EQ(Tree.Selected(), A->Item(0));
  GENextBtnClick(Form, Tree, Server);
  EXPECT_EQ(Captions(A), (std::vector<std::string>{R"(^A("4")=v4)", R"(^A("5")=v5)", R"(^A("6")=v6)", "..."}));
}

TEST_F(TreeTest, KillOfTheNodeBeforeTheMarkerContinuesAfterTheOneBeforeIt) {
  Tree.Options.Times = 2;
  Fill("A", 6);
  TGENode* A = Fetched("^A");
  Tree.Select(A->Item(2));
  Form.Reference = R"(^A("3"))";
  GEKill(Form, Tree, Server);
  // Selection moved to the next sibling: the marker.
  EXPECT_TRUE(IsContinuationMarker(Tree.Selected()));
  GENextBtnClick(Form, Tree, Server);
  EXPECT_EQ(Captions(A), (std::vector<std::string>{R"(^A("1")=v1)", R"(^A("2")=v2)",
                                                   R"(^A("4")=v4)", R"(^A("5")=v5)",
                                                   R"(^A("6")=v6)", "..."}));
}

TEST_F(TreeTest, DoubleClickOnTheMarkerFetchesAndSelectsTheFirstNewNode) {
  Tree.Options.Times = 1;
  Fill("A", 3);
  TGENode* A = Fetched("^A");
  TGENode* Marker = A->LastChild();
  Tree.Select(Marker);
  GEContinuationDblClick(Form, Tree, Marker, Server);
  EXPECT_EQ(Captions(A), (std::vector<std::string>{R"(^A("1")=v1)", R"(^A("2")=v2)", R"(^A("3")=v3)"}));
  EXPECT_EQ(Tree.Selected(), A->Item(2));
  EXPECT_EQ(Form.Reference, R"(^A("3"))");
  // Double click on a data node does nothing.
  Server.ClearLog();
  GEContinuationDblClick(Form, Tree, A->Item(0), Server);
  EXPECT_TRUE(Server.Log().empty());
}

TEST_F(TreeTest, DoubleClickOnAMarkerWithNothingLeftKeepsASelection) {
  Tree.Options.Times = 1;
  Fill("A", 2);
  TGENode* A = Fetched("^A");
  TGENode* Marker = A->LastChild();
  ASSERT_TRUE(IsContinuationMarker(Marker));
  Tree.Select(Marker);
  GEContinuationDblClick(Form, Tree, Marker, Server);
  EXPECT_EQ(A->Count(), 2);
  EXPECT_EQ(Tree.Selected(), A->Item(1));
}

TEST_F(TreeTest, FetchNextOnAPathNodeOrALevelWithoutMarkerDoesNothing) {
  Fill("A", 3);
  TGENode* Path = Tree.Add(nullptr, "^A");
  TGENode* Child = Tree.Add(Path, R"(^A("1")=v1)");
  Tree.Select(Child);
  GENextBtnClick(Form, Tree, Server);
  EXPECT_TRUE(Server.Log().empty());
  EXPECT_EQ(Path->Count(), 1);
}

TEST_F(TreeTest, ExpansionFetchesOnlyTheFirstTime) {
  Server.Set("A", {"x", "1"}, "a");
  Server.Set("A", {"x", "2"}, "b");
  TGENode* A = Root("^A");
  GEExpanding(Tree, A, Server);
  ASSERT_EQ(A->Count(), 1);
  TGENode* X = A->Item(0);
  GEExpanding(Tree, X, Server);
  EXPECT_EQ(Captions(X), (std::vector<std::string>{R"(^A("x","1")=a)", R"(^A("x","2")=b)"}));
  Server.ClearLog();
  GEExpanding(Tree, X, Server);
  EXPECT_TRUE(Server.Log().empty());
  // Nodes without a record never fetch.
  TGENode* Path = Tree.Add(nullptr, "^A");
  GEExpanding(Tree, Path, Server);
  EXPECT_TRUE(Server.Log().empty());
}

TEST_F(TreeTest, ChildrenOfATypedNumericSubscriptKeepItBare) {
  Server.Set("A", {"1", "x"}, "a");
  TGENode* Root1 = Fetched("^A(1)");
  EXPECT_EQ(Captions(Root1), (std::vector<std::string>{R"(^A(1,"x")=a)"}));
}

TEST_F(TreeTest, DataAnswersOtherThanTheFourAddNoNodeAndTheBatchGoesOn) {
  Fill("A", 3);
  TGENode* A = Root("^A");
  // The second node's $DATA read fails on the server. Our server never fails $DATA of a
  // reference its own $ORDER has just given, so the reply is put in here; it stands for a
  // server that protects single nodes.
  class TFailingServer : public testing::TEngineGEServer {
   public:
    std::string Read(const std::string& E) override {
      if (E == "$d(@getmp)" && Local("getmp") == R"(^A("2"))") return "<UNDEFINED>"s + '\0';
      return TEngineGEServer::Read(E);
    }
  } Failing;
  for (int I = 1; I <= 3; ++I) Failing.Set("A", {std::to_string(I)}, "v");
  GEAddSubnodes(Tree, A, nullptr, Failing);
  EXPECT_EQ(Captions(A), (std::vector<std::string>{R"(^A("1")=v)", R"(^A("3")=v)"}));
}

TEST_F(TreeTest, AConnectionLostMidBatchKeepsWhatCameAndLeavesAMarker) {
  Fill("A", 10);
  TGENode* A = Root("^A");
  Server.FailAfter(12);  // two whole nodes (5 requests each), then part of the third
  EXPECT_THROW(GEAddSubnodes(Tree, A, nullptr, Server), connection::EMConnectError);
  EXPECT_EQ(Captions(A), (std::vector<std::string>{R"(^A("1")=v1)", R"(^A("2")=v2)", "..."}));
  // Connected again, Fetch Next goes on from the last node that came.
  Server.Reconnect();
  Tree.Select(A->Item(0));
  GENextBtnClick(Form, Tree, Server);
  EXPECT_EQ(A->Count(), 10);
  EXPECT_EQ(A->Item(2)->Caption(), R"(^A("3")=v3)");
}

TEST_F(TreeTest, BatchesCloseOnEveryWayOut) {
  Fill("A", 10);
  TGENode* A = Fetched("^A");
  EXPECT_EQ(Server.BatchDepth, 0);
  Tree.Clear();
  A = Root("^A");
  Server.FailAfter(7);
  EXPECT_THROW(GEAddSubnodes(Tree, A, nullptr, Server), connection::EMConnectError);
  EXPECT_EQ(Server.BatchDepth, 0);
}

TEST_F(TreeTest, AConnectionLostDuringFetchNextLeavesOneMarkerAtTheEnd) {
  Tree.Options.Times = 1;
  Fill("A", 10);
  TGENode* A = Fetched("^A");
  ASSERT_EQ(A->Count(), 3);
  Server.FailAfter(7);
  Tree.Select(A->Item(0));
  EXPECT_THROW(GENextBtnClick(Form, Tree, Server), connection::EMConnectError);
  EXPECT_EQ(Captions(A), (std::vector<std::string>{R"(^A("1")=v1)", R"(^A("2")=v2)", R"(^A("3")=v3)", "..."}));
  Server.Reconnect();
  GENextBtnClick(Form, Tree, Server);
  EXPECT_EQ(A->Item(3)->Caption(), R"(^A("4")=v4)");
  const std::vector<std::string> After = Captions(A);
  EXPECT_EQ(std::count(After.begin(), After.end(), "..."), 1);
}

// A big global: expansion and each Fetch Next cost one batch of requests, and the tree holds
// only what was fetched.
TEST_F(TreeTest, AHugeGlobalCostsOneBatchPerStep) {
  Server.Generate("BIG", 100000);
  TGENode* Big = Root("^BIG");
  GEExpanding(Tree, Big, Server);
  EXPECT_EQ(Big->Count(), 42);
  EXPECT_EQ(Requests(), 41 * 5);
  for (int Step = 0; Step < 3; ++Step) {
    Server.ClearLog();
    Tree.Select(Big->Item(0));
    GENextBtnClick(Form, Tree, Server);
    // One batch plus the selection refresh of the node it ends on.
    EXPECT_EQ(Requests(), 41 * 5 + 3);
  }
  EXPECT_EQ(Tree.NodeCount(), 1u + 4 * 41 + 1);
  EXPECT_EQ(Big->Item(163)->Caption(), R"(^BIG("164")=v164)");
}

TEST_F(TreeTest, GlobalNamesComeInServerOrderWithTheirCaret) {
  Server.Set("B", {"1"}, "x");
  Server.Set("A", {}, "x");
  Server.Set("%Z", {"1"}, "x");
  EXPECT_EQ(GlobalNames(Server), (std::vector<std::string>{"^%Z", "^A", "^B"}));
  EXPECT_EQ(Server.Log().front(), R"(R:$o(^$g("")))");
}

TEST_F(TreeTest, GlobalNamesStopAtAnErrorReply) {
  // A session that has not signed on: the server refuses every read.
  connection::TZelvarConnect Unsigned;
  Unsigned.SetHost("127.0.0.1");
  Unsigned.SetServerPort(Server.Process().Port());
  Unsigned.SetNameSpace("USER");
  Unsigned.SetActive(true);
  ASSERT_TRUE(Unsigned.Active());
  TZelvarGEServer Refusing(Unsigned);
  ASSERT_EQ(Refusing.Read("$o(^$g(\"\"))").rfind("<PROTECT>", 0), 0u);
  EXPECT_TRUE(GlobalNames(Refusing).empty());
  // A server that answers the same name again would be asked for ever; no real one does.
  class TStuck : public testing::TEngineGEServer {
   public:
    std::string Read(const std::string& E) override {
      testing::TEngineGEServer::Read(E);
      return "^A";
    }
  } Stuck;
  EXPECT_EQ(GlobalNames(Stuck), (std::vector<std::string>{"^A"}));
}

TEST_F(TreeTest, NamespaceNamesAndSwitch) {
  Server.AddNamespace("SAMPLES");
  std::string Current;
  EXPECT_EQ(NamespaceNames(Server, Current), (std::vector<std::string>{"%SYS", "SAMPLES", "USER"}));
  EXPECT_EQ(Current, "USER");
  EXPECT_EQ(SwitchNamespace(Server, "SAMPLES"), "");
  EXPECT_EQ(Server.NameSpace(), "SAMPLES");
  EXPECT_EQ(Server.CurrentNamespace(), "SAMPLES");
  EXPECT_EQ(Server.Log().back(), R"(X:zn "SAMPLES")");
  // A name with a quote stays one string literal.
  EXPECT_NE(SwitchNamespace(Server, "X\" k ^A s y=\""), "");
  EXPECT_EQ(Server.CurrentNamespace(), "SAMPLES");
  // A refused switch leaves the connection naming the namespace it works in.
  EXPECT_EQ(Server.NameSpace(), "SAMPLES");
}

}  // namespace
}  // namespace orvane::global_editor
