/*
 * Builds length-prefixed list elements: each element is a header giving its length and a type
 * byte, followed by its data. Integers and decimal mantissas are stored as their shortest
 * little-endian two's-complement bytes, and the type byte carries the sign. Decimals put one
 * signed exponent byte before the mantissa bytes. UnsignedText and CanonicDecimal turn a 128-bit
 * mantissa and exponent into canonical number text.
 */
#include "mvalues/ListCodec.h"

namespace orvane::mvalues::listcodec {

namespace {

// Least significant byte first with the high bytes that only repeat the sign dropped: none
// at all for 0 and -1. Returns how many bytes were written.
int MinimalBytes(std::int64_t Value, unsigned char (&Bytes)[8]) {
  // Example: 300 gives the bytes 2C 01, and -2 gives FE. For negatives, sign bytes are shifted in
  // from the top, so Bits ends up equal to Pad.
  std::uint64_t Bits = static_cast<std::uint64_t>(Value);
  const std::uint64_t Pad = Value < 0 ? ~std::uint64_t{0} : 0;
  int Count = 0;
  while (Bits != Pad && Count < 8) {
    Bytes[Count++] = static_cast<unsigned char>(Bits & 0xFF);
    Bits = (Bits >> 8) | (Pad & (std::uint64_t{0xFF} << 56));
  }
  return Count;
}

}  // namespace

// Short form: one byte holding length+2, so 3 bytes of data give 5. Longer data gets a zero byte
// and then length+1 as 16 bits, low byte first, so 300 gives 00 2D 01.
bool AppendHeader(std::string& Out, std::size_t DataLength, unsigned char Type) {
  if (DataLength > kMaxElementData) return false;
  if (DataLength <= 253) {
    Out += static_cast<char>(DataLength + 2);
  } else {
    const std::size_t M = DataLength + 1;
    Out += '\0';
    Out += static_cast<char>(M & 0xFF);
    Out += static_cast<char>(M >> 8);
  }
  Out += static_cast<char>(Type);
  return true;
}

bool AppendString(std::string& Out, std::string_view Text) {
  if (!AppendHeader(Out, Text.size(), kString)) return false;
  Out += Text;
  return true;
}

void AppendInteger(std::string& Out, std::int64_t Value) {
  unsigned char Bytes[8];
  const int Count = MinimalBytes(Value, Bytes);
  AppendHeader(Out, static_cast<std::size_t>(Count), Value < 0 ? kNegativeInteger : kPositiveInteger);
  Out.append(reinterpret_cast<const char*>(Bytes), static_cast<std::size_t>(Count));
}

void AppendDecimal(std::string& Out, std::int64_t Mantissa, int Exponent) {
  unsigned char Bytes[8];
  const int Count = MinimalBytes(Mantissa, Bytes);
  AppendHeader(Out, static_cast<std::size_t>(Count) + 1, Mantissa < 0 ? kNegativeDecimal : kPositiveDecimal);
  Out += static_cast<char>(static_cast<unsigned char>(static_cast<signed char>(Exponent)));
  Out.append(reinterpret_cast<const char*>(Bytes), static_cast<std::size_t>(Count));
}

std::string UnsignedText(unsigned __int128 Value) {
  char Buffer[40];
  char* End = Buffer + sizeof Buffer;
  char* P = End;
  do {
    *--P = static_cast<char>('0' + static_cast<int>(Value % 10));
    Value /= 10;
  } while (Value != 0);
  return std::string(P, End);
}

// Example: 1234 with exponent -2 gives "12.34". 1200 with -2 gives "12". 5 with -3 is padded to
// "0.005", then the leading zero is dropped to give ".005".
std::string CanonicDecimal(bool Negative, unsigned __int128 Mantissa, int Exponent) {
  if (Mantissa == 0) return "0";
  std::string Digits = UnsignedText(Mantissa);
  std::string Text;
  if (Exponent >= 0) {
    Text = Digits + std::string(static_cast<std::size_t>(Exponent), '0');
  } else {
    const std::size_t Shift = static_cast<std::size_t>(-Exponent);
    if (Digits.size() <= Shift) Digits.insert(0, Shift - Digits.size() + 1, '0');
    Text = Digits.substr(0, Digits.size() - Shift) + "." + Digits.substr(Digits.size() - Shift);
    while (Text.back() == '0') Text.pop_back();
    if (Text.back() == '.') Text.pop_back();
    if (Text.rfind("0.", 0) == 0) Text.erase(0, 1);
  }
  return Negative ? "-" + Text : Text;
}

}  // namespace orvane::mvalues::listcodec
