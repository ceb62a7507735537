#pragma once
// How one find or replace runs over a routine's text, and what the user answers for each match
// while replacing.
namespace orvane::routine_editor {

struct TSearchOptions {
  bool Backwards = false;
  bool CaseSensitive = false;
  bool WholeWords = false;
  bool RegularExpression = false;
  bool SelectionOnly = false;  // search inside the selection
  bool EntireScope = true;     // from the start (or end, backwards) instead of from the caret
  bool Replace = false;        // replace every match, asking for each through OnReplaceText
};

enum class TReplaceAction { Replace, Skip, ReplaceAll, Cancel };

}  // namespace orvane::routine_editor
