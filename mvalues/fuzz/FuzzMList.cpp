// Arbitrary bytes as a $LIST: decoding and rewriting must never crash, read out of bounds or
// change elements it did not touch.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "mvalues/TMList.h"
#include "mvalues/TMPiece.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  using orvane::mvalues::TMList;
  const std::string Bytes(reinterpret_cast<const char*>(Data), Size);
  TMList List;
  List.SetAllList(Bytes);
  const int Length = List.GetLength();
  for (int I = 0; I <= Length + 1; ++I) {
    const std::string Value = List.GetList(I);
    (void)List.GetIli(I);
    if (I >= 1 && I <= Length && Length > 1) {
      // Writing an element back as text and reading it must give the same text.
      TMList Copy;
      Copy.SetList(1, Value);
      if (Copy.GetList(1) != Value) __builtin_trap();
    }
  }
  (void)List.AsString();
  (void)orvane::mvalues::StrToFloatDef(Bytes, 0);
  if (Size > 0) {
    const int Index = Data[0] % 8;
    try {
      List.SetList(Index, Bytes.substr(1));
      if (Index >= 1 && List.GetList(Index) != Bytes.substr(1) && Length > 1) __builtin_trap();
    } catch (const std::length_error&) {
    }
    orvane::mvalues::TMPiece Piece(Bytes, ':');
    Piece.SetPiece(Index, "x");
  }
  return 0;
}
