/*
 * Tests for TFindCommands: it is driven through a fake window, and the test checks what reaches
 * the find dialog, the search call, the prompter and the stored histories and options.
 * TFakeFindHost records every dialog shown and every search made, and it answers from queues the
 * test fills beforehand. TFindSetup builds a search state, a host and a scripted prompter, and
 * then the commands over all three. Tests that loop over cases build a TFindSetup of their own for
 * each case, so that no queue or state leaks from one case into the next. RememberText and Trimmed
 * are tested as plain static functions.
 */
#include "routine_editor/TFindCommands.h"

#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "connection/ScriptedPrompter.h"

namespace orvane::routine_editor {
namespace {

using connection::TMsgButtons;
using connection::TMsgIcon;
using connection::TMsgResult;
using connection::TScriptedPrompter;
using Lines = std::vector<std::string>;

// One recorded SearchReplace call, so tests can compare the text, the replacement and the options
// the commands passed.
struct TSearchCall {
  std::string Text;
  std::string Replacement;
  TSearchOptions Options;
};

// A window with one editor: the selection, the dialog answers and the stored settings are
// plain values; each search is recorded and finds what the test says.
struct TFakeFindHost : TFindHost {
  // When false, HasActiveEditor reports no editor, and the commands must then do nothing.
  bool Active = true;
  std::string Selection;
  // Each dialog: the fields as shown go to Shown, the answer (none = Cancel) edits them.
  std::deque<std::optional<std::function<void(TFindDialogFields&)>>> DialogAnswers;
  // Each entry pairs the Replace flag with a copy of the fields as they stood before the answer
  // edited them, so tests see what the commands put into the dialog.
  std::vector<std::pair<bool, TFindDialogFields>> Shown;
  std::deque<int> Matches;  // what each search finds; nothing when empty
  // When set, SearchReplace records the call and then throws, so the path for a failed editor can
  // be tested.
  bool SearchThrows = false;
  std::vector<TSearchCall> Searches;
  // ToStart of each collapse is recorded, so a test can check which end the caret went to.
  std::vector<bool> Collapsed;  // ToStart of each collapse
  // History lists by name; a name never written reads as an empty list, because operator[] inserts
  // one.
  std::map<std::string, Lines> Stored;
  std::optional<TSearchState> StoredOptions;

  bool HasActiveEditor() override { return Active; }
  std::string SelectedText() override { return Selection; }
  // An empty queue or a nullopt entry counts as Cancel and returns false. A nullopt entry is
  // popped, so the next dialog takes the next answer.
  bool RunFindDialog(bool Replace, TFindDialogFields& Fields) override {
    Shown.emplace_back(Replace, Fields);
    if (DialogAnswers.empty() || !DialogAnswers.front()) {
      if (!DialogAnswers.empty()) DialogAnswers.pop_front();
      return false;
    }
    (*DialogAnswers.front())(Fields);
    DialogAnswers.pop_front();
    return true;
  }
  // The call is recorded before any throw, so a failed search still shows up in Searches. With
  // Matches {2, 0}, the first search finds 2 and every later search finds 0.
  int SearchReplace(const std::string& Text, const std::string& Replacement, const TSearchOptions& Options) override {
    Searches.push_back({Text, Replacement, Options});
    if (SearchThrows) throw std::runtime_error("the editor failed");
    if (Matches.empty()) return 0;
    const int Found = Matches.front();
    Matches.pop_front();
    return Found;
  }
  void CollapseSelection(bool ToStart) override { Collapsed.push_back(ToStart); }
  Lines ReadHistory(const std::string& Name) override { return Stored[Name]; }
  void WriteHistory(const std::string& Name, const Lines& History) override { Stored[Name] = History; }
  void StoreSearchOptions(const TSearchState& State) override { StoredOptions = State; }
  std::string Caption() override { return "Orvane Routine Editor @ host : USER"; }
};

// Builds a dialog answer that sets only the search and replace texts, leaving every option as the
// commands showed it.
std::function<void(TFindDialogFields&)> Type(const std::string& Search, const std::string& Replace = {}) {
  return [=](TFindDialogFields& F) {
    F.SearchText = Search;
    F.ReplaceText = Replace;
  };
}

// The commands on a search state, window and prompter of their own.
struct TFindSetup {
  TSearchState State;
  TFakeFindHost Host;
  TScriptedPrompter Prompter;
  // Declared after the members it refers to, so State, Host and Prompter are built before the
  // commands take them.
  TFindCommands Commands{State, Host, Prompter};
};

// The fixture inherits the setup so test bodies can name State, Host, Prompter and Commands
// directly.
class FindCommandsTest : public ::testing::Test, protected TFindSetup {};

// Find and Search Again must not open a dialog, search or prompt without an editor, even when a
// last search text exists.
TEST_F(FindCommandsTest, NoActiveEditorDoesNothing) {
  Host.Active = false;
  Commands.Find(false);
  State.LastSearchText = "x";
  Commands.SearchAgain();
  EXPECT_TRUE(Host.Shown.empty());
  EXPECT_TRUE(Host.Searches.empty());
  EXPECT_TRUE(Prompter.Asked.empty());
}

// Three cancelled dialogs: a Replace dialog over a one-line selection, then a Search dialog over a
// two-line selection, then one with no selection.
TEST_F(FindCommandsTest, TheDialogShowsTheStateTheHistoriesAndAOneLineSelection) {
  State.Backwards = true;
  State.WholeWords = true;
  State.InSelectionOnly = true;
  Host.Stored["SearchTextHistory"] = {"new", "old"};
  Host.Stored["ReplaceTextHistory"] = {"with"};
  Host.Selection = "set x";
  // Each nullopt entry cancels one dialog.
  Host.DialogAnswers = {std::nullopt, std::nullopt, std::nullopt};
  Commands.Find(true);
  Host.Selection = "two\nlines";
  Commands.Find(false);
  Host.Selection.clear();
  Commands.Find(false);

  ASSERT_EQ(Host.Shown.size(), 3u);
  const auto& [Replace, Fields] = Host.Shown[0];
  EXPECT_TRUE(Replace);
  EXPECT_EQ(Fields.SearchText, "set x");
  EXPECT_EQ(Fields.SearchHistory, (Lines{"new", "old"}));
  EXPECT_EQ(Fields.ReplaceHistory, (Lines{"with"}));
  EXPECT_TRUE(Fields.Backwards);
  EXPECT_TRUE(Fields.WholeWords);
  EXPECT_TRUE(Fields.InSelectionOnly);
  // CaseSensitive was left at the state's default, so it shows as false.
  EXPECT_FALSE(Fields.CaseSensitive);
  // Search alone has no replace history; a selection over lines is no search text.
  EXPECT_FALSE(Host.Shown[1].first);
  EXPECT_TRUE(Host.Shown[1].second.ReplaceHistory.empty());
  EXPECT_EQ(Host.Shown[1].second.SearchText, "");
  EXPECT_EQ(Host.Shown[2].second.SearchText, "");
  // Cancel changes nothing and searches nothing.
  EXPECT_TRUE(Host.Searches.empty());
  EXPECT_FALSE(Host.StoredOptions);
  EXPECT_EQ(Host.Stored["SearchTextHistory"], (Lines{"new", "old"}));
}

// A Replace dialog is accepted, so the trimmed text must be searched, the state updated, the
// options stored and both histories updated.
TEST_F(FindCommandsTest, AcceptedDialogSetsStateStoresOptionsAndSearches) {
  Host.Stored["SearchTextHistory"] = {"a", "quit", "b"};
  Host.Stored["ReplaceTextHistory"] = {"q"};
  Host.Matches = {2};
  Host.DialogAnswers = {[](TFindDialogFields& F) {
    F.SearchText = " \tquit\xA0 ";  // the blanks around it are not searched for
    F.ReplaceText = " QUIT ";          // a replacement keeps them
    F.CaseSensitive = true;
    F.RegularExpression = true;
    F.Backwards = true;
    F.FromCursor = true;
  }};
  Commands.Find(true);

  ASSERT_EQ(Host.Searches.size(), 1u);
  const TSearchCall& Call = Host.Searches[0];
  EXPECT_EQ(Call.Text, "quit");
  EXPECT_EQ(Call.Replacement, " QUIT ");
  EXPECT_TRUE(Call.Options.Replace);
  EXPECT_TRUE(Call.Options.Backwards);
  EXPECT_TRUE(Call.Options.CaseSensitive);
  EXPECT_TRUE(Call.Options.RegularExpression);
  EXPECT_FALSE(Call.Options.WholeWords);
  EXPECT_FALSE(Call.Options.SelectionOnly);
  // FromCursor turns into EntireScope false.
  EXPECT_FALSE(Call.Options.EntireScope);  // from the cursor, as chosen
  EXPECT_EQ(State.LastSearchText, "quit");
  EXPECT_EQ(State.LastReplaceText, " QUIT ");
  ASSERT_TRUE(Host.StoredOptions);
  EXPECT_TRUE(Host.StoredOptions->CaseSensitive);
  EXPECT_TRUE(Host.StoredOptions->Backwards);
  // "quit" moves to the front and its older copy is dropped, giving quit, a, b.
  EXPECT_EQ(Host.Stored["SearchTextHistory"], (Lines{"quit", "a", "b"}));
  EXPECT_EQ(Host.Stored["ReplaceTextHistory"], (Lines{" QUIT ", "q"}));
  EXPECT_TRUE(Prompter.Asked.empty());
  EXPECT_TRUE(Host.Collapsed.empty());
}

// A search text of only blanks must produce an information message and no search.
TEST_F(FindCommandsTest, BlankSearchTextIsToldAndNotSearched) {
  Host.DialogAnswers = {Type("  \t ")};
  Commands.Find(false);
  EXPECT_TRUE(Host.Searches.empty());
  ASSERT_EQ(Prompter.Asked.size(), 1u);
  EXPECT_EQ(Prompter.Asked[0].Text, "The search string cannot be blank.");
  // The message caption comes from the host.
  EXPECT_EQ(Prompter.Asked[0].Caption, Host.Caption());
  EXPECT_EQ(Prompter.Asked[0].Icon, TMsgIcon::Information);
  // The options were stored all the same; Search Again has nothing to search and asks again.
  EXPECT_TRUE(Host.StoredOptions);
  Commands.SearchAgain();
  // The second dialog comes from Search Again finding no last search text.
  EXPECT_EQ(Host.Shown.size(), 2u);
}

// The first search, from the dialog, covers the entire scope; Search Again then goes on from the
// cursor with the same text.
TEST_F(FindCommandsTest, SearchAgainGoesOnFromTheLastMatch) {
  Host.Matches = {1, 1};
  Host.DialogAnswers = {Type("set")};
  Commands.Find(false);
  Commands.SearchAgain();
  ASSERT_EQ(Host.Searches.size(), 2u);
  EXPECT_TRUE(Host.Searches[0].Options.EntireScope);  // the dialog's "entire scope"
  EXPECT_FALSE(Host.Searches[1].Options.EntireScope);
  EXPECT_EQ(Host.Searches[1].Text, "set");
  EXPECT_FALSE(Host.Searches[1].Options.Replace);  // Search Again never replaces
  EXPECT_EQ(Host.Shown.size(), 1u);
}

TEST_F(FindCommandsTest, SearchAgainWithoutSearchTextShowsTheSearchDialog) {
  Host.DialogAnswers = {std::nullopt};
  Commands.SearchAgain();
  ASSERT_EQ(Host.Shown.size(), 1u);
  EXPECT_FALSE(Host.Shown[0].first);
  EXPECT_TRUE(Host.Searches.empty());
}

// Each case runs Search Again with "zz" and no matches. The caret collapses to the start when
// searching backwards and to the end otherwise. A throwing editor also gets its message passed to
// the prompter's exceptions.
TEST_F(FindCommandsTest, NothingFoundIsToldAndTheCaretGoesToTheSearchedEnd) {
  struct TCase {
    const char* Name;
    bool Backwards;
    bool Throws;
  };
  for (const TCase& Case : {TCase{"forward", false, false}, TCase{"backward", true, false},
                            TCase{"editor failed", false, true}}) {
    SCOPED_TRACE(Case.Name);
    TFindSetup Own;
    Own.State.LastSearchText = "zz";
    Own.State.Backwards = Case.Backwards;
    Own.Host.SearchThrows = Case.Throws;
    Own.Commands.SearchAgain();
    ASSERT_EQ(Own.Prompter.Asked.size(), 1u);
    EXPECT_EQ(Own.Prompter.Asked[0].Text, "Search text \"zz\" not found.");
    // Backwards true collapses to the start, false to the end.
    EXPECT_EQ(Own.Host.Collapsed, std::vector<bool>{Case.Backwards});
    EXPECT_EQ(Own.Prompter.Exceptions, Case.Throws ? Lines{"the editor failed"} : Lines{});
  }
}

// With InSelectionOnly set, a multi-line selection becomes the scope. An empty selection, or one
// equal to the last search text "set", leads to a Yes/No question about searching the whole text.
TEST_F(FindCommandsTest, SelectedTextScopeNeedsASelectionOtherThanTheMatch) {
  struct TCase {
    const char* Name;
    std::string Selection;
    std::optional<TMsgResult> Answer;  // to "search whole text?", none when not asked
    bool Searched;
    bool SelectionOnly;
  };
  // The fields are name, selection, answer, whether a search runs, and its SelectionOnly flag.
  const TCase Cases[] = {
      {"a selection is the scope", "set a=1\n set b=2", std::nullopt, true, true},
      {"no selection, search all", "", TMsgResult::Yes, true, false},
      {"no selection, do not search", "", TMsgResult::No, false, false},
      {"the last match is no scope", "set", TMsgResult::Yes, true, false},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TFindSetup Own;
    Own.State.LastSearchText = "set";
    Own.State.InSelectionOnly = true;
    Own.Host.Selection = Case.Selection;
    Own.Host.Matches = {1};
    if (Case.Answer) Own.Prompter.Answers = {*Case.Answer};
    Own.Commands.SearchAgain();
    ASSERT_EQ(Own.Prompter.Asked.size(), Case.Answer ? 1u : 0u);
    if (Case.Answer) {
      EXPECT_EQ(Own.Prompter.Asked[0].Text, "There is no selection available, search whole text?");
      EXPECT_EQ(Own.Prompter.Asked[0].Icon, TMsgIcon::Warning);
      EXPECT_EQ(Own.Prompter.Asked[0].Buttons, TMsgButtons::YesNo);
    }
    ASSERT_EQ(Own.Host.Searches.size(), Case.Searched ? 1u : 0u);
    if (Case.Searched) {
      EXPECT_EQ(Own.Host.Searches[0].Options.SelectionOnly, Case.SelectionOnly);
    }
    // Searching the whole text once turns the scope to the whole text for the next search.
    EXPECT_EQ(Own.State.InSelectionOnly, !Case.Searched || Case.SelectionOnly);
  }
}

// RememberText puts the new text first, drops every older copy of it and keeps at most ten
// entries. From t0..t39 plus "t5" it keeps t5 followed by t0 to t9 without t5.
TEST(FindCommandsRememberTest, NewestFirstWithoutCopiesAndAtMostTen) {
  Lines Long;
  for (int I = 0; I < 40; ++I) Long.push_back("t" + std::to_string(I));
  EXPECT_EQ(TFindCommands::RememberText({}, "x"), (Lines{"x"}));
  EXPECT_EQ(TFindCommands::RememberText({"a", "x", "b", "x"}, "x"), (Lines{"x", "a", "b"}));
  const Lines Kept = TFindCommands::RememberText(Long, "t5");
  EXPECT_EQ(Kept, (Lines{"t5", "t0", "t1", "t2", "t3", "t4", "t6", "t7", "t8", "t9"}));
}

// Whitespace and the bytes \xA0 and \x85 are cut from both ends, while \xE9 inside or at the ends
// is kept.
TEST(FindCommandsTrimTest, BlanksOfLatin1TextGoAtBothEnds) {
  EXPECT_EQ(TFindCommands::Trimmed(""), "");
  EXPECT_EQ(TFindCommands::Trimmed(" \t\r\n\v\f"), "");
  EXPECT_EQ(TFindCommands::Trimmed("\xA0 a b\x85"), "a b");
  EXPECT_EQ(TFindCommands::Trimmed("\xE9t\xE9"), "\xE9t\xE9");
}

}  // namespace
}  // namespace orvane::routine_editor
