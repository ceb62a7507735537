// Search in Files against a real `zelvar serve`: the pane lines of the walk for the edge cases,
// the same lines as the one-request-at-a-time walk (a $ORDER per name, LoadRoutine per
// routine), stopping, and a connection lost in the middle.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <memory>
#include <string>
#include <vector>

#include "connection/MatchString.h"
#include "connection/ScriptedPrompter.h"
#include "connection/SignOn.h"
#include "connection/TZelvarConnect.h"
#include "routines/RoutineIdentity.h"
#include "routines/SearchEngines.h"
#include "routines/TRoutineSearch.h"
#include "routines/TRoutineStore.h"
#include "testing/ServerSession.h"
#include "testing/TZelvarProcess.h"
#include "testing/TZelvarSuite.h"

namespace orvane::routines::tests {
namespace {

using connection::TScriptedPrompter;
using connection::TZelvarConnect;
using Lines = std::vector<std::string>;

struct TListPane : TSearchPane {
  Lines Entries;
  int Selected = -1;
  bool HasEntries() const override { return !Entries.empty(); }
  void AddEntry(const std::string& Entry, bool Select) override {
    Entries.push_back(Entry);
    if (Select) Selected = static_cast<int>(Entries.size()) - 1;
  }
  void SelectLast() override { Selected = static_cast<int>(Entries.size()) - 1; }
};

const std::string HighLine = " ; caf\xE9 \x01\tzz \xFF\x80 end";

struct TStored {
  const char* Name;
  const char* Type;
  Lines Text;
};

// Names around the masks' edges: ZS? lies between ZR1 and ZT1; 12 and 7 are numbers to the
// server and sort before every other name.
const std::vector<TStored>& Stored() {
  static const std::vector<TStored> Routines = {
      {"ZSA", "INT", {"ZSA ; search test", " s zz=1,zz=2 w zz", " ; x here", " s y=x+1", " q"}},
      {"ZSB", "INT", {"ZSB", " s ZZ=1 ; upper", " q"}},
      {"ZR1", "INT", {"ZR1", " s zz=0"}},
      {"ZT1", "INT", {"ZT1", " s zz=0"}},
      {"ABC", "INT", {"ABC ; abc", " s zz=3", " s ABCD=zz"}},
      {"ZSHIGH", "INT", {"ZSHIGH", HighLine}},
      {"12", "INT", {"12 ; a number", " s zz=12"}},
      {"7", "INT", {"7", " s zz=7"}},
      {"ZSA", "MAC", {"ZSA ; the macro source", " s zz=9 ; mac", "", " q"}},
      {"ZSM", "MAC", {"ZSM", " s x=$$$zz"}},
      {"ABC", "MAC", {"ABC", " ; zz in the macro ABC"}},
      {"ZSI", "INC", {" #define zz 1", " #define yy 2"}},
  };
  return Routines;
}

class RoutineSearchRealServer : public orvane::testing::TZelvarSuite<RoutineSearchRealServer> {
 protected:
  static void SetUpTestSuite() {
    TZelvarSuite::SetUpTestSuite();
    if (Zelvar->Port() == 0) return;
    TZelvarConnect C;
    if (!Connect(C)) return;
    TScriptedPrompter P;
    TRoutineStore Store(C, P);
    std::string Date;
    for (const TStored& R : Stored()) Saved &= Store.SaveRoutine(R.Name, R.Type, "USER", Date, R.Text);
  }
  static bool Connect(TZelvarConnect& C) { return testing::OpenSession(C, *Zelvar); }

  void SetUpSession() override {
    ASSERT_TRUE(Saved);
    ASSERT_TRUE(Connect(Connection));
  }

  static TSearchRequest Request(const std::string& Text, const std::string& Mask, const std::string& TypeText,
                                bool Case = false, bool Word = false, bool Regex = false) {
    TSearchRequest R;
    R.Text = Text;
    R.Mask = Mask;
    R.Types = SearchTypesOf(TypeText);
    R.CaseSensitive = Case;
    R.WholeWords = Word;
    R.RegularExpression = Regex;
    return R;
  }

  Lines Search(const TSearchRequest& R, std::size_t PageSize = 1000, std::size_t Window = 16) {
    TRoutineSearch Walk(Connection);
    Walk.PageSize = PageSize;
    Walk.PipelineWindow = Window;
    TListPane Pane;
    SearchInRoutines(Walk, R, Pane);
    EXPECT_EQ(Pane.Selected, static_cast<int>(Pane.Entries.size()) - 1);
    return Pane.Entries;
  }

  // The walk without any batching: a $ORDER per name, LoadRoutine per routine, the engine
  // given each line.
  Lines ReferenceSearch(const TSearchRequest& R) {
    TScriptedPrompter P;
    TRoutineStore Store(Connection, P);
    auto Engine = CreateSearchEngine(R.RegularExpression, {R.CaseSensitive, R.WholeWords});
    Engine->SetPattern(R.Text);
    Lines Pane = {SearchHeaderLine(R.Text, R.Mask, R.Types)};
    long long Matching = 0, Routines = 0;
    auto One = [&](const std::string& Name, const std::string& Type) {
      std::string Date;
      Lines Text;
      Store.LoadRoutine(Name, Type, Connection.NameSpace(), Date, Text);
      long long Here = 0;
      for (std::size_t I = 0; I < Text.size(); ++I)
        if (Engine->FindAll(Text[I]) > 0) {
          Pane.push_back(SearchHitLine(Name, Type, static_cast<long long>(I + 1), Text[I]));
          ++Here;
        }
      Matching += Here;
      if (Here) ++Routines;
    };
    for (const std::string& Type : R.Types) {
      if (R.Mask.find_first_of("*?") == std::string::npos) {
        One(R.Mask, Type);
        continue;
      }
      std::string N;
      for (;;) {
        N = Connection.Read(FormatTemplate("$o(^%s(\"%s\"))", {RoutineGlobal(Type), MQuoted(N)}));
        if (N.empty()) break;
        if (connection::MatchString(N, R.Mask, true, '?', '*')) One(N, Type);
      }
    }
    Pane.push_back(SearchTotalsLine(Matching, Routines));
    return Pane;
  }

  static bool Saved;
  TZelvarConnect Connection;
};

bool RoutineSearchRealServer::Saved = true;

struct TPaneCase {
  const char* Name;
  TSearchRequest Request;
  Lines Expected;
};

TEST_F(RoutineSearchRealServer, EdgeCasesGiveThePaneLines) {
  const TPaneCase Cases[] = {
      {"MacThenIncInTheirOrder",
       Request("zz", "Z*", "MAC & INC"),
       {"Searching for zz in Z*.MAC .INC ", "File ZSA.MAC, line 2:  s zz=9 ; mac", "File ZSM.MAC, line 2:  s x=$$$zz",
        "File ZSI.INC, line 1:  #define zz 1", "Found 3 occurrence/s in 3 routine/s."}},
      {"ThreeMatchesOnALineAreOneEntry",
       Request("zz", "ZSA", "INT", true),
       {"Searching for zz in ZSA.INT ", "File ZSA.INT, line 2:  s zz=1,zz=2 w zz", "Found 1 occurrence/s in 1 routine/s."}},
      {"LeadingBlankIsSearched",
       Request(" x", "ZSA", "INT"),
       {"Searching for  x in ZSA.INT ", "File ZSA.INT, line 3:  ; x here", "Found 1 occurrence/s in 1 routine/s."}},
      {"NoWildcardSearchesOnlyThatRoutine",
       Request("zz", "ABC", "ALL Types"),
       {"Searching for zz in ABC.INT .MAC .INC ", "File ABC.INT, line 2:  s zz=3", "File ABC.INT, line 3:  s ABCD=zz",
        "File ABC.MAC, line 2:  ; zz in the macro ABC", "Found 3 occurrence/s in 2 routine/s."}},
      {"StoredTypeMatchingNoItem", Request("zz", "Z*", "MAC&INC"), {"Searching for zz in Z*", "Not found."}},
      {"MissingRoutineIsNotFound", Request("zz", "NOSUCH", "INT"), {"Searching for zz in NOSUCH.INT ", "Not found."}},
      {"InvalidNameIsNotFound", Request("zz", "A.B", "INT"), {"Searching for zz in A.B.INT ", "Not found."}},
      {"OneCharacterWildcardInItsRange",
       Request("zz", "ZS?", "INT"),
       {"Searching for zz in ZS?.INT ", "File ZSA.INT, line 2:  s zz=1,zz=2 w zz", "File ZSB.INT, line 2:  s ZZ=1 ; upper",
        "Found 2 occurrence/s in 2 routine/s."}},
      {"MatchCase",
       Request("ZZ", "ZS*", "INT", true),
       {"Searching for ZZ in ZS*.INT ", "File ZSB.INT, line 2:  s ZZ=1 ; upper", "Found 1 occurrence/s in 1 routine/s."}},
      {"WholeWords",
       Request("ABC", "ABC", "INT", false, true),
       {"Searching for ABC in ABC.INT ", "File ABC.INT, line 1: ABC ; abc", "Found 1 occurrence/s in 1 routine/s."}},
      {"NumbersFirstThenNames",
       Request("zz=", "*", "INT", true, false, true),
       {"Searching for zz= in *.INT ", "File 7.INT, line 2:  s zz=7", "File 12.INT, line 2:  s zz=12",
        "File ABC.INT, line 2:  s zz=3", "File ZR1.INT, line 2:  s zz=0", "File ZSA.INT, line 2:  s zz=1,zz=2 w zz",
        "File ZT1.INT, line 2:  s zz=0", "Found 6 occurrence/s in 6 routine/s."}},
      {"DigitPrefix",
       Request("zz", "1*", "INT"),
       {"Searching for zz in 1*.INT ", "File 12.INT, line 2:  s zz=12", "Found 1 occurrence/s in 1 routine/s."}},
      {"BytesAbove127AndControlCharacters",
       Request("\xC9 \x01\tZZ", "*", "INT"),
       {"Searching for \xC9 \x01\tZZ in *.INT ", "File ZSHIGH.INT, line 2: " + HighLine,
        "Found 1 occurrence/s in 1 routine/s."}},
      {"InvalidRegularExpression",
       Request("(zz", "Z*", "INT", false, false, true),
       {"Searching for (zz in Z*.INT ",
        "Search error: invalid regular expression \"(zz\": missing closing parenthesis at offset 3"}},
  };
  for (const TPaneCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    EXPECT_EQ(Search(C.Request), C.Expected);
    // Pages of two names cross every boundary of the name walk; one read at a time and
    // three in flight give the same lines.
    EXPECT_EQ(Search(C.Request, 2, 1), C.Expected);
    EXPECT_EQ(Search(C.Request, 1000, 3), C.Expected);
  }
}

TEST_F(RoutineSearchRealServer, SameLinesAsTheOneRequestAtATimeWalk) {
  const TSearchRequest Requests[] = {
      Request("zz", "*", "ALL Types"),      Request("zz", "Z*", "MAC & INC"),   Request("s", "*", "ALL Types", true),
      Request("^ ", "*", "ALL Types", false, false, true), Request("zz", "?S*", "INT"), Request("x", "ZSA", "ALL Types"),
      Request("q", "ZS*", "ALL Types", false, true),
  };
  for (const TSearchRequest& R : Requests) {
    SCOPED_TRACE(R.Text + " in " + R.Mask);
    const Lines Expected = ReferenceSearch(R);
    EXPECT_EQ(Search(R), Expected);
    EXPECT_EQ(Search(R, 3, 2), Expected);
  }
}

TEST_F(RoutineSearchRealServer, ASecondSearchIsParted) {
  TRoutineSearch Walk(Connection);
  TListPane Pane;
  SearchInRoutines(Walk, Request("zz", "ZSB", "INT"), Pane);
  SearchInRoutines(Walk, Request("yy", "ZSI", "INC"), Pane);
  EXPECT_EQ(Pane.Entries, (Lines{"Searching for zz in ZSB.INT ", "File ZSB.INT, line 2:  s ZZ=1 ; upper",
                                  "Found 1 occurrence/s in 1 routine/s.", "", "Searching for yy in ZSI.INC ",
                                  "File ZSI.INC, line 2:  #define yy 2", "Found 1 occurrence/s in 1 routine/s."}));
}

TEST_F(RoutineSearchRealServer, StopKeepsTheEntriesAndSaysSo) {
  TRoutineSearch Walk(Connection);
  std::vector<std::string> Seen;
  Walk.OnProgress = [&](const TSearchProgress& P) { Seen.push_back(P.Name + "." + P.Type); };
  // Stop as soon as one routine has been read.
  Walk.StopRequested = [&] { return !Seen.empty(); };
  TListPane Pane;
  SearchInRoutines(Walk, Request("zz", "Z*", "MAC & INC"), Pane);
  EXPECT_EQ(Pane.Entries, (Lines{"Searching for zz in Z*.MAC .INC ", "File ZSA.MAC, line 2:  s zz=9 ; mac",
                                  "Search stopped. Found 1 occurrence/s in 1 routine/s."}));
  EXPECT_EQ(Seen, Lines{"ZSA.MAC"});
  EXPECT_TRUE(Walk.Stopped());
  // The connection is in step: the next command gets its own reply.
  EXPECT_EQ(Connection.Read("1+1"), "2");
}

TEST_F(RoutineSearchRealServer, ALostConnectionEndsWithTheErrorAndKeepsTheEntries) {
  TRoutineSearch Walk(Connection);
  // Two reads in flight: ZR1 and ZSA go out, ZR1's reply is matched, and the connection goes
  // away as ZSB is about to be asked for.
  Walk.PipelineWindow = 2;
  Walk.OnProgress = [&](const TSearchProgress& P) {
    if (P.Name == "ZSB") ::shutdown(Connection.Socket().Handle(), SHUT_RDWR);
  };
  TListPane Pane;
  SearchInRoutines(Walk, Request("zz", "Z*", "INT"), Pane);
  ASSERT_EQ(Pane.Entries.size(), 3u) << Pane.Entries.back();
  EXPECT_EQ(Pane.Entries[1], "File ZR1.INT, line 2:  s zz=0");
  EXPECT_EQ(Pane.Entries.back().rfind("Search error: ", 0), 0u) << Pane.Entries.back();
  EXPECT_FALSE(Connection.Active());
  // Reconnected, the same component searches again.
  ASSERT_TRUE(Connect(Connection));
  EXPECT_EQ(Search(Request("zz", "ZSB", "INT")).back(), "Found 1 occurrence/s in 1 routine/s.");
}

}  // namespace
}  // namespace orvane::routines::tests
