#include "routine_editor/TDocumentCommands.h"

#include <gtest/gtest.h>

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "connection/ScriptedPrompter.h"
#include "connection/TZelvarConnect.h"
#include "routine_editor/TCompileLog.h"
#include "testing/ServerSession.h"
#include "testing/TFakeRoutineServer.h"
#include "routines/tests/FakeDocuments.h"

namespace orvane::routine_editor {
namespace {

namespace fake = orvane::testing;
using connection::TMsgButtons;
using connection::TMsgIcon;
using connection::TMsgResult;
using connection::TScriptedPrompter;
using connection::TZelvarConnect;
using routines::TRoutineDocument;
using routines::tests::TFakeDocument;
using Lines = std::vector<std::string>;
using TDialogAnswer = std::optional<std::pair<std::string, std::string>>;  // none = Cancel

struct TFakeEditorHost : TEditorHost {
  std::vector<std::unique_ptr<TFakeDocument>> Windows;
  std::vector<TFakeDocument*> Closed;
  TFakeDocument* Active = nullptr;
  routines::TRecentList RecentList;
  std::deque<TDialogAnswer> OpenAnswers, SaveAnswers;
  std::vector<std::pair<std::string, std::string>> SavePresets;  // name, type as offered
  std::vector<std::string> OpenPresets;
  bool Stopped = false;

  std::vector<TRoutineDocument*> Documents() override {
    std::vector<TRoutineDocument*> Result;
    for (auto& W : Windows)
      if (std::find(Closed.begin(), Closed.end(), W.get()) == Closed.end()) Result.push_back(W.get());
    return Result;
  }
  TRoutineDocument* CreateDocument() override {
    Windows.push_back(std::make_unique<TFakeDocument>());
    Active = Windows.back().get();
    return Active;
  }
  void DiscardDocument(TRoutineDocument* D) override { CloseDocument(D); }
  routines::TRecentList& Recent() override { return RecentList; }
  bool DebuggerStopped() const override { return Stopped; }
  TRoutineDocument* ActiveDocument() override { return Active; }
  void CloseDocument(TRoutineDocument* D) override {
    Closed.push_back(static_cast<TFakeDocument*>(D));
    if (Active == D) Active = nullptr;
  }
  bool RunOpenDialog(std::string& Names, std::string& Type) override {
    OpenPresets.push_back(Type);
    if (OpenAnswers.empty() || !OpenAnswers.front()) {
      if (!OpenAnswers.empty()) OpenAnswers.pop_front();
      return false;
    }
    Names = OpenAnswers.front()->first;
    Type = OpenAnswers.front()->second;
    OpenAnswers.pop_front();
    return true;
  }
  bool RunSaveAsDialog(std::string& Name, std::string& Type) override {
    SavePresets.emplace_back(Name, Type);
    if (SaveAnswers.empty() || !SaveAnswers.front()) {
      if (!SaveAnswers.empty()) SaveAnswers.pop_front();
      return false;
    }
    Name = SaveAnswers.front()->first;
    Type = SaveAnswers.front()->second;
    SaveAnswers.pop_front();
    return true;
  }
  std::string Caption() override { return "Orvane Routine Editor @ 127.0.0.1 : USER"; }

  TFakeDocument* Doc(std::size_t I) { return Windows.at(I).get(); }
  bool IsOpen(TFakeDocument* D) { return std::find(Closed.begin(), Closed.end(), D) == Closed.end(); }
};

struct TLogOutput : routines::TCompileOutput {
  TCompileLog Log;
  int Shown = 0;
  void ShowCompilePage() override { ++Shown; }
  void AppendCompileText(const std::string& T) override { Log.Append(T); }
  bool CompileTextEmpty() const override { return Log.Empty(); }
};

class DocumentCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fake::OpenSession(Connection, Server));
    Store.CompileOutput = &Out;
    Store.Caption = [this] { return Host.Caption(); };
  }

  TFakeDocument* Untitled(const Lines& Text, bool Modified = true) {
    auto* D = static_cast<TFakeDocument*>(Commands.New());
    D->Text = Text;
    D->IsModified = Modified;
    return D;
  }
  TFakeDocument* Opened(const std::string& Name, const std::string& Type, const Lines& Text) {
    Server.PutRoutine("USER", Name + "." + Type, Text);
    return static_cast<TFakeDocument*>(Store.OpenRoutine(Host, Name, Type, "USER"));
  }
  static TDialogAnswer Answer(const std::string& Name, const std::string& Type) {
    return std::make_pair(Name, Type);
  }
  std::size_t Saves() {
    std::size_t N = 0;
    for (const auto& R : Server.Requests())
      if (R.Kind == 'x' && R.First == "s status=rou.Save()") ++N;
    return N;
  }

  fake::TFakeRoutineServer Server;
  TZelvarConnect Connection;
  TScriptedPrompter Prompter;
  routines::TRoutineStore Store{Connection, Prompter};
  TFakeEditorHost Host;
  TLogOutput Out;
  TDocumentCommands Commands{Store, Host};
};

TEST_F(DocumentCommandsTest, OpenSeveralAskingForTheMissingOnes) {
  Server.PutRoutine("USER", "A.MAC", {"A ;"});
  Server.PutRoutine("USER", "C.MAC", {"C ;"});
  Store.LastRoutineType = "MAC";
  Host.OpenAnswers = {Answer("A, B ,C", "MAC")};
  Prompter.Answers = {TMsgResult::Yes};
  Commands.Open();
  EXPECT_EQ(Host.OpenPresets, (std::vector<std::string>{"MAC"}));
  ASSERT_EQ(Prompter.Asked.size(), 1u);
  EXPECT_EQ(Prompter.Asked[0].Text, "\"B.MAC\" does not exist on server.\nCreate new routine text?");
  EXPECT_EQ(Prompter.Asked[0].Buttons, TMsgButtons::YesNoCancel);
  ASSERT_EQ(Host.Windows.size(), 3u);
  EXPECT_EQ(Host.Doc(0)->RoutineName, "A");
  EXPECT_EQ(Host.Doc(0)->Text, Lines{"A ;"});
  EXPECT_FALSE(Host.Doc(0)->IsModified);
  TFakeDocument* B = Host.Doc(1);
  EXPECT_EQ(B->RoutineName, "B");
  EXPECT_EQ(B->RoutineType, "MAC");
  EXPECT_EQ(B->RoutineNamespace, "USER");
  EXPECT_TRUE(B->IsModified);
  EXPECT_EQ(B->Appearances, 1);
  EXPECT_EQ(Host.Doc(2)->RoutineName, "C");
  EXPECT_EQ(Store.LastRoutineType, "MAC");
  EXPECT_GE(Prompter.EventRuns, 2);
}

TEST_F(DocumentCommandsTest, CancelAtAMissingRoutineStopsTheRest) {
  Server.PutRoutine("USER", "C.INT", {"C ;"});
  Host.OpenAnswers = {Answer("B,C", "INT")};
  Prompter.Answers = {TMsgResult::Cancel};
  Commands.Open();
  EXPECT_TRUE(Host.Windows.empty());
}

TEST_F(DocumentCommandsTest, NoAtAMissingRoutineGoesOn) {
  Server.PutRoutine("USER", "C.INT", {"C ;"});
  Host.OpenAnswers = {Answer("B,C", "INT")};
  Prompter.Answers = {TMsgResult::No};
  Commands.Open();
  ASSERT_EQ(Host.Windows.size(), 1u);
  EXPECT_EQ(Host.Doc(0)->RoutineName, "C");
}

TEST_F(DocumentCommandsTest, RecentEntries) {
  Server.PutRoutine("USER", "X.INT", {"X ;"});
  Server.PutRoutine("USER", "Y.MAC", {"Y ;"});
  const struct {
    const char* Entry;
    const char *Name, *Type;
  } Cases[] = {{"X", "X", "INT"}, {"Y.MAC", "Y", "MAC"}, {"Y.mac", "Y", "MAC"}};
  for (const auto& C : Cases) {
    Host.Windows.clear();
    Host.Active = nullptr;
    Commands.RecentClick(C.Entry, "Recently Used");
    ASSERT_EQ(Host.Windows.size(), 1u) << C.Entry;
    EXPECT_EQ(Host.Doc(0)->RoutineName, C.Name);
    EXPECT_EQ(Host.Doc(0)->RoutineType, C.Type);
    EXPECT_EQ(Store.LastRoutineType, C.Type);
  }
  EXPECT_TRUE(Prompter.Asked.empty());
}

TEST_F(DocumentCommandsTest, RecentEntryThatVanishedMayBeCreated) {
  Host.RecentList.Assign({"GONE.MAC", "OTHER.INT"});
  Prompter.Answers = {TMsgResult::No, TMsgResult::Yes};
  Commands.RecentClick("GONE.MAC", "GONE.MAC");
  EXPECT_TRUE(Host.Windows.empty());
  Commands.RecentClick("GONE.MAC", "GONE.MAC");
  ASSERT_EQ(Prompter.Asked.size(), 2u);
  EXPECT_EQ(Prompter.Asked[0].Caption, "GONE.MAC");
  EXPECT_EQ(Prompter.Asked[0].Buttons, TMsgButtons::YesNo);
  ASSERT_EQ(Host.Windows.size(), 1u);
  EXPECT_TRUE(Host.Doc(0)->IsModified);
  EXPECT_EQ(Host.RecentList.Entries(), (std::vector<std::string>{"OTHER.INT"}));
}

TEST_F(DocumentCommandsTest, SavingAnUntitledTextAsksForAValidName) {
  TFakeDocument* D = Untitled({"NEWR ; new", "", " Q"});
  Store.LastRoutineType = "MAC";
  Host.SaveAnswers = {Answer("1ABC%", "MAC"), Answer("NEWR", "MAC")};
  ASSERT_TRUE(Commands.Save());
  ASSERT_EQ(Prompter.Asked.size(), 1u);
  EXPECT_EQ(Prompter.Asked[0].Text, "\"1ABC%\"\n\n is not valid routine name.");
  EXPECT_EQ(Prompter.Asked[0].Icon, TMsgIcon::Error);
  EXPECT_EQ(Prompter.Asked[0].Caption, Host.Caption());
  EXPECT_EQ(Host.SavePresets.at(0), std::make_pair(std::string(), std::string("MAC")));
  EXPECT_EQ(Host.SavePresets.at(1).first, "1ABC%");  // what was typed comes back for correction
  EXPECT_EQ(D->RoutineName, "NEWR");
  EXPECT_EQ(D->RoutineType, "MAC");
  EXPECT_EQ(D->RoutineNamespace, "USER");
  EXPECT_FALSE(D->IsModified);
  EXPECT_EQ(Server.GetRoutine("USER", "NEWR.MAC"), (Lines{"NEWR ; new", " ", " Q"}));
}

TEST_F(DocumentCommandsTest, OverwriteQuestionWhenNamingAnExistingRoutine) {
  Server.PutRoutine("USER", "OLD.INT", {"OLD ; stored"});
  const struct {
    std::vector<TMsgResult> Replies;
    bool Saved;
  } Cases[] = {
      {{TMsgResult::Yes}, true},
      {{TMsgResult::No}, false},  // the dialog again, then cancelled
      {{TMsgResult::Cancel}, false},
  };
  for (const auto& C : Cases) {
    Server.PutRoutine("USER", "OLD.INT", {"OLD ; stored"});
    Host.Windows.clear();
    Prompter.Asked.clear();
    TFakeDocument* D = Untitled({"OLD ; mine"});
    Host.SaveAnswers = {Answer("OLD", "INT"), std::nullopt};
    Prompter.Answers = {C.Replies.begin(), C.Replies.end()};
    Commands.Save();
    ASSERT_FALSE(Prompter.Asked.empty());
    EXPECT_EQ(Prompter.Asked[0].Text, "Routine \"OLD.INT\" already exists. Overwrite?");
    EXPECT_EQ(Prompter.Asked[0].Buttons, TMsgButtons::YesNoCancel);
    EXPECT_EQ(*Server.GetRoutine("USER", "OLD.INT"), C.Saved ? Lines{"OLD ; mine"} : Lines{"OLD ; stored"});
    EXPECT_EQ(D->IsModified, !C.Saved);
  }
}

TEST_F(DocumentCommandsTest, SaveOfAnotherNamespacesRoutineDoesNothing) {
  Server.PutRoutine("SAMPLES", "ABC.INT", {"ABC ;"});
  auto* D = static_cast<TFakeDocument*>(Store.OpenRoutine(Host, "ABC", "INT", "SAMPLES"));
  ASSERT_TRUE(D);
  D->IsModified = true;
  Server.ClearRequests();
  Commands.Save();
  EXPECT_TRUE(D->IsModified);
  EXPECT_EQ(Saves(), 0u);
  EXPECT_TRUE(Prompter.Asked.empty());
}

TEST_F(DocumentCommandsTest, RefusedSaveKeepsTheTextAndTheModifiedFlag) {
  TFakeDocument* D = Opened("ABC", "INT", {"ABC ; v1"});
  D->Text = {"ABC ; v2 broken"};
  D->IsModified = true;
  Server.RefuseSave = [](const std::string&, const Lines&) { return std::string("ERROR: refused"); };
  Commands.Save();
  EXPECT_EQ(D->Text, Lines{"ABC ; v2 broken"});
  EXPECT_TRUE(D->IsModified);
  EXPECT_EQ(Server.GetRoutine("USER", "ABC.INT"), Lines{"ABC ; v1"});
}

TEST_F(DocumentCommandsTest, SaveAsPresetsTheNameAndType) {
  TFakeDocument* D = Opened("ABC", "MAC", {"ABC ;"});
  Host.SaveAnswers = {Answer("XYZ", "MAC")};
  Commands.SaveAs();
  EXPECT_EQ(Host.SavePresets.at(0), std::make_pair(std::string("ABC"), std::string("MAC")));
  EXPECT_EQ(D->RoutineName, "XYZ");
  EXPECT_EQ(Server.GetRoutine("USER", "XYZ.MAC"), Lines{"ABC ;"});
  EXPECT_FALSE(D->IsReadOnly);
}

TEST_F(DocumentCommandsTest, CloseAsksToSaveAModifiedText) {
  const struct {
    const char* Name;
    std::vector<TMsgResult> Replies;
    bool Closed;
    bool Saved;
  } Cases[] = {
      {"cancel", {TMsgResult::Cancel}, false, false},
      {"no", {TMsgResult::No}, true, false},
      {"yes", {TMsgResult::Yes}, true, true},
  };
  for (const auto& C : Cases) {
    Host.Windows.clear();
    Host.Closed.clear();
    Host.RecentList.Clear();
    Prompter.Asked.clear();
    TFakeDocument* D = Opened("ABC", "INT", {"ABC ; v1"});
    D->Text = {"ABC ; v2"};
    D->IsModified = true;
    Prompter.Answers = {C.Replies.begin(), C.Replies.end()};
    EXPECT_EQ(Commands.Close(), C.Closed) << C.Name;
    ASSERT_EQ(Prompter.Asked.size(), 1u) << C.Name;
    EXPECT_EQ(Prompter.Asked[0].Text, "Routine text has been changed. Save routine?");
    EXPECT_EQ(Host.IsOpen(D), !C.Closed) << C.Name;
    EXPECT_EQ(*Server.GetRoutine("USER", "ABC.INT"), C.Saved ? Lines{"ABC ; v2"} : Lines{"ABC ; v1"}) << C.Name;
    EXPECT_EQ(Host.RecentList.Entries(),
              C.Closed ? std::vector<std::string>{"ABC.INT"} : std::vector<std::string>{}) << C.Name;
  }
}

TEST_F(DocumentCommandsTest, ClosingAnUntitledTextWhoseNamingIsCancelledKeepsIt) {
  TFakeDocument* D = Untitled({"X ;"});
  Prompter.Answers = {TMsgResult::Yes};
  Host.SaveAnswers = {std::nullopt};
  EXPECT_FALSE(Commands.Close());
  EXPECT_TRUE(Host.IsOpen(D));
  EXPECT_TRUE(D->IsModified);
}

TEST_F(DocumentCommandsTest, NamingWhileClosingAsksOverwriteWithoutTheType) {
  Server.PutRoutine("USER", "OLD.INT", {"OLD ;"});
  Untitled({"X ;"});
  Prompter.Answers = {TMsgResult::Yes, TMsgResult::Yes};
  Host.SaveAnswers = {Answer("OLD", "INT")};
  EXPECT_TRUE(Commands.Close());
  ASSERT_EQ(Prompter.Asked.size(), 2u);
  EXPECT_EQ(Prompter.Asked[1].Text, "Routine \"OLD\" already exists. Overwrite?");
  EXPECT_EQ(Server.GetRoutine("USER", "OLD.INT"), Lines{"X ;"});
}

TEST_F(DocumentCommandsTest, CloseAsksAgainAfterAFailedSave) {
  TFakeDocument* D = Opened("ABC", "INT", {"ABC ;"});
  D->IsModified = true;
  Server.RefuseSave = [](const std::string&, const Lines&) { return std::string("ERROR: refused"); };
  Prompter.Answers = {TMsgResult::Yes, TMsgResult::Cancel};
  EXPECT_FALSE(Commands.Close());
  EXPECT_EQ(Prompter.Texts(), (std::vector<std::string>{"Routine text has been changed. Save routine?", "ERROR: refused\n",
                                                        "Routine text has been changed. Save routine?"}));
  EXPECT_TRUE(Host.IsOpen(D));
}

TEST_F(DocumentCommandsTest, CloseAllCancelClearsTheExitFlag) {
  TFakeDocument* A = Opened("A", "INT", {"A ;"});
  TFakeDocument* B = Opened("B", "INT", {"B ;"});
  B->IsModified = true;
  TFakeDocument* C = Opened("C", "INT", {"C ;"});
  Commands.ExitFlag = 2;
  Prompter.Answers = {TMsgResult::Cancel};
  EXPECT_FALSE(Commands.CloseAll());
  EXPECT_EQ(Commands.ExitFlag, 0);
  EXPECT_FALSE(Host.IsOpen(A));
  EXPECT_TRUE(Host.IsOpen(B));
  EXPECT_TRUE(Host.IsOpen(C));  // nothing after the cancelled one
}

TEST_F(DocumentCommandsTest, CloseAllMovesOnAfterAFailedSave) {
  TFakeDocument* A = Opened("A", "INT", {"A ;"});
  A->IsModified = true;
  TFakeDocument* B = Opened("B", "INT", {"B ;"});
  Server.RefuseSave = [](const std::string&, const Lines&) { return std::string("ERROR: refused"); };
  Commands.ExitFlag = 2;
  Prompter.Answers = {TMsgResult::Yes};
  EXPECT_TRUE(Commands.CloseAll());
  EXPECT_EQ(Commands.ExitFlag, 2);
  EXPECT_TRUE(Host.IsOpen(A));
  EXPECT_FALSE(Host.IsOpen(B));
}

TEST_F(DocumentCommandsTest, SaveAllNamesUntitledTextsAndSavesModifiedOnes) {
  TFakeDocument* U = Untitled({"U ;"});
  TFakeDocument* M = Opened("M", "INT", {"M ; v1"});
  M->Text = {"M ; v2"};
  M->IsModified = true;
  TFakeDocument* Same = Opened("S", "INT", {"S ;"});
  Host.SaveAnswers = {Answer("U", "INT")};
  Server.ClearRequests();
  EXPECT_TRUE(Commands.SaveAll());
  EXPECT_EQ(Server.GetRoutine("USER", "U.INT"), Lines{"U ;"});
  EXPECT_EQ(Server.GetRoutine("USER", "M.INT"), Lines{"M ; v2"});
  EXPECT_FALSE(U->IsModified);
  EXPECT_FALSE(M->IsModified);
  EXPECT_FALSE(Same->IsModified);
  EXPECT_EQ(Saves(), 2u);  // the unchanged one is not written
}

TEST_F(DocumentCommandsTest, SaveAllDoesNotSilentlyUndoAServerChange) {
  TFakeDocument* D = Opened("ABC", "INT", {"ABC ; mine"});
  const struct {
    TMsgResult Reply;
    Lines Screen, Stored;
    bool Result;
  } Cases[] = {
      {TMsgResult::Yes, {"ABC ; theirs"}, {"ABC ; theirs"}, true},
      {TMsgResult::No, {"ABC ; mine"}, {"ABC ; theirs"}, true},
      {TMsgResult::Cancel, {"ABC ; mine"}, {"ABC ; theirs"}, false},
  };
  for (const auto& C : Cases) {
    Server.PutRoutine("USER", "ABC.INT", {"ABC ; theirs"});  // another session saves
    D->Text = {"ABC ; mine"};
    D->IsModified = false;
    Prompter.Asked.clear();
    Prompter.Answers = {C.Reply};
    EXPECT_EQ(Commands.SaveAll(), C.Result);
    ASSERT_EQ(Prompter.Asked.size(), 1u);
    EXPECT_EQ(Prompter.Asked[0].Text, "Routine ABC.INT has been changed.\nReload from database?");
    EXPECT_EQ(D->Text, C.Screen);
    EXPECT_EQ(*Server.GetRoutine("USER", "ABC.INT"), C.Stored);
    EXPECT_FALSE(D->IsModified);
    if (C.Reply != TMsgResult::Cancel) {
      EXPECT_EQ(D->RoutineDate, Server.DateOf("USER", "ABC.INT"));
    }
  }
}

TEST_F(DocumentCommandsTest, CompileCurrentSavesOnlyWhenNeeded) {
  Server.PutRoutine("USER", "ABC.INT", {"ABC ;", " <SYNTAX>"});
  TFakeDocument* D = static_cast<TFakeDocument*>(Store.OpenRoutine(Host, "ABC", "INT", "USER"));
  Server.ClearRequests();
  Commands.CompileCurrent();
  EXPECT_EQ(Saves(), 0u);
  EXPECT_EQ(Out.Shown, 1);
  EXPECT_EQ(Out.Log.Entries(),
            (Lines{"Compiling routine : ABC.INT", "ABC.INT(2) : <SYNTAX> error in line", ""}));
  // Changed on the server since it was loaded: the text on screen is saved before compiling.
  Server.PutRoutine("USER", "ABC.INT", {"ABC ; theirs"});
  Server.ClearRequests();
  Commands.CompileCurrent();
  EXPECT_EQ(Saves(), 1u);
  EXPECT_EQ(Server.GetRoutine("USER", "ABC.INT"), (Lines{"ABC ;", " <SYNTAX>"}));
  EXPECT_FALSE(D->IsModified);
}

TEST_F(DocumentCommandsTest, CompileCurrentNeverCompilesIncludesAndLetsCompileOnSaveDoIt) {
  Opened("DEFS", "INC", {"#define X 1"});
  Server.ClearRequests();
  Commands.CompileCurrent();
  for (const auto& R : Server.Requests()) EXPECT_NE(R.Kind, 't');
  TFakeDocument* D = Opened("ABC", "MAC", {"ABC ;"});
  D->IsModified = true;
  Store.Settings.CompileOnSave = true;
  Server.ClearRequests();
  Commands.CompileCurrent();
  int Compiles = 0;
  for (const auto& R : Server.Requests()) Compiles += R.Kind == 't';
  EXPECT_EQ(Compiles, 1);  // compiled once, by the save
}

TEST_F(DocumentCommandsTest, CompileAllWithAnUntitledTextCompilesNothing) {
  Opened("A", "INT", {"A ;"});
  Untitled({"X ;"});
  Host.SaveAnswers = {std::nullopt};
  Server.ClearRequests();
  Commands.CompileAll();
  for (const auto& R : Server.Requests()) EXPECT_NE(R.Kind, 't');
  EXPECT_TRUE(Out.Log.Empty());
  EXPECT_TRUE(Prompter.Asked.empty());
}

TEST_F(DocumentCommandsTest, CompileAllCompilesEveryReachableRoutineButIncludes) {
  Opened("A", "INT", {"A ;"});
  Opened("B", "INC", {"#define B 1"});
  Opened("C", "MAC", {"C ;"});
  Server.PutRoutine("SAMPLES", "D.INT", {"D ;"});
  Store.OpenRoutine(Host, "D", "INT", "SAMPLES");
  Commands.CompileAll();
  EXPECT_EQ(Out.Log.Entries(), (Lines{"Compiling routine : A.INT", "", "Compiling routine : C.MAC", ""}));
}

TEST_F(DocumentCommandsTest, UpdateCheckReportsAChangeOnce) {
  TFakeDocument* D = Opened("ABC", "INT", {"ABC ; v1"});
  Commands.UpdateCheck();
  EXPECT_TRUE(Prompter.Asked.empty());
  Server.PutRoutine("USER", "ABC.INT", {"ABC ; v2"});
  Prompter.Answers = {TMsgResult::No};
  Commands.UpdateCheck();
  Commands.UpdateCheck();
  ASSERT_EQ(Prompter.Asked.size(), 1u);
  EXPECT_EQ(Prompter.Asked[0].Text, "Routine ABC.INT has been changed.\nReload from database?");
  EXPECT_EQ(D->Text, Lines{"ABC ; v1"});
  Server.PutRoutine("USER", "ABC.INT", {"ABC ; v3"});
  Prompter.Answers = {TMsgResult::Yes};
  Commands.UpdateCheck();
  EXPECT_EQ(Prompter.Asked.size(), 2u);
  EXPECT_EQ(D->Text, Lines{"ABC ; v3"});
  EXPECT_FALSE(D->IsModified);
  EXPECT_EQ(D->RoutineDate, Server.DateOf("USER", "ABC.INT"));
}

TEST_F(DocumentCommandsTest, UpdateCheckCancelStopsCheckingTheRest) {
  TFakeDocument* A = Opened("A", "INT", {"A ;"});
  TFakeDocument* B = Opened("B", "INT", {"B ;"});
  Server.PutRoutine("USER", "A.INT", {"A ; 2"});
  Server.PutRoutine("USER", "B.INT", {"B ; 2"});
  Prompter.Answers = {TMsgResult::Cancel};
  Commands.UpdateCheck();
  EXPECT_EQ(Prompter.Asked.size(), 1u);
  EXPECT_EQ(A->RoutineDate, Server.DateOf("USER", "A.INT"));
  EXPECT_NE(B->RoutineDate, Server.DateOf("USER", "B.INT"));
}

TEST_F(DocumentCommandsTest, UpdateCheckIgnoresAVanishedRoutineAndAnInactiveConnection) {
  Opened("A", "INT", {"A ;"});
  Server.Intercept = [](int, const fake::TFakeRequest& R) -> std::optional<fake::TFakeReply> {
    if (R.Kind == 'r' && R.First.rfind("$$DATE", 0) == 0) return fake::TFakeReply{{"0"}, {}, "<OK>", false};
    return std::nullopt;
  };
  Commands.UpdateCheck();
  EXPECT_TRUE(Prompter.Asked.empty());
  Connection.SetActive(false);
  Commands.UpdateCheck();  // no exception, nothing asked
  EXPECT_TRUE(Prompter.Asked.empty());
}

TEST_F(DocumentCommandsTest, ReloadReplacesTheTextButALostServerKeepsIt) {
  TFakeDocument* D = Opened("ABC", "INT", {"ABC ; v1"});
  D->Text = {"ABC ; typed"};
  D->IsModified = true;
  Server.PutRoutine("USER", "ABC.INT", {"ABC ; v2"});
  // The typed text is at stake: asked first, and No keeps it.
  Prompter.Answers = {TMsgResult::No, TMsgResult::Yes};
  Commands.Reload();
  EXPECT_EQ(D->Text, Lines{"ABC ; typed"});
  EXPECT_TRUE(D->IsModified);
  Commands.Reload();
  ASSERT_EQ(Prompter.Asked.size(), 2u);
  EXPECT_EQ(Prompter.Asked[1].Text, "Routine ABC.INT has been changed.\nReload from database?");
  EXPECT_EQ(Prompter.Asked[1].CheckText, "Don't ask again");
  EXPECT_EQ(D->Text, Lines{"ABC ; v2"});
  EXPECT_FALSE(D->IsModified);
  EXPECT_TRUE(Commands.AskBeforeReload);  // the box was left alone
  // Not modified: nothing to lose, nothing asked.
  Commands.Reload();
  EXPECT_EQ(Prompter.Asked.size(), 2u);
  D->Text = {"ABC ; typed again"};
  D->IsModified = true;
  Connection.SetActive(false);
  Prompter.Answers = {TMsgResult::Yes};
  EXPECT_THROW(Commands.Reload(), std::exception);
  EXPECT_EQ(D->Text, Lines{"ABC ; typed again"});
  EXPECT_TRUE(D->IsModified);
}

TEST_F(DocumentCommandsTest, OtherSourceSwitchesBetweenMacAndInt) {
  Server.PutRoutine("USER", "P.INT", {"P ; int"});
  TFakeDocument* Mac = Opened("P", "MAC", {"P ; mac"});
  Commands.OtherSource();
  ASSERT_EQ(Host.Windows.size(), 2u);
  EXPECT_EQ(Host.Doc(1)->RoutineType, "INT");
  Host.Active = Mac;
  Commands.OtherSource();  // already open: no third window
  EXPECT_EQ(Host.Windows.size(), 2u);
  Opened("Q", "INC", {"#define Q"});
  Commands.OtherSource();
  EXPECT_EQ(Host.Windows.size(), 3u);
}

}  // namespace
}  // namespace orvane::routine_editor
