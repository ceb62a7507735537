#include "routine_editor/TCompileLog.h"

#include "routines/RoutineText.h"

namespace orvane::routine_editor {

std::size_t TCompileLog::Append(const std::string& Text) {
  FLastDropped = 0;
  if (Text.empty()) return FEntries.size();
  // Only the last line of the old text can change: it may be unfinished, or end in a CR that
  // the new text's LF completes. Everything before it stays as it is.
  std::size_t TailStart = FText.size();
  std::size_t Kept = FEntries.size();
  if (!FText.empty() && FText.back() != '\n') {
    std::size_t End = FText.size();
    if (FText.back() == '\r') --End;
    const std::size_t Break = FText.find_last_of("\r\n", End == 0 ? std::string::npos : End - 1);
    TailStart = (Break == std::string::npos || End == 0) ? 0 : Break + 1;
    if (End == 0) TailStart = 0;
    if (Kept > 0) --Kept;
  }
  FText += Text;
  FEntries.resize(Kept);
  for (std::string& Entry : routines::SplitTextLines(std::string_view(FText).substr(TailStart)))
    FEntries.push_back(std::move(Entry));
  if (FEntries.size() > MaxEntries) {
    FEntries.erase(FEntries.begin(), FEntries.begin() + DroppedEntries);
    FLastDropped = DroppedEntries;
    const bool Unfinished = !FText.empty() && FText.back() != '\n' && FText.back() != '\r';
    std::string Rest;
    for (std::size_t I = 0; I < FEntries.size(); ++I) {
      Rest += FEntries[I];
      if (I + 1 < FEntries.size() || !Unfinished) Rest += '\n';
    }
    FText = std::move(Rest);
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
