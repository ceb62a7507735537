#include "routines/TRoutineStore.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "connection/EMConnectError.h"
#include "connection/ScriptedPrompter.h"
#include "connection/TZelvarConnect.h"
#include "routines/RoutineIdentity.h"
#include "testing/ServerSession.h"
#include "testing/TFakeRoutineServer.h"
#include "routines/tests/FakeDocuments.h"

namespace orvane::routines::tests {
namespace {

namespace fake = orvane::testing;
using connection::TMsgIcon;
using connection::TScriptedPrompter;
using connection::TZelvarConnect;
using Lines = std::vector<std::string>;

struct TFakeCompileOutput : TCompileOutput {
  std::string Text;
  int Shown = 0;
  void ShowCompilePage() override { ++Shown; }
  void AppendCompileText(const std::string& T) override { Text += T; }
  bool CompileTextEmpty() const override { return Text.empty(); }
};


class RoutineStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fake::OpenSession(Connection, Server));
    Store.Timers = {&Update, &Debug};
    Update.Enabled = true;
    Store.CompileOutput = &Out;
    Store.Caption = [] { return std::string("Main Caption"); };
    Store.DateTimeText = [] { return std::string("01.02.2026 10:11:12"); };
    Server.ClearRequests();
  }

  void ExpectTimersRestored() {
    EXPECT_TRUE(Update.Enabled);
    EXPECT_FALSE(Debug.Enabled);
    EXPECT_EQ(Prompter.WaitDepth, 0);
  }

  fake::TFakeRoutineServer Server;
  TZelvarConnect Connection;
  TScriptedPrompter Prompter;
  TRoutineStore Store{Connection, Prompter};
  TFakeTimer Update, Debug;
  TFakeCompileOutput Out;
};

TEST_F(RoutineStoreTest, ExistsAndDateUseTheTemplates) {
  Server.PutRoutine("USER", "ABC.INT", {"ABC ;", " Q"});
  EXPECT_TRUE(Store.RoutineExists("ABC", "INT", "USER"));
  EXPECT_FALSE(Store.RoutineExists("ABC", "MAC", "USER"));
  EXPECT_FALSE(Store.RoutineExists("ABC", "INT", "SAMPLES"));
  EXPECT_EQ(Store.ReadRoutineDate("ABC", "INT", "USER"), Server.DateOf("USER", "ABC.INT"));
  EXPECT_EQ(Trace(Server.Requests()),
            (std::vector<std::string>{"r $$EXIST^%R(\"ABC.INT\",\"USER\")", "r $$EXIST^%R(\"ABC.MAC\",\"USER\")",
                                      "r $$EXIST^%R(\"ABC.INT\",\"SAMPLES\")",
                                      "r $$DATE^%R(\"ABC.INT\",0,\"USER\")"}));
}

TEST_F(RoutineStoreTest, ValuesCannotLeaveTheirLiterals) {
  Store.RoutineExists("X\"),$$EVIL(\"", "INT", "US\"ER");
  ASSERT_EQ(Server.Requests().size(), 1u);
  EXPECT_EQ(Server.Requests()[0].First, "$$EXIST^%R(\"X\"\"),$$EVIL(\"\".INT\",\"US\"\"ER\")");
  EXPECT_TRUE(Server.Unknown().empty());  // still one well-formed call
}

TEST_F(RoutineStoreTest, LoadRoutineReadsEveryByteBack) {
  std::string AllBytes;
  for (int B = 1; B < 256; ++B)
    if (B != '\r' && B != '\n') AllBytes += char(B);
  const Lines Text = {"ABC ; routine", AllBytes, "\tS X=1  ", " ", "END Q"};
  Server.PutRoutine("USER", "ABC.INT", Text);
  std::string Date;
  Lines Got;
  Store.LoadRoutine("ABC", "INT", "", Date, Got);
  EXPECT_EQ(Got, Text);
  EXPECT_EQ(Date, Server.DateOf("USER", "ABC.INT"));
  ExpectTimersRestored();
  const auto T = Trace(Server.Requests());
  ASSERT_EQ(T.size(), 3u);
  EXPECT_EQ(T[0], "r $$ROUTINE^%R(\"ABC.INT\",.lines,.errs,\"L\",,,\"USER\")");  // empty namespace: the connection's
  EXPECT_EQ(T[1], "t s i=0 f  s i=$o(lines(i)) q:i=\"\"  w lines(i),!");
  EXPECT_EQ(T[2], "r $$DATE^%R(\"ABC.INT\",0,\"USER\")");
}

TEST_F(RoutineStoreTest, LoadingAMissingRoutineGivesNoLines) {
  std::string Date = "old";
  Lines Got = {"stale"};
  Store.LoadRoutine("NOPE", "INT", "USER", Date, Got);
  EXPECT_TRUE(Got.empty());
  EXPECT_EQ(Date, "");
}

TEST_F(RoutineStoreTest, LoadKeepsTheConnectionsOwnTerminalHandler) {
  int Calls = 0;
  Connection.OnTerminalOutput = [&](TZelvarConnect&, const std::string&) { ++Calls; };
  Server.PutRoutine("USER", "ABC.INT", {"ABC ;"});
  std::string Date;
  Lines Got;
  Store.LoadRoutine("ABC", "INT", "USER", Date, Got);
  EXPECT_EQ(Calls, 0);  // the routine's text went to the collector only
  ASSERT_TRUE(Connection.OnTerminalOutput);
}

TEST_F(RoutineStoreTest, SaveSendsEachLineAsDataWithoutDeletingFirst) {
  Server.PutRoutine("USER", "ABC.INT", {"OLD ;"});
  std::string Date;
  ASSERT_TRUE(Store.SaveRoutine("ABC", "INT", "USER", Date, {"ABC ; new", "", " Q"}));
  EXPECT_EQ(Trace(Server.Requests()),
            (std::vector<std::string>{
                "k line", "w line($i(line))=ABC ; new", "w line($i(line))= ", "w line($i(line))= Q",
                "x k rou s rou=##class(%Routine).%New(\"ABC.INT\")",
                "x s line=0 f  s line=$o(line(line)) q:line=\"\"  d rou.WriteLine(line(line))",
                "x s status=rou.Save()", "r status", "x d rou.%Close() k rou",
                "r $$DATE^%R(\"ABC.INT\",0,\"USER\")"}));
  EXPECT_EQ(Server.GetRoutine("USER", "ABC.INT"), (Lines{"ABC ; new", " ", " Q"}));
  EXPECT_EQ(Date, Server.DateOf("USER", "ABC.INT"));
  EXPECT_TRUE(Prompter.Asked.empty());
  ExpectTimersRestored();
}

TEST_F(RoutineStoreTest, SaveOfNoLinesCreatesAnEmptyRoutine) {
  std::string Date;
  ASSERT_TRUE(Store.SaveRoutine("EMPTY", "MAC", "USER", Date, {}));
  EXPECT_EQ(Server.GetRoutine("USER", "EMPTY.MAC"), Lines{});
}

TEST_F(RoutineStoreTest, RefusedSaveKeepsTheStoredRoutineAndShowsTheDecodedError) {
  const Lines Stored = {"ABC ; the good version", " Q"};
  Server.PutRoutine("USER", "ABC.INT", Stored);
  const std::string StoredDate = Server.DateOf("USER", "ABC.INT");
  Server.RefuseSave = [](const std::string&, const Lines&) { return std::string("ERROR #6300: no space"); };
  std::string Date = "kept";
  EXPECT_FALSE(Store.SaveRoutine("ABC", "INT", "USER", Date, {"ABC ; broken"}));
  EXPECT_EQ(Server.GetRoutine("USER", "ABC.INT"), Stored);
  EXPECT_EQ(Server.DateOf("USER", "ABC.INT"), StoredDate);
  EXPECT_EQ(Date, "kept");
  ASSERT_EQ(Prompter.Asked.size(), 1u);
  EXPECT_EQ(Prompter.Asked[0].Text, "ERROR #6300: no space\n");
  EXPECT_EQ(Prompter.Asked[0].Caption, "Main Caption");
  EXPECT_EQ(Prompter.Asked[0].Icon, TMsgIcon::Error);
  const auto T = Trace(Server.Requests());
  EXPECT_EQ(std::count(T.begin(), T.end(), "x k errs d DecomposeStatus^%apiOBJ(status,.errs,\"-d\")"), 1);
  EXPECT_EQ(T.back(), "r message");
  for (const auto& R : T) EXPECT_EQ(R.find("$$DEL^%R"), std::string::npos) << R;
  ExpectTimersRestored();
}

TEST_F(RoutineStoreTest, RefusedSaveWithAnUnreadableStatusStillSaysSo) {
  Server.Intercept = [](int, const fake::TFakeRequest& R) -> std::optional<fake::TFakeReply> {
    if (R.Kind == 'r' && R.First == "status") {
      fake::TFakeReply Reply;
      Reply.Chunks = {"garbage"};
      return Reply;
    }
    return std::nullopt;
  };
  std::string Date;
  EXPECT_FALSE(Store.SaveRoutine("ABC", "INT", "USER", Date, {"ABC ;"}));
  ASSERT_EQ(Prompter.Asked.size(), 1u);
  EXPECT_EQ(Prompter.Asked[0].Text, "Routine ABC.INT was not saved.\ngarbage");
}

TEST_F(RoutineStoreTest, CompileOnSaveRunsForCodeButNeverForIncludes) {
  Store.Settings.CompileOnSave = true;
  const struct {
    const char* Type;
    bool Compiles;
  } Cases[] = {{"INT", true}, {"MAC", true}, {"INC", false}, {"inc", false}};
  for (const auto& C : Cases) {
    Out.Text.clear();
    Store.CompiledBySave = false;
    Server.ClearRequests();
    std::string Date;
    ASSERT_TRUE(Store.SaveRoutine("ABC", C.Type, "USER", Date, {"ABC ;", " Q"})) << C.Type;
    EXPECT_EQ(Store.CompiledBySave, C.Compiles) << C.Type;
    const auto T = Trace(Server.Requests());
    const bool Compiled = std::find(T.begin(), T.end(), "t d rou.Compile()") != T.end();
    EXPECT_EQ(Compiled, C.Compiles) << C.Type;
    if (C.Compiles) {
      EXPECT_EQ(Out.Text, "Compiling routine : ABC." + std::string(C.Type) + "\r\n\n");
    } else {
      EXPECT_EQ(Out.Text, "");
    }
  }
}

TEST_F(RoutineStoreTest, CompileFramingWithAndWithoutDateTime) {
  Server.PutRoutine("USER", "ABC.INT", {"ABC ;", " <SYNTAX>"});
  const std::string Msg = "Compiling routine : ABC.INT\r\nABC.INT(2) : <SYNTAX> error in line\r\n";
  const std::string Now = "01.02.2026 10:11:12";
  const struct {
    const char* Name;
    bool DateTime;
    std::string Before;
    std::string Expected;
  } Cases[] = {
      {"current, plain, empty pane", false, "", Msg + "\n"},
      {"current, plain, after text", false, "x", "x\n" + Msg + "\n"},
      {"current, dated", true, "", Now + " " + Msg + "\n" + Now + " \n"},
  };
  for (const auto& C : Cases) {
    Out.Text = C.Before;
    Store.Settings.ShowDateTime = C.DateTime;
    Store.CompileCurrent("ABC", "INT");
    EXPECT_EQ(Out.Text, C.Expected) << C.Name;
  }
  const auto T = Trace(Server.Requests());
  EXPECT_NE(std::find(T.begin(), T.end(), "t d rou.Compile(\"k\")"), T.end());
  EXPECT_EQ(T.back(), "x d rou.%Close() s rou=\"\"");
  ExpectTimersRestored();
}

TEST_F(RoutineStoreTest, CompileOnSaveWithDateTimeEndsWithFinished) {
  Store.Settings.CompileOnSave = true;
  Store.Settings.ShowDateTime = true;
  std::string Date;
  ASSERT_TRUE(Store.SaveRoutine("ABC", "INT", "USER", Date, {"ABC ;"}));
  EXPECT_EQ(Out.Text,
            "01.02.2026 10:11:12 Compiling routine : ABC.INT\r\n\n01.02.2026 10:11:12 Compilation finished.\n");
  EXPECT_EQ(Out.Shown, 1);
}

TEST_F(RoutineStoreTest, CompileAllFramesTheWholeRun) {
  Server.PutRoutine("USER", "A.INT", {"A ;"});
  Server.PutRoutine("USER", "B.MAC", {"B ;"});
  Store.Settings.ShowDateTime = true;
  Out.Text = "old";
  Store.CompileAll({{"A", "INT"}, {"B", "MAC"}});
  EXPECT_EQ(Out.Text,
            "old\n01.02.2026 10:11:12 Compile 2 routines\n"
            "Compiling routine : A.INT\r\n\nCompiling routine : B.MAC\r\n\n"
            "01.02.2026 10:11:12 Compilation finished.\n");
  EXPECT_EQ(Prompter.EventRuns, 2);
}

TEST_F(RoutineStoreTest, ListingAppliesTheMask) {
  for (const char* Name : {"A1", "AB", "ABC", "ab", "B", "123", "%Z"})
    Server.PutRoutine("USER", std::string(Name) + ".MAC", {" Q"});
  Server.PutRoutine("USER", "ABC.INT", {" Q"});
  const struct {
    const char* Mask;
    std::vector<std::string> Names;
  } Cases[] = {
      {"", {"123", "%Z", "A1", "AB", "ABC", "B", "ab"}},
      {"A*", {"A1", "AB", "ABC"}},
      {"ABC", {"ABC"}},
      {"  AB  ", {"AB"}},
      {"A?", {"A1", "AB"}},
      {"*C", {"ABC"}},
      {"Z", {}},
  };
  for (const auto& C : Cases) {
    std::vector<std::string> Got;
    std::vector<int> Images;
    EXPECT_TRUE(Store.ListRoutineNames("MAC", C.Mask, [&](const std::string& N, int I) {
      Got.push_back(N);
      Images.push_back(I);
    }, "Open Routine"));
    EXPECT_EQ(Got, C.Names) << C.Mask;
    for (int I : Images) EXPECT_EQ(I, 1);
  }
  EXPECT_EQ(Server.Requests().back().First, "s n=\"\" f  s n=$o(^rMAC(n)) q:n=\"\"  d wo^%srv(n)");
  EXPECT_TRUE(Prompter.Asked.empty());
}

TEST_F(RoutineStoreTest, ListingThatLosesTheServerSaysSoAndKeepsWhatItRead) {
  Connection.SetActive(false);
  std::vector<std::string> Got;
  EXPECT_FALSE(Store.ListRoutineNames("INT", "", [&](const std::string& N, int) { Got.push_back(N); }, "Open Routine"));
  ASSERT_EQ(Prompter.Asked.size(), 1u);
  EXPECT_EQ(Prompter.Asked[0].Text, "Error occured while read routine names.\r\nConnect does not exist.");
  EXPECT_EQ(Prompter.Asked[0].Caption, "Open Routine");
  EXPECT_FALSE(Connection.OnGroupRead);
}

TEST_F(RoutineStoreTest, ConnectedNamespaces) {
  const struct {
    const char *ConnNs, *Ns, *Name;
    bool Connected;
  } Cases[] = {
      {"USER", "USER", "ABC", true},   {"USER", "user", "ABC", true},  {"USER", "SAMPLES", "ABC", false},
      {"%SYS", "USER", "%ABC", true},  {"%sys", "X", "%ABC", true},    {"USER", "SAMPLES", "%ABC", false},
      {"%SYS", "USER", "ABC", false},  {"USER", "", "ABC", false},
  };
  for (const auto& C : Cases) {
    Connection.SetNameSpace(C.ConnNs);
    EXPECT_EQ(Store.IsConnectedNamespace(C.Ns, C.Name), C.Connected) << C.ConnNs << " " << C.Ns << " " << C.Name;
  }
}

TEST_F(RoutineStoreTest, FindRoutineWindowMatchesNameTypeAndNamespace) {
  TFakeHost Host;
  TFakeDocument* Samples = Host.Add("%ABC", "INT", "SAMPLES");
  TFakeDocument* Plain = Host.Add("ABC", "int", "SAMPLES");
  TFakeDocument* NoNs = Host.Add("XYZ", "MAC", "");
  EXPECT_EQ(Store.FindRoutineWindow(Host, "%ABC", "INT", "USER"), Samples);  // "%" routines match anywhere
  EXPECT_EQ(Store.FindRoutineWindow(Host, "ABC", "INT", "USER"), nullptr);
  EXPECT_EQ(Store.FindRoutineWindow(Host, "ABC", "INT", "samples"), Plain);
  EXPECT_EQ(Store.FindRoutineWindow(Host, "abc", "INT", "SAMPLES"), nullptr);  // names are case-sensitive
  EXPECT_EQ(Store.FindRoutineWindow(Host, "XYZ", "MAC", ""), NoNs);           // the connection's namespace
  EXPECT_EQ(Store.FindRoutineWindow(Host, "XYZ", "MAC", "USER"), NoNs);
  EXPECT_EQ(Store.FindRoutineWindow(Host, "XYZ", "MAC", "SAMPLES"), nullptr);
}

TEST_F(RoutineStoreTest, OpenRoutineLoadsANewWindowOnce) {
  Server.PutRoutine("USER", "ABC.MAC", {"ABC ; mac", " Q"});
  TFakeHost Host;
  Host.RecentList.Assign({"ABC", "ABC.MAC", "Z.INT"});
  TRoutineDocument* W = Store.OpenRoutine(Host, "ABC", "MAC", "user");
  ASSERT_NE(W, nullptr);
  auto* D = static_cast<TFakeDocument*>(W);
  EXPECT_EQ(D->Text, (Lines{"ABC ; mac", " Q"}));
  EXPECT_EQ(D->RoutineNamespace, "USER");
  EXPECT_EQ(D->Caption, "ABC.MAC");
  EXPECT_EQ(D->RoutineDate, Server.DateOf("USER", "ABC.MAC"));
  EXPECT_FALSE(D->IsModified);
  EXPECT_FALSE(D->IsReadOnly);
  EXPECT_EQ(D->Appearances, 1);
  EXPECT_EQ(D->UpdateDepth, 0);
  EXPECT_EQ(Host.RecentList.Entries(), (std::vector<std::string>{"Z.INT"}));
  // Opening it again only brings the window to the front.
  Server.ClearRequests();
  EXPECT_EQ(Store.OpenRoutine(Host, "ABC", "MAC", ""), W);
  EXPECT_TRUE(Server.Requests().empty());
  EXPECT_EQ(D->Fronted, 2);
  EXPECT_EQ(Host.Windows.size(), 1u);
}

TEST_F(RoutineStoreTest, OpenRoutineThatDoesNotExistOpensNothing) {
  TFakeHost Host;
  EXPECT_EQ(Store.OpenRoutine(Host, "NOPE", "INT", ""), nullptr);
  EXPECT_TRUE(Host.Windows.empty());
  ExpectTimersRestored();
}

TEST_F(RoutineStoreTest, OpenRoutineIsReadOnlyOutsideTheNamespaceOrWhileDebugging) {
  Server.PutRoutine("SAMPLES", "ABC.INT", {"ABC ;"});
  Server.PutRoutine("USER", "DEF.INT", {"DEF ;"});
  TFakeHost Host;
  EXPECT_TRUE(Store.OpenRoutine(Host, "ABC", "INT", "SAMPLES")->ReadOnly());
  Host.Stopped = true;
  EXPECT_TRUE(Store.OpenRoutine(Host, "DEF", "INT", "USER")->ReadOnly());
  Host.Stopped = false;
  EXPECT_FALSE(Store.OpenRoutine(Host, "DEF", "INT", "USER")->ReadOnly());
}

TEST_F(RoutineStoreTest, LostServerWhileLoadingLeavesNoWindowBehind) {
  Server.PutRoutine("USER", "ABC.INT", {"ABC ;"});
  Server.Intercept = [](int, const fake::TFakeRequest& R) -> std::optional<fake::TFakeReply> {
    if (R.Kind == 't') {
      fake::TFakeReply Reply;
      Reply.Drop = true;
      return Reply;
    }
    return std::nullopt;
  };
  TFakeHost Host;
  EXPECT_THROW(Store.OpenRoutine(Host, "ABC", "INT", "USER"), std::exception);
  EXPECT_TRUE(Host.Windows.empty());
  EXPECT_EQ(Host.Discarded, 1);
  EXPECT_FALSE(Connection.Active());
  ExpectTimersRestored();
}

TEST_F(RoutineStoreTest, LostServerWhileSavingRaisesAndKeepsTheStoredRoutine) {
  Server.PutRoutine("USER", "ABC.INT", {"ABC ; stored"});
  Server.Intercept = [](int, const fake::TFakeRequest& R) -> std::optional<fake::TFakeReply> {
    if (R.Kind == 'x' && R.First == "s status=rou.Save()") {
      fake::TFakeReply Reply;
      Reply.Drop = true;
      return Reply;
    }
    return std::nullopt;
  };
  std::string Date = "d";
  EXPECT_THROW(Store.SaveRoutine("ABC", "INT", "USER", Date, {"ABC ; new"}), std::exception);
  EXPECT_EQ(Server.GetRoutine("USER", "ABC.INT"), (Lines{"ABC ; stored"}));
  EXPECT_EQ(Date, "d");
  ExpectTimersRestored();
}

}  // namespace
}  // namespace orvane::routines::tests

namespace orvane::routines::tests {
namespace {

// Many writes in flight keep the requests exactly as single writes would send them.
TEST_F(RoutineStoreTest, ManyLinesArriveInOrderAsSingleWrites) {
  Lines Text;
  for (int I = 0; I < 1000; ++I) Text.push_back(I % 7 == 0 ? std::string() : "L" + std::to_string(I) + " ; x");
  std::string Date;
  ASSERT_TRUE(Store.SaveRoutine("MANY", "INT", "USER", Date, Text));
  Lines Expected = Text;
  for (auto& L : Expected)
    if (L.empty()) L = " ";
  EXPECT_EQ(Server.GetRoutine("USER", "MANY.INT"), Expected);
  std::size_t Writes = 0;
  for (const auto& R : Server.Requests())
    if (R.Kind == 'w') {
      EXPECT_EQ(R.First, "line($i(line))");
      EXPECT_EQ(R.Second, Expected[Writes]);
      ++Writes;
    }
  EXPECT_EQ(Writes, Text.size());
}

TEST_F(RoutineStoreTest, ServerLostAmidManyWritesEndsWithoutHanging) {
  Lines Text(500, " s x=1");
  int Seen = 0;
  Server.Intercept = [&Seen](int, const fake::TFakeRequest& R) -> std::optional<fake::TFakeReply> {
    if (R.Kind == 'w' && ++Seen == 200) return fake::TFakeReply{{}, {}, "<OK>", true};
    return std::nullopt;
  };
  std::string Date = "d";
  EXPECT_THROW(Store.SaveRoutine("MANY", "INT", "USER", Date, Text), std::exception);
  EXPECT_FALSE(Connection.Active());
  EXPECT_FALSE(Server.GetRoutine("USER", "MANY.INT"));
  ExpectTimersRestored();
}

TEST_F(RoutineStoreTest, AnErrorReplyToOneWriteDoesNotShiftTheOthers) {
  Server.Intercept = [](int, const fake::TFakeRequest& R) -> std::optional<fake::TFakeReply> {
    if (R.Kind == 'w' && R.Second == "bad") return fake::TFakeReply{{"junk"}, {}, "<UNDEFINED>", false};
    return std::nullopt;
  };
  Connection.WriteMany("x", {"a", "bad", "c"}, 2);
  EXPECT_TRUE(Connection.Active());
  EXPECT_EQ(Connection.Read("status"), "");  // the next command gets its own reply
  EXPECT_EQ(Connection.LastMarker(), "<OK>");
}

}  // namespace
}  // namespace orvane::routines::tests

namespace orvane::routines::tests {
namespace {

TEST_F(RoutineStoreTest, ALineTooLongForTheServerStopsTheSaveBeforeAnyRequest) {
  Server.PutRoutine("USER", "LONG.INT", {"LONG ; stored"});
  const Lines Text = {"LONG ;", std::string(32767, 'x'), std::string(32768, 'y')};
  std::string Date = "d";
  EXPECT_FALSE(Store.SaveRoutine("LONG", "INT", "USER", Date, Text));
  EXPECT_TRUE(Server.Requests().empty());
  EXPECT_EQ(Server.GetRoutine("USER", "LONG.INT"), Lines{"LONG ; stored"});
  ASSERT_EQ(Prompter.Asked.size(), 1u);
  EXPECT_EQ(Prompter.Asked[0].Text, "Line 3 of LONG.INT is longer than 32767 bytes.\nThe routine was not saved.");
  ExpectTimersRestored();
}

}  // namespace
}  // namespace orvane::routines::tests
