#pragma once
// A text split at a one-character delimiter in the manner of $PIECE, pieces addressed from 0.
// An empty text has no pieces; otherwise k delimiters give k + 1 pieces, empty ones included.
#include <string>
#include <string_view>
#include <vector>

namespace orvane::mvalues {

class TMPiece {
 public:
  TMPiece(std::string_view Text, char Delimiter);

  int PieceCount() const { return static_cast<int>(FPieces.size()); }
  // Empty when Index is not a piece.
  std::string GetPiece(int Index) const;
  // Replaces piece Index, or appends empty pieces up to Index and then Text. The original
  // text (Text()) is not updated.
  void SetPiece(int Index, std::string_view Text);

  const std::string& Text() const { return FText; }
  char Delimiter() const { return FDelimiter; }
  const std::vector<std::string>& Pieces() const { return FPieces; }

 private:
  char FDelimiter;
  std::string FText;
  std::vector<std::string> FPieces;
};

}  // namespace orvane::mvalues
