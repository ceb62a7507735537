#pragma once
// CR LF line ends to LF in a stream that arrives in pieces: a CR at the end of one piece waits
// for the next to tell whether an LF follows. A CR not followed by LF stays.
#include <string>
#include <string_view>

namespace orvane::cli {

class TLineEnds {
 public:
  std::string Feed(std::string_view Piece) {
    std::string Result;
    Result.reserve(Piece.size() + 1);
    std::size_t I = 0;
    if (FHeldCr) {
      FHeldCr = false;
      if (Piece.empty()) {
        FHeldCr = true;
        return Result;
      }
      if (Piece[0] != '\n') Result += '\r';
    }
    for (; I < Piece.size(); ++I) {
      const char C = Piece[I];
      if (C == '\r') {
        if (I + 1 == Piece.size()) {
          FHeldCr = true;
          break;
        }
        if (Piece[I + 1] == '\n') continue;
      }
      Result += C;
    }
    return Result;
  }
  // The end of the stream: a CR still held goes out.
  std::string Finish() {
    if (!FHeldCr) return {};
    FHeldCr = false;
    return "\r";
  }

 private:
  bool FHeldCr = false;
};

}  // namespace orvane::cli
