#include "mvalues/TMPiece.h"

namespace orvane::mvalues {

TMPiece::TMPiece(std::string_view Text, char Delimiter) : FDelimiter(Delimiter), FText(Text) {
  if (Text.empty()) return;
  std::size_t Start = 0;
  for (;;) {
    const std::size_t End = Text.find(Delimiter, Start);
    if (End == std::string_view::npos) {
      FPieces.emplace_back(Text.substr(Start));
      break;
    }
    FPieces.emplace_back(Text.substr(Start, End - Start));
    Start = End + 1;
  }
}

std::string TMPiece::GetPiece(int Index) const {
  if (Index < 0 || Index >= PieceCount()) return {};
  return FPieces[static_cast<std::size_t>(Index)];
}

void TMPiece::SetPiece(int Index, std::string_view Text) {
  if (Index < 0) return;
  if (Index < PieceCount()) {
    FPieces[static_cast<std::size_t>(Index)] = std::string(Text);
    return;
  }
  FPieces.resize(static_cast<std::size_t>(Index));
  FPieces.emplace_back(Text);
}

}  // namespace orvane::mvalues
