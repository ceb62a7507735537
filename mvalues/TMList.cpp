#include "mvalues/TMList.h"

#include "mvalues/ListCodec.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace orvane::mvalues {

namespace {

constexpr std::size_t kMaxListLength = 32768;
constexpr int kGeneralDigits = 15;

using listcodec::ListElement;
using listcodec::ReadStatus;

// The element at Pos; false when it is cut by the end of the bytes. A long form counting 0
// has no type byte and so nothing to decode, like the empty element.
bool ElementAt(std::string_view Data, std::size_t Pos, ListElement& Span) {
  return listcodec::ReadElement(Data, Pos, Span) == ReadStatus::Element;
}

// Number of elements of well-formed bytes, -1 when malformed.
int CountElements(std::string_view Data) {
  int Count = 0;
  std::size_t Pos = 0;
  ListElement Span;
  while (Pos < Data.size()) {
    if (!ElementAt(Data, Pos, Span)) return -1;
    Pos += Span.Size;
    ++Count;
  }
  return Count;
}

// Offset of element Index (from 1), or of the end when the list has fewer elements; Count is
// how many elements were passed.
std::size_t OffsetOf(std::string_view Data, int Index, int& Passed) {
  std::size_t Pos = 0;
  ListElement Span;
  Passed = 0;
  while (Passed < Index - 1 && Pos < Data.size() && ElementAt(Data, Pos, Span)) {
    Pos += Span.Size;
    ++Passed;
  }
  return Pos;
}

std::string WithHeader(unsigned char Type, std::string_view Data) {
  std::string Element;
  Element.reserve(Data.size() + 4);
  if (!listcodec::AppendHeader(Element, Data.size(), Type))
    throw std::length_error("MAX LIST LENGTH (32768) EXCEEDED");
  Element.append(Data);
  return Element;
}

// General format of Digits x 10^Exponent: at most Precision significant digits, fixed notation
// when the integer part has at most Precision digits and the magnitude is at least 0.00001,
// otherwise "d.dddE<exp>"; trailing zeros removed, "." as separator. Digits carries no leading
// zeros ("0" for zero).
std::string FormatGeneral(bool Negative, std::string Digits, int Exponent, int Precision) {
  if (Digits == "0") return "0";
  if (static_cast<int>(Digits.size()) > Precision) {
    const bool RoundUp = Digits[Precision] >= '5';
    Exponent += static_cast<int>(Digits.size()) - Precision;
    Digits.resize(Precision);
    if (RoundUp) {
      int I = Precision - 1;
      while (I >= 0 && Digits[I] == '9') Digits[I--] = '0';
      if (I >= 0) {
        ++Digits[I];
      } else {
        Digits.insert(Digits.begin(), '1');
        Digits.pop_back();
        ++Exponent;
      }
    }
  }
  while (Digits.size() > 1 && Digits.back() == '0') {
    Digits.pop_back();
    ++Exponent;
  }
  const int Length = static_cast<int>(Digits.size());
  const int Lead = Length - 1 + Exponent;  // power of ten of the first digit
  std::string Text = Negative ? "-" : "";
  if (Lead < Precision && Lead >= -5) {
    if (Exponent >= 0) {
      Text += Digits;
      Text.append(Exponent, '0');
    } else if (Length + Exponent > 0) {
      Text.append(Digits, 0, Length + Exponent);
      Text += '.';
      Text.append(Digits, Length + Exponent);
    } else {
      Text += "0.";
      Text.append(-(Length + Exponent), '0');
      Text += Digits;
    }
  } else {
    Text += Digits[0];
    if (Length > 1) {
      Text += '.';
      Text.append(Digits, 1);
    }
    Text += 'E';
    Text += std::to_string(Lead);
  }
  return Text;
}

std::string DecodeElement(const ListElement& Span) {
  if (!Span.Defined) return {};
  switch (Span.Type) {
    case listcodec::kString:
      return std::string(Span.Data);
    case listcodec::kPositiveInteger:
    case listcodec::kNegativeInteger: {
      if (Span.Data.size() > 8) return {};
      const bool Negative = Span.Type == listcodec::kNegativeInteger;
      const std::string Digits = listcodec::UnsignedText(listcodec::Magnitude(Span.Data, Negative));
      return Negative ? "-" + Digits : Digits;
    }
    case listcodec::kPositiveDecimal:
    case listcodec::kNegativeDecimal: {
      if (Span.Data.empty() || Span.Data.size() > 9) return {};
      const bool Negative = Span.Type == listcodec::kNegativeDecimal;
      // The exponent byte is a signed power of ten: our writers store 256 - scale (F8 for 8
      // places), and servers write positive powers for large values as small bytes.
      const int Exponent = static_cast<signed char>(Span.Data[0]);
      const unsigned __int128 Mantissa = listcodec::Magnitude(Span.Data.substr(1), Negative);
      return FormatGeneral(Negative, listcodec::UnsignedText(Mantissa), Exponent, kGeneralDigits);
    }
    default:
      return {};
  }
}

// Mantissa x 10^-Scale; Mantissa is the magnitude, at most 2^63 when Negative.
std::string DecimalElement(bool Negative, std::uint64_t Mantissa, int Scale) {
  std::string Element;
  listcodec::AppendDecimal(Element,
                           Negative ? static_cast<std::int64_t>(0 - Mantissa) : static_cast<std::int64_t>(Mantissa),
                           -Scale);
  return Element;
}

// A plain decimal "-ddd.ddd" (no exponent, no "+", digits on both sides of the point) as an
// exact mantissa scaled by Scale places; false when it is not one or does not fit.
bool ScaledDecimal(std::string_view Text, int Scale, bool& Negative, std::uint64_t& Mantissa) {
  Negative = !Text.empty() && Text[0] == '-';
  if (Negative) Text.remove_prefix(1);
  const std::size_t Point = Text.find('.');
  if (Point == std::string_view::npos || Point == 0 || Point + 1 == Text.size()) return false;
  const std::string_view Whole = Text.substr(0, Point);
  const std::string_view Fraction = Text.substr(Point + 1);
  if (static_cast<int>(Fraction.size()) > Scale) return false;
  unsigned __int128 Value = 0;
  const unsigned __int128 Limit = static_cast<unsigned __int128>(std::numeric_limits<std::int64_t>::max());
  auto Add = [&](char C) {
    if (C < '0' || C > '9') return false;
    Value = Value * 10 + static_cast<unsigned>(C - '0');
    return Value <= Limit;
  };
  for (char C : Whole)
    if (!Add(C)) return false;
  for (char C : Fraction)
    if (!Add(C)) return false;
  for (int I = static_cast<int>(Fraction.size()); I < Scale; ++I)
    if (!Add('0')) return false;
  Mantissa = static_cast<std::uint64_t>(Value);
  return true;
}

}  // namespace

TMList::TMList() = default;

TMList::TMList(const std::vector<TListValue>& Values) { SetAllList(lb(Values)); }

void TMList::SetAllList(std::string Data) {
  FData = std::move(Data);
  ClearList();
}

void TMList::ClearList() {
  FCountValid = false;
  FCount = 0;
}

int TMList::GetLength() {
  if (FCountValid) return FCount;
  // A one-byte list counts no elements, even the single empty element: callers rely on it.
  const int Count = FData.size() == 1 ? 0 : CountElements(FData);
  FCount = Count < 0 ? 0 : Count;
  FCountValid = true;
  return FCount;
}

std::string TMList::GetList(int Index) {
  if (Index < 1 || GetLength() < Index) return {};
  int Passed;
  const std::size_t Pos = OffsetOf(FData, Index, Passed);
  ListElement Span;
  if (Pos >= FData.size() || !ElementAt(FData, Pos, Span)) return {};
  return DecodeElement(Span);
}

std::int64_t TMList::GetIli(int Index) {
  std::string Text = GetList(Index);
  std::string_view View = Text;
  if (!View.empty() && View[0] == '+') View.remove_prefix(1);
  std::int64_t Value = 0;
  const auto [End, Error] = std::from_chars(View.data(), View.data() + View.size(), Value);
  if (Error != std::errc() || End != View.data() + View.size() || View.empty()) return 0;
  return Value;
}

void TMList::SetList(int Index, std::string_view Text) {
  std::int64_t Integer;
  const auto [End, Error] = std::from_chars(Text.data(), Text.data() + Text.size(), Integer);
  if (Error == std::errc() && End == Text.data() + Text.size() && std::to_string(Integer) == Text) {
    ReplaceList(Index, MakeIntList(Integer));
    return;
  }
  // A decimal element keeps FScale places, so only a text that the element gives back byte
  // for byte is stored as one; anything else stays a string and loses nothing.
  bool Negative;
  std::uint64_t Mantissa;
  if (ScaledDecimal(Text, FScale, Negative, Mantissa)) {
    std::uint64_t Unit = 1;
    for (int I = 0; I < FScale; ++I) Unit *= 10;
    const bool Small = Negative || Mantissa / Unit < 1000000000000ULL;
    std::string Element = DecimalElement(Negative, Mantissa, FScale);
    ListElement Span;
    if (Small && ElementAt(Element, 0, Span) && DecodeElement(Span) == Text) {
      ReplaceList(Index, Element);
      return;
    }
  }
  ReplaceList(Index, MakeStringList(Text));
}

void TMList::SetIli(int Index, std::int64_t Number) { SetList(Index, std::to_string(Number)); }

void TMList::ReplaceList(int Index, std::string_view Element) {
  if (Index < 1) return;
  int Passed;
  const std::size_t Pos = OffsetOf(FData, Index, Passed);
  std::string Data = FData;
  ListElement Span;
  if (Passed == Index - 1 && Pos < Data.size() && ElementAt(Data, Pos, Span)) {
    Data.replace(Pos, Span.Size, Element);
  } else {
    Data.append(static_cast<std::size_t>(Index - 1 - Passed), '\x01');
    Data.append(Element);
  }
  SetAllList(std::move(Data));
}

std::string TMList::MakeStringList(std::string_view Text) const { return WithHeader(listcodec::kString, Text); }

std::string TMList::MakeIntList(std::int64_t Value) const {
  std::string Element;
  listcodec::AppendInteger(Element, Value);
  return Element;
}

std::string TMList::MakeFloatList(long double Value) const {
  const long double Scaled = Value * std::pow(10.0L, FScale);
  // 2^63 is exactly representable; anything at or beyond it does not fit the mantissa.
  constexpr long double Limit = 9223372036854775808.0L;
  if (!std::isfinite(Scaled) || Scaled >= Limit || Scaled < -Limit)
    throw std::out_of_range("Decimal value out of range for a $LIST element");
  const long long Mantissa = std::llrint(Scaled);
  if (Mantissa >= 0) return DecimalElement(false, static_cast<std::uint64_t>(Mantissa), FScale);
  // -m as unsigned without overflow at the minimum.
  return DecimalElement(true, ~static_cast<std::uint64_t>(Mantissa) + 1, FScale);
}

std::string TMList::MakeEmptyList() const { return std::string(1, '\x01'); }

std::string TMList::lb(const std::vector<TListValue>& Values) const {
  std::string List;
  for (const TListValue& Value : Values) {
    switch (Value.Kind()) {
      case TListValue::lkEmpty: List += MakeEmptyList(); break;
      case TListValue::lkInteger: List += MakeIntList(Value.Integer()); break;
      case TListValue::lkFloat: List += MakeFloatList(Value.Float()); break;
      case TListValue::lkString: List += MakeStringList(Value.String()); break;
      case TListValue::lkIgnored: break;
    }
    if (List.size() > kMaxListLength) throw std::length_error("MAX LIST LENGTH (32768) EXCEEDED");
  }
  return List;
}

std::string TMList::AsString() const {
  std::string Text;
  Text.reserve(FData.size());
  for (char C : FData) {
    Text += C;
    if (C == '"') Text += '"';
  }
  return Text;
}

long double TMList::StrToFloatDef(std::string_view Text, long double Default) const {
  return mvalues::StrToFloatDef(Text, Default);
}

long double StrToFloatDef(std::string_view Text, long double Default) {
  while (!Text.empty() && Text.front() == ' ') Text.remove_prefix(1);
  while (!Text.empty() && Text.back() == ' ') Text.remove_suffix(1);
  bool Negative = false;
  if (!Text.empty() && (Text[0] == '+' || Text[0] == '-')) {
    Negative = Text[0] == '-';
    Text.remove_prefix(1);
  }
  // Only the plain decimal grammar: no "inf", "nan", hexadecimal or a second sign.
  std::size_t I = 0;
  int Digits = 0;
  while (I < Text.size() && Text[I] >= '0' && Text[I] <= '9') ++I, ++Digits;
  if (I < Text.size() && Text[I] == '.') {
    ++I;
    while (I < Text.size() && Text[I] >= '0' && Text[I] <= '9') ++I, ++Digits;
  }
  if (Digits == 0) return Default;
  if (I < Text.size() && (Text[I] == 'E' || Text[I] == 'e')) {
    ++I;
    if (I < Text.size() && (Text[I] == '+' || Text[I] == '-')) ++I;
    int ExponentDigits = 0;
    while (I < Text.size() && Text[I] >= '0' && Text[I] <= '9') ++I, ++ExponentDigits;
    if (ExponentDigits == 0) return Default;
  }
  if (I != Text.size()) return Default;
  long double Value = 0;
  const auto [End, Error] =
      std::from_chars(Text.data(), Text.data() + Text.size(), Value, std::chars_format::general);
  if (Error != std::errc() || End != Text.data() + Text.size()) return Default;
  return Negative ? -Value : Value;
}

}  // namespace orvane::mvalues
