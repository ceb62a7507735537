#pragma once
// A $LIST value: the server's binary format for structured M values, a byte string of
// self-delimiting elements addressed from 1. The layout is the server's own, so both the
// reader and the writer here are byte-exact with it.
//
// Element layout (first byte L):
//   L = 1             the byte alone: an empty (undefined) element
//   2 <= L <= 255     L, type byte, L - 2 data bytes
//   L = 0             0, 16-bit little-endian M, type byte, M - 1 data bytes
// Type bytes: 1 string, 4 non-negative integer, 5 negative integer, 6 non-negative decimal,
// 7 negative decimal. Integers are stored least significant byte first with as few bytes as
// needed; negative values store the bytes of their one's complement, each as 255 - byte.
// Decimals store one exponent byte (a power of ten) and then the mantissa as an integer.
//
// Malformed bytes never raise: the list simply has no elements.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "mvalues/TListValue.h"

namespace orvane::mvalues {

// The order matters: it is the order the element kinds were numbered in.
enum TListValueType { lvtString, lvtInteger, lvtFloat };

class TMList {
 public:
  TMList();
  // The list built by lb from Values, stored as by SetAllList.
  explicit TMList(const std::vector<TListValue>& Values);

  // Take Data as the list bytes.
  void SetAllList(std::string Data);
  // Forget the cached element count (the bytes stay).
  void ClearList();
  const std::string& Data() const { return FData; }

  // Number of elements. A malformed list has none, and so has a list of exactly one byte.
  int GetLength();
  // Element Index (from 1) as text; empty for an empty element, an undecoded type or an index
  // beyond the end.
  std::string GetList(int Index);
  // GetList(Index) as an integer, 0 when it is not an integer.
  std::int64_t GetIli(int Index);

  // Store Text at Index, as an integer element when Text is a canonical integer, as a decimal
  // element when Text is a plain decimal that the element gives back unchanged, else as a
  // string element. Missing elements before Index are added as empty elements.
  void SetList(int Index, std::string_view Text);
  void SetIli(int Index, std::int64_t Number);
  // Put already encoded element bytes at Index.
  void ReplaceList(int Index, std::string_view Element);

  // One encoded element of each kind.
  std::string MakeStringList(std::string_view Text) const;
  std::string MakeIntList(std::int64_t Value) const;
  // Keeps Scale() decimal places. Raises std::out_of_range when the scaled value does not fit
  // in 64 bits (or is not finite).
  std::string MakeFloatList(long double Value) const;
  std::string MakeEmptyList() const;

  // A $LIST of the values in order; raises std::length_error "MAX LIST LENGTH (32768)
  // EXCEEDED" when the result grows beyond 32768 bytes.
  std::string lb(const std::vector<TListValue>& Values) const;

  // The list bytes with each double quote doubled, ready to go inside an M string literal.
  std::string AsString() const;

  long double StrToFloatDef(std::string_view Text, long double Default) const;

  int Scale() const { return FScale; }

 private:
  bool FCountValid = false;
  int FCount = 0;
  std::string FData;
  int FScale = 8;
};

// Text as a decimal with "." as separator whatever the locale: optional blanks, sign, digits
// with at most one ".", an optional exponent "E"/"e" with sign, optional blanks. Default when
// the text is anything else.
long double StrToFloatDef(std::string_view Text, long double Default);

}  // namespace orvane::mvalues
