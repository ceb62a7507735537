#pragma once
// The find and replace state of the main window, shared by Search, Replace, Search Again and
// Search in Files. Texts are bytes, as the routine's text is.
#include <string>

namespace orvane::routine_editor {

struct TSearchState {
  bool FromCursor = false;       // the dialogs' "from cursor" setting
  bool NextFromCursor = false;   // what the next search uses
  bool CaseSensitive = false;
  std::string RoutineType = "MAC";  // Search in Files
  bool InSelectionOnly = false;
  std::string LastSearchText;
  std::string LastReplaceText;
  bool WholeWords = false;
  bool RegularExpression = false;
  bool Backwards = false;
};

}  // namespace orvane::routine_editor
