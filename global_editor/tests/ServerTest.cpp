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
#include "global_editor/tests/ZelvarProcess.h"
#include "mvalues/TMList.h"

using namespace std::string_literals;

namespace orvane::global_editor {
namespace {

std::vector<std::string> Captions(const TGENode* Parent) {
  std::vector<std::string> Result;
  for (int I = 0; I < Parent->Count(); ++I) Result.push_back(Parent->Item(I)->Caption());
  return Result;
}

class ServerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { Process = new testing::TZelvarProcess(ZELVAR_PROGRAM); }
  static void TearDownTestSuite() {
    delete Process;
    Process = nullptr;
  }

  void SetUp() override {
    if (Process->Port() == 0) GTEST_SKIP() << Process->Error();
    Times = 40, MaxLen = 200;
    Connection.SetHost("127.0.0.1");
    Connection.SetServerPort(Process->Port());
    Connection.SetNameSpace("USER");
    Connection.SetActive(true);
    ASSERT_TRUE(Connection.Active());
    Connection.Execute("zn \"USER\"");
    ASSERT_TRUE(connection::DatabaseSignOnWith(Connection, testing::TZelvarProcess::UserName,
                                               testing::TZelvarProcess::Password));
    Connection.Execute("k ^ZGE,^ZGEP,^ZGEV");
  }
  void TearDown() override {
    if (Connection.Active()) Connection.SetActive(false);
    Times = 40, MaxLen = 200;
  }

  void Set(const std::string& Reference, const std::string& Value) {
    ASSERT_EQ(Connection.Write(Reference, Value), "");
  }
  std::string Get(const std::string& Reference) { return Connection.Read(Reference); }
  void Navigate(const std::string& Text) {
    int Key = KeyEnter;
    GEReferenceEditKeyDown(Form, Key, Tree, Server, Text);
  }

  static testing::TZelvarProcess* Process;
  connection::TZelvarConnect Connection;
  TZelvarGEServer Server{Connection};
  testing::TFakeForm Form;
  TMemoryTree Tree;
};

testing::TZelvarProcess* ServerTest::Process = nullptr;

TEST_F(ServerTest, BatchesEndInAMarkerExactlyAsFull) {
  Times = 2;
  Connection.Execute("f i=1:1:3 s ^ZGE(i)=\"v\"_i");
  Navigate("^ZGE");
  ASSERT_EQ(Tree.TopCount(), 1);
  TGENode* Root = Tree.TopItem(0);
  EXPECT_EQ(Captions(Root), (std::vector<std::string>{R"(^ZGE("1")=v1)", R"(^ZGE("2")=v2)",
                                                      R"(^ZGE("3")=v3)", "..."}));
  Tree.Select(Root->Item(0));
  GENextBtnClick(Form, Tree, Server);
  EXPECT_EQ(Root->Count(), 3);
  Times = 0;
  Navigate("^ZGE");
  EXPECT_EQ(Captions(Tree.TopItem(0)), (std::vector<std::string>{R"(^ZGE("1")=v1)", "..."}));
}

TEST_F(ServerTest, SubscriptsAndValuesOfEveryKindRoundTrip) {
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
  for (int B = 0; B < 256; ++B) Value += static_cast<char>(B);
  for (int I = 0; I < Root->Count(); ++I) {
    const std::string S = LastSubscript("^ZGE(", Root->Item(I)->Data()->Reference());
    Tree.Select(Root->Item(I));
    GESelectionRefresh(Form, Tree, Server);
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
  Form.String = "1+2*3";
  GEWrite(Form, Tree, Server);
  EXPECT_EQ(Get("^ZGE(2)"), "9");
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
  Navigate(R"(^ZGEP(*,"x"))");
  ASSERT_EQ(Tree.TopCount(), 2);
  EXPECT_EQ(Tree.TopItem(0)->Item(0)->Item(0)->Caption(), R"(^ZGEP("1","x")=a)");
  EXPECT_EQ(Tree.TopItem(1)->Item(0)->Item(0)->Caption(), R"(^ZGEP("12","x")=e)");
  Navigate(R"(^ZGEP(*,"a*b"))");
  ASSERT_EQ(Tree.TopCount(), 1);
  EXPECT_EQ(Tree.TopItem(0)->Item(0)->Item(0)->Caption(), R"(^ZGEP("2","a*b")=b)");
  Navigate("^ZGEP(?)");
  ASSERT_EQ(Tree.TopCount(), 1);
  EXPECT_EQ(Tree.TopItem(0)->Item(0)->Caption(), R"(^ZGEP("3")=d)");
  Navigate(R"(^ZGEP("x*"))");
  EXPECT_EQ(Tree.TopCount(), 0);
  Navigate("^ZGEP*");
  EXPECT_EQ(Tree.TopCount(), 0);
}

TEST_F(ServerTest, KillMovesTheSelectionAndRemovesTheNode) {
  Set("^ZGE(1)", "a");
  Set("^ZGE(2,1)", "b");
  Navigate("^ZGE(2)");
  TGENode* Root = Tree.TopItem(0);
  ASSERT_EQ(Root->Count(), 1);
  Tree.Select(Root->Item(0));
  GESelectionRefresh(Form, Tree, Server);
  GEKill(Form, Tree, Server);
  EXPECT_EQ(Tree.Selected(), Root);
  EXPECT_EQ(Get("$D(^ZGE(2))"), "0");
  EXPECT_EQ(Get("$D(^ZGE(1))"), "1");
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
  EXPECT_EQ(SwitchNamespace(Server, "%SYS"), "");
  EXPECT_EQ(Get("$znspace"), "%SYS");
  EXPECT_NE(SwitchNamespace(Server, "NO SUCH"), "");
  EXPECT_EQ(Get("$znspace"), "%SYS");
  EXPECT_EQ(Connection.NameSpace(), "%SYS");
}

}  // namespace
}  // namespace orvane::global_editor
