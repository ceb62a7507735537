#include "routine_editor/TFindCommands.h"

#include <algorithm>
#include <exception>

#include "connection/Prompter.h"

namespace orvane::routine_editor {

using connection::TMsgButtons;
using connection::TMsgIcon;
using connection::TMsgResult;

namespace {
constexpr std::size_t DialogHistoryLength = 31;

bool IsBlank(unsigned char C) { return (C >= 0x09 && C <= 0x0D) || C == 0x20 || C == 0x85 || C == 0xA0; }

// The options the Find and Replace dialogs show and the search state keeps.
template <class TFrom, class TTo>
void CopyOptions(const TFrom& From, TTo& To) {
  To.Backwards = From.Backwards;
  To.CaseSensitive = From.CaseSensitive;
  To.WholeWords = From.WholeWords;
  To.FromCursor = From.FromCursor;
  To.InSelectionOnly = From.InSelectionOnly;
  To.RegularExpression = From.RegularExpression;
}
}  // namespace

TFindCommands::TFindCommands(TSearchState& State, TFindHost& Host, connection::TPrompter& Prompter)
    : FState(State), FHost(Host), FPrompter(Prompter) {}

std::string TFindCommands::NotFoundText(const std::string& Text) { return "Search text \"" + Text + "\" not found."; }

std::vector<std::string> TFindCommands::RememberText(const std::vector<std::string>& History, const std::string& Text) {
  std::vector<std::string> Result{Text};
  const std::size_t Shown = std::min(History.size(), DialogHistoryLength);
  for (std::size_t I = 0; I < Shown && Result.size() < HistoryLength; ++I)
    if (History[I] != Text) Result.push_back(History[I]);
  return Result;
}

std::string TFindCommands::Trimmed(const std::string& Text) {
  std::size_t Start = 0, End = Text.size();
  while (Start < End && IsBlank(static_cast<unsigned char>(Text[Start]))) ++Start;
  while (End > Start && IsBlank(static_cast<unsigned char>(Text[End - 1]))) --End;
  return Text.substr(Start, End - Start);
}

void TFindCommands::Find(bool Replace) {
  if (!FHost.HasActiveEditor()) return;
  TFindDialogFields Fields;
  Fields.SearchHistory = FHost.ReadHistory(SearchHistoryName);
  if (Replace) Fields.ReplaceHistory = FHost.ReadHistory(ReplaceHistoryName);
  const std::string Selected = FHost.SelectedText();
  if (Selected.find('\n') == std::string::npos) Fields.SearchText = Selected;
  CopyOptions(FState, Fields);
  if (!FHost.RunFindDialog(Replace, Fields)) return;

  const std::string SearchText = Trimmed(Fields.SearchText);
  FState.LastSearchText = SearchText;
  FHost.WriteHistory(SearchHistoryName, RememberText(Fields.SearchHistory, SearchText));
  if (Replace) {
    FState.LastReplaceText = Fields.ReplaceText;
    FHost.WriteHistory(ReplaceHistoryName, RememberText(Fields.ReplaceHistory, Fields.ReplaceText));
  }
  CopyOptions(Fields, FState);
  FState.NextFromCursor = FState.FromCursor;
  FHost.StoreSearchOptions(FState);
  if (SearchText.empty()) {
    FPrompter.Message(BlankText, FHost.Caption(), TMsgIcon::Information, TMsgButtons::Ok);
    return;
  }
  Search(Replace, FState.Backwards);
  FState.NextFromCursor = true;
}

void TFindCommands::SearchAgain() {
  if (FState.LastSearchText.empty()) {
    Find(false);
    return;
  }
  Search(false, FState.Backwards);
  FState.NextFromCursor = true;
}

void TFindCommands::Search(bool Replace, bool Backwards) {
  if (!FHost.HasActiveEditor()) return;
  const std::string Text = FState.LastSearchText;
  TSearchOptions Options;
  Options.Replace = Replace;
  Options.Backwards = Backwards;
  Options.CaseSensitive = FState.CaseSensitive;
  Options.EntireScope = !FState.NextFromCursor;
  Options.WholeWords = FState.WholeWords;
  Options.RegularExpression = FState.RegularExpression;
  if (FState.InSelectionOnly) {
    // A selection that is the search text itself is the last match, not a scope to search in.
    const std::string Selected = FHost.SelectedText();
    if (!Selected.empty() && Selected != Text) {
      Options.SelectionOnly = true;
    } else {
      if (FPrompter.Message(NoSelectionText, FHost.Caption(), TMsgIcon::Warning, TMsgButtons::YesNo) != TMsgResult::Yes)
        return;
      FState.InSelectionOnly = false;
    }
  }
  int Found = 0;
  try {
    Found = FHost.SearchReplace(Text, FState.LastReplaceText, Options);
  } catch (const std::exception& Error) {
    FPrompter.ShowException(Error.what());
  }
  if (Found == 0) {
    FPrompter.Message(NotFoundText(Text), FHost.Caption(), TMsgIcon::Information, TMsgButtons::Ok);
    FHost.CollapseSelection(Backwards);
  }
}

}  // namespace orvane::routine_editor
