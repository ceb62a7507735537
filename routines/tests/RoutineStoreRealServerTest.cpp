// The routine operations against a real `zelvar serve`, through the real socket.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "connection/ScriptedPrompter.h"
#include "connection/SignOn.h"
#include "connection/TZelvarConnect.h"
#include "routines/OutputEntries.h"
#include "routines/RoutineIdentity.h"
#include "routines/RoutineText.h"
#include "routines/TRoutineStore.h"
#include "testing/ServerSession.h"
#include "testing/TZelvarProcess.h"
#include "testing/TZelvarSuite.h"
#include "routines/tests/FakeDocuments.h"

namespace orvane::routines::tests {
namespace {

using connection::TScriptedPrompter;
using connection::TZelvarConnect;
using Lines = std::vector<std::string>;

struct TTextOutput : TCompileOutput {
  std::string Text;
  void ShowCompilePage() override {}
  void AppendCompileText(const std::string& T) override { Text += T; }
  bool CompileTextEmpty() const override { return Text.empty(); }
};

class RoutineStoreRealServer : public orvane::testing::TZelvarSuite<RoutineStoreRealServer> {
 protected:
  void SetUpSession() override {
    ASSERT_TRUE(testing::OpenSession(Connection, *Zelvar));
    Store.CompileOutput = &Out;
  }

  TZelvarConnect Connection;
  TScriptedPrompter Prompter;
  TRoutineStore Store{Connection, Prompter};
  TTextOutput Out;
};

TEST_F(RoutineStoreRealServer, EveryByteReadsBackAsSaved) {
  std::string AllBytes;
  for (int B = 1; B < 256; ++B)
    if (B != '\r' && B != '\n') AllBytes += char(B);
  const Lines Text = {"BYTES ; every byte", AllBytes, "\tS X=1  ", "", " Q"};
  std::string Date;
  ASSERT_TRUE(Store.SaveRoutine("BYTES", "INT", "USER", Date, Text)) << Prompter.Texts().front();
  EXPECT_FALSE(Date.empty());
  Lines Got;
  std::string ReadDate;
  Store.LoadRoutine("BYTES", "INT", "USER", ReadDate, Got);
  Lines Expected = Text;
  Expected[3] = " ";  // an empty line is sent as one space
  EXPECT_EQ(Got, Expected);
  EXPECT_EQ(ReadDate, Date);
}

TEST_F(RoutineStoreRealServer, ExistenceAndDateStamps) {
  EXPECT_FALSE(Store.RoutineExists("NOSUCH", "INT", "USER"));
  std::string First, Second;
  ASSERT_TRUE(Store.SaveRoutine("STAMP", "MAC", "USER", First, {"STAMP ; one"}));
  EXPECT_TRUE(Store.RoutineExists("STAMP", "MAC", "USER"));
  EXPECT_FALSE(Store.RoutineExists("STAMP", "INT", "USER"));
  EXPECT_EQ(Store.ReadRoutineDate("STAMP", "MAC", "USER"), First);
  ASSERT_TRUE(Store.SaveRoutine("STAMP", "MAC", "USER", Second, {"STAMP ; two"}));
  EXPECT_NE(First, Second);  // every save changes the stamp
  EXPECT_NE(LeadingInteger(Second), 0);
}

TEST_F(RoutineStoreRealServer, RefusedSaveShowsTheServersErrorAndKeepsTheRoutine) {
  std::string Date;
  ASSERT_TRUE(Store.SaveRoutine("KEEP", "INT", "USER", Date, {"KEEP ; stored"}));
  // The server refuses a name no routine can have.
  EXPECT_FALSE(Store.SaveRoutine("KE_EP", "INT", "USER", Date, {"KEEP ; broken"}));
  ASSERT_EQ(Prompter.Asked.size(), 1u);
  EXPECT_NE(Prompter.Asked[0].Text.find("ERROR #5001"), std::string::npos) << Prompter.Asked[0].Text;
  Lines Got;
  std::string ReadDate;
  Store.LoadRoutine("KEEP", "INT", "USER", ReadDate, Got);
  EXPECT_EQ(Got, Lines{"KEEP ; stored"});
}

TEST_F(RoutineStoreRealServer, CompilerMessagesLeadToTheLine) {
  std::string Date;
  ASSERT_TRUE(Store.SaveRoutine("BAD", "INT", "USER", Date, {"BAD ; does not compile", " s x=1", " s y=(1", " q"}));
  Store.CompileCurrent("BAD", "INT");
  bool Found = false;
  for (const std::string& Entry : SplitTextLines(Out.Text)) {
    const TSourceRef Ref = ParseCompileEntry(Entry);
    if (Ref.Name == "BAD" && Ref.Type == "INT" && Ref.Line == 3) Found = true;
  }
  EXPECT_TRUE(Found) << Out.Text;
}

TEST_F(RoutineStoreRealServer, CompileOnSaveOfAMacroRoutineMakesItsIntRoutine) {
  Store.Settings.CompileOnSave = true;
  std::string Date;
  ASSERT_TRUE(Store.SaveRoutine("PAIR", "MAC", "USER", Date, {"PAIR ; macro", "#define TWO 2", " s x=$$$TWO", " q"}));
  EXPECT_TRUE(Store.CompiledBySave);
  EXPECT_TRUE(Store.RoutineExists("PAIR", "INT", "USER")) << Out.Text;
  Lines Int;
  std::string IntDate;
  Store.LoadRoutine("PAIR", "INT", "USER", IntDate, Int);
  // The macro is expanded in the INT routine.
  EXPECT_NE(std::find_if(Int.begin(), Int.end(), [](const std::string& L) { return L.find("x=2") != std::string::npos; }),
            Int.end())
      << JoinCommaText(Int);
}

TEST_F(RoutineStoreRealServer, ListingWithMasks) {
  std::string Date;
  for (const char* Name : {"LSTA1", "LSTA2", "LSTB"}) ASSERT_TRUE(Store.SaveRoutine(Name, "INC", "USER", Date, {" ;"}));
  const struct {
    const char* Mask;
    Lines Names;
  } Cases[] = {{"LSTA*", {"LSTA1", "LSTA2"}}, {"LSTB", {"LSTB"}}, {"LST?2", {"LSTA2"}}, {"lst*", {}}};
  for (const auto& C : Cases) {
    Lines Got;
    EXPECT_TRUE(Store.ListRoutineNames("INC", C.Mask, [&](const std::string& N, int) { Got.push_back(N); }, "Open Routine"));
    EXPECT_EQ(Got, C.Names) << C.Mask;
  }
}

TEST_F(RoutineStoreRealServer, OpenRoutineFillsAWindow) {
  std::string Date;
  ASSERT_TRUE(Store.SaveRoutine("WIN", "INT", "USER", Date, {"WIN ;", " q"}));
  TFakeHost Host;
  auto* W = static_cast<TFakeDocument*>(Store.OpenRoutine(Host, "WIN", "INT", ""));
  ASSERT_NE(W, nullptr);
  EXPECT_EQ(W->Text, (Lines{"WIN ;", " q"}));
  EXPECT_EQ(W->RoutineDate, Date);
  EXPECT_EQ(Store.OpenRoutine(Host, "NOTTHERE", "INT", ""), nullptr);
}

}  // namespace
}  // namespace orvane::routines::tests
