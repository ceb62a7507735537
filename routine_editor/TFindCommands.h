#pragma once
// Search, Replace and Search Again in the active routine: the dialog's answers become the
// search state and the text histories, a blank search text and a missing selection are told or
// asked through the prompter, and a search that finds nothing says so and leaves the caret at
// the end it searched towards. No widgets: the window supplies the editor and the dialog
// through TFindHost.
#include <string>
#include <vector>

#include "routine_editor/TSearchOptions.h"
#include "routine_editor/TSearchState.h"

namespace orvane::connection {
class TPrompter;
}

namespace orvane::routine_editor {

// What the find dialog ("Search Text" or "Replace text") shows, and what the user chose in it.
struct TFindDialogFields {
  // Preset: the selection when it is part of one line; empty leaves the newest history entry.
  std::string SearchText;
  std::string ReplaceText;
  std::vector<std::string> SearchHistory;   // newest first
  std::vector<std::string> ReplaceHistory;  // Replace only
  bool Backwards = false;
  bool CaseSensitive = false;
  bool WholeWords = false;
  bool FromCursor = false;
  bool InSelectionOnly = false;
  bool RegularExpression = false;
};

class TFindHost {
 public:
  virtual ~TFindHost() = default;
  // False when no routine window is active: the commands do nothing then.
  virtual bool HasActiveEditor() = 0;
  // The active editor's selection (empty when nothing is selected).
  virtual std::string SelectedText() = 0;
  // Shows the dialog preset with Fields; false when cancelled, else Fields holds the answers.
  virtual bool RunFindDialog(bool Replace, TFindDialogFields& Fields) = 0;
  // Finds (and replaces, asking for each match) in the active editor; the number of matches.
  virtual int SearchReplace(const std::string& Text, const std::string& Replacement, const TSearchOptions& Options) = 0;
  // Puts the caret at the start (ToStart) or the end of the selection, if there is one.
  virtual void CollapseSelection(bool ToStart) = 0;
  // The stored text histories ("SearchTextHistory", "ReplaceTextHistory"), newest first.
  virtual std::vector<std::string> ReadHistory(const std::string& Name) = 0;
  virtual void WriteHistory(const std::string& Name, const std::vector<std::string>& History) = 0;
  // Stores the options the next session starts with.
  virtual void StoreSearchOptions(const TSearchState& State) = 0;
  // The caption of the messages.
  virtual std::string Caption() = 0;
};

class TFindCommands {
 public:
  TFindCommands(TSearchState& State, TFindHost& Host, connection::TPrompter& Prompter);

  // Search... (Replace false) and Replace...: asks with the dialog, then searches.
  void Find(bool Replace);
  // Search Again: the last search text from where the last match ended; the dialog when there
  // is no search text yet.
  void SearchAgain();

  static constexpr const char* SearchHistoryName = "SearchTextHistory";
  static constexpr const char* ReplaceHistoryName = "ReplaceTextHistory";
  // A history keeps this many entries.
  static constexpr std::size_t HistoryLength = 10;
  static constexpr const char* BlankText = "The search string cannot be blank.";
  static constexpr const char* NoSelectionText = "There is no selection available, search whole text?";
  static std::string NotFoundText(const std::string& Text);
  // Text first, without its older copies; the dialog's list held at most 31 entries.
  static std::vector<std::string> RememberText(const std::vector<std::string>& History, const std::string& Text);
  // Without the white space at either end: what the dialog shows as white space in a Latin-1
  // text (tab to carriage return, space, NEL and no-break space).
  static std::string Trimmed(const std::string& Text);

 private:
  void Search(bool Replace, bool Backwards);

  TSearchState& FState;
  TFindHost& FHost;
  connection::TPrompter& FPrompter;
};

}  // namespace orvane::routine_editor
