// The global editor's logic over the real connection component and the wire protocol, against
// the real server in the test process: what travels as data must arrive as the same bytes,
// whatever they are, and a connection the server drops is an error, not the end of a level.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "connection/TZelvarConnect.h"
#include "global_editor/Geutils.h"
#include "global_editor/TMemoryTree.h"
#include "global_editor/tests/FakeForm.h"
#include "global_editor/tests/TEngineGEServer.h"
#include "mvalues/TMList.h"

using namespace std::string_literals;

namespace orvane::global_editor {
namespace {

class WireTest : public ::testing::Test {
 protected:
  testing::TEngineGEServer Server;
  connection::TZelvarConnect& Connection = Server.Connection();
  testing::TFakeForm Form;
  TMemoryTree Tree;
};

TEST_F(WireTest, BrowsesAndEditsOverTheProtocol) {
  Server.Set("A", {"1"}, "one");
  Server.Set("A", {"q\"", "\x01\xff"}, "deep");
  Server.Set("A", {"2"}, mvalues::TMList().lb({"a", 2}));
  int Key = KeyEnter;
  GEReferenceEditKeyDown(Form, Key, Tree, Server, "^A");
  ASSERT_EQ(Tree.TopCount(), 1);
  TGENode* Root = Tree.TopItem(0);
  ASSERT_EQ(Root->Count(), 3);
  EXPECT_EQ(Root->Item(0)->Caption(), R"(^A("1")=one)");
  GEExpanding(Tree, Root->Item(2), Server);
  ASSERT_EQ(Root->Item(2)->Count(), 1);
  EXPECT_EQ(Root->Item(2)->Item(0)->Caption(), "^A(\"q\"\"\",$C(1)_\"\xff\")=deep");
  Tree.Select(Root->Item(1));
  GESelectionRefresh(Form, Tree, Server);
  EXPECT_EQ(Form.List, R"($LB("a",2))");
  Form.ListPage = true;
  Form.List = R"($LB("b",,3))";
  GEWrite(Form, Tree, Server);
  EXPECT_EQ(Server.Get("A", {"2"}), "\x03\x01" "b\x01\x03\x04\x03"s);
}

// Values of every kind, up to the longest M string, survive the string page both ways.
TEST_F(WireTest, EveryValueRoundTrips) {
  std::mt19937 Random(3);
  std::vector<std::string> Values = {"", "\0"s, "\0\0\r\n\"\"\xff"s, std::string(32767, '"'),
                                     std::string(32767, '\0'), std::string(32767, 'z')};
  for (int I = 0; I < 20; ++I) {
    std::string V(Random() % 3000, '\0');
    for (char& C : V) C = static_cast<char>(Random() % 256);
    Values.push_back(V);
  }
  Server.Set("V", {"x"}, "start");
  int Key = KeyEnter;
  GEReferenceEditKeyDown(Form, Key, Tree, Server, "^V");
  for (const auto& V : Values) {
    Server.Set("V", {"x"}, V);
    Tree.Select(Tree.TopItem(0)->Item(0));
    GESelectionRefresh(Form, Tree, Server);
    ASSERT_EQ(Form.String, ViewAsText(V));
    Server.Set("V", {"x"}, "overwritten");
    GEWrite(Form, Tree, Server);
    EXPECT_TRUE(Form.Errors.empty());
    EXPECT_EQ(Server.Get("V", {"x"}), V) << V.size();
  }
}

TEST_F(WireTest, ServerErrorsComeBackAsMessages) {
  // A reference the server refuses: its own error text is shown.
  Form.Reference = "^A(nosuch)";
  GEKill(Form, Tree, Server);
  ASSERT_EQ(Form.Errors.size(), 1u);
  EXPECT_NE(Form.Errors[0].find("<UNDEFINED>"), std::string::npos) << Form.Errors[0];
  // A value the server cannot compute: its error, and nothing written.
  Form.Reference = "^A(1)";
  Form.String = "1/0";
  GEWrite(Form, Tree, Server);
  ASSERT_EQ(Form.Errors.size(), 2u);
  EXPECT_NE(Form.Errors[1].find("<DIVIDE>"), std::string::npos) << Form.Errors[1];
  EXPECT_FALSE(Server.Has("A", {"1"}));
}

TEST_F(WireTest, NamespacesOverTheProtocol) {
  std::string Current;
  EXPECT_EQ(NamespaceNames(Server, Current), (std::vector<std::string>{"%SYS", "SAMPLES", "USER"}));
  EXPECT_EQ(Current, "USER");
  EXPECT_EQ(SwitchNamespace(Server, "SAMPLES"), "");
  EXPECT_EQ(Connection.NameSpace(), "SAMPLES");
  EXPECT_NE(SwitchNamespace(Server, "NOWHERE"), "");
  EXPECT_EQ(Connection.NameSpace(), "SAMPLES");
}

TEST_F(WireTest, ALostConnectionEndsTheOperationWithAnError) {
  Server.Generate("BIG", 100000);
  int Key = KeyEnter;
  GEReferenceEditKeyDown(Form, Key, Tree, Server, "^BIG");
  ASSERT_EQ(Tree.TopItem(0)->Count(), 42);
  Connection.SetActive(false);
  Tree.Select(Tree.TopItem(0)->Item(0));
  EXPECT_ANY_THROW(GENextBtnClick(Form, Tree, Server));
  // The marker stays for when the connection is back.
  EXPECT_TRUE(IsContinuationMarker(Tree.TopItem(0)->LastChild()));
}

// The server going away in the middle of a batch is an error, not the end of the level.
TEST_F(WireTest, AConnectionDroppedByTheServerIsAnError) {
  Server.Generate("BIG", 100000);
  int Key = KeyEnter;
  GEReferenceEditKeyDown(Form, Key, Tree, Server, "^BIG");
  ASSERT_EQ(Tree.TopItem(0)->Count(), 42);
  Server.FailAfter(12);
  Tree.Select(Tree.TopItem(0)->Item(0));
  try {
    GENextBtnClick(Form, Tree, Server);
    FAIL() << "no error";
  } catch (const connection::EMConnectError& Error) {
    EXPECT_STREQ(Error.what(), "The connection to the server was lost.");
  }
  EXPECT_FALSE(Connection.Active());
  TGENode* Root = Tree.TopItem(0);
  EXPECT_EQ(Root->Count(), 41 + 2 + 1);
  EXPECT_TRUE(IsContinuationMarker(Root->LastChild()));
}

}  // namespace
}  // namespace orvane::global_editor
