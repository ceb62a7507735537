#pragma once
// The $LIST byte format, read and written in one place for the client, the engine and the
// protocol endpoint. Each of them renders numbers with its own number model (the client's
// general format, the engine's canonic numbers), so this layer stops at the element bytes,
// their types and their integer magnitudes.
//
// Element layout (first byte L):
//   L = 1             the byte alone: an empty (undefined) element
//   2 <= L <= 255     L, type byte, L - 2 data bytes
//   L = 0             0, 16-bit little-endian M, type byte, M - 1 data bytes
// Integers are stored least significant byte first with as few bytes as needed; negative
// values keep their two's complement bytes with the high 0xFF bytes dropped. A decimal is one
// signed exponent byte (a power of ten) followed by its mantissa stored as an integer.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace orvane::mvalues::listcodec {

enum ElementType : unsigned char {
  kString = 1,
  kUnicode = 2,  // 16-bit characters, written by other servers; read only
  kPositiveInteger = 4,
  kNegativeInteger = 5,
  kPositiveDecimal = 6,
  kNegativeDecimal = 7,
  kDouble = 8,  // IEEE double, written by other servers; read only
};

// The long form's 16-bit count covers the type byte too.
constexpr std::size_t kMaxElementData = 65534;

// Where one element lies in the list bytes.
struct ListElement {
  std::size_t Offset = 0;
  std::size_t Size = 0;    // bytes of the whole element, header included
  bool Defined = false;    // false for the empty element (and for a long form counting 0)
  bool ZeroCount = false;  // a long form whose count is 0: no room even for the type byte
  unsigned char Type = 0;
  std::string_view Data;   // the bytes after the type byte
};

enum class ReadStatus { End, Element, Truncated };

// The element at Offset: End when Offset is at or past the end, Truncated when the bytes end
// inside the element. Checks the layout only; the type and data are the caller's to judge.
inline ReadStatus ReadElement(std::string_view List, std::size_t Offset, ListElement& E) {
  if (Offset >= List.size()) return ReadStatus::End;
  const auto At = [&](std::size_t I) { return static_cast<unsigned char>(List[I]); };
  const std::size_t Left = List.size() - Offset;
  const unsigned First = At(Offset);
  E.Offset = Offset;
  E.ZeroCount = false;
  E.Type = 0;
  E.Data = {};
  if (First == 1) {
    E.Size = 1;
    E.Defined = false;
    return ReadStatus::Element;
  }
  std::size_t TypePos;
  if (First >= 2) {
    if (First > Left) return ReadStatus::Truncated;
    E.Size = First;
    TypePos = Offset + 1;
  } else {
    if (Left < 3) return ReadStatus::Truncated;
    const std::size_t M = At(Offset + 1) | (static_cast<std::size_t>(At(Offset + 2)) << 8);
    if (M + 3 > Left) return ReadStatus::Truncated;
    E.Size = M + 3;
    if (M == 0) {
      E.Defined = false;
      E.ZeroCount = true;
      return ReadStatus::Element;
    }
    TypePos = Offset + 3;
  }
  E.Defined = true;
  E.Type = At(TypePos);
  E.Data = List.substr(TypePos + 1, Offset + E.Size - TypePos - 1);
  return ReadStatus::Element;
}

// The data bytes of a typed element read little-endian into 64 bits, the missing high bytes
// filled with Fill (0 for the non-negative types, 0xFF for the negative ones). Only the first
// 8 bytes count.
inline std::uint64_t LittleEndian(std::string_view Bytes, unsigned char Fill) {
  std::uint64_t Value = 0;
  for (std::size_t I = 0; I < 8; ++I) {
    const std::uint64_t B = I < Bytes.size() ? static_cast<unsigned char>(Bytes[I]) : Fill;
    Value |= B << (8 * I);
  }
  return Value;
}

// The magnitude of an integer or a mantissa stored in Bytes (at most 8 of them): a negative
// value v comes back as -v, which reaches 2^64 for the widest malformed bytes.
inline unsigned __int128 Magnitude(std::string_view Bytes, bool Negative) {
  if (!Negative) return LittleEndian(Bytes, 0);
  return static_cast<unsigned __int128>(~LittleEndian(Bytes, 0xFF)) + 1;
}

// Appends the header of an element of DataLength bytes; false (nothing appended) when the
// data does not fit an element.
bool AppendHeader(std::string& Out, std::size_t DataLength, unsigned char Type);
// One whole element of each kind; false (nothing appended) when it does not fit.
bool AppendString(std::string& Out, std::string_view Text);
void AppendInteger(std::string& Out, std::int64_t Value);
// Mantissa x 10^Exponent, Exponent in -128..127.
void AppendDecimal(std::string& Out, std::int64_t Mantissa, int Exponent);
inline void AppendEmpty(std::string& Out) { Out += '\x01'; }

// Digits of a 128-bit unsigned value.
std::string UnsignedText(unsigned __int128 Value);
// Mantissa x 10^Exponent as an M canonic number: no exponent, no trailing fraction zeros,
// no leading "0" before the point ("-.5").
std::string CanonicDecimal(bool Negative, unsigned __int128 Mantissa, int Exponent);

}  // namespace orvane::mvalues::listcodec
