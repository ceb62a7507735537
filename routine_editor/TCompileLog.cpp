#include "routine_editor/TCompileLog.h"

#include "routines/RoutineText.h"

namespace orvane::routine_editor {

std::size_t TCompileLog::Append(const std::string& Text) {
  FLastDropped = 0;
  if (Text.empty()) return FEntries.size();
  // Only the old text's last line can change: it may be unfinished, or end in a CR that the
  // new text's LF completes. The work is in proportion to the new text, however long the
  // lines grow.
  std::size_t Kept = FEntries.size();
  std::size_t Rest = 0;
  const bool PendingCR = !FText.empty() && FText.back() == '\r';
  const bool Unfinished = !FText.empty() && FText.back() != '\n' && FText.back() != '\r';
  if (PendingCR && Text.front() == '\n') {
    Rest = 1;  // the LF of a CR LF split between two pieces
  } else if (Unfinished) {
    Kept = FEntries.size() - 1;
    const std::size_t Break = Text.find_first_of("\r\n");
    FEntries.back().append(Text, 0, Break == std::string::npos ? Text.size() : Break);
    if (Break == std::string::npos) {
      Rest = Text.size();
    } else {
      Rest = Break + 1;
      if (Text[Break] == '\r' && Rest < Text.size() && Text[Rest] == '\n') ++Rest;
    }
  }
  for (std::string& Entry : routines::SplitTextLines(std::string_view(Text).substr(Rest)))
    FEntries.push_back(std::move(Entry));
  FText += Text;
  if (FEntries.size() > MaxEntries) {
    FEntries.erase(FEntries.begin(), FEntries.begin() + DroppedEntries);
    FLastDropped = DroppedEntries;
    const bool Open = FText.back() != '\n' && FText.back() != '\r';
    std::string Remaining;
    for (std::size_t I = 0; I < FEntries.size(); ++I) {
      Remaining += FEntries[I];
      if (I + 1 < FEntries.size() || !Open) Remaining += '\n';
    }
    FText = std::move(Remaining);
    return 0;
  }
  return Kept;
}

void TCompileLog::Clear() {
  FText.clear();
  FEntries.clear();
  FLastDropped = 0;
}

}  // namespace orvane::routine_editor
