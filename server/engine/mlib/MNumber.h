#pragma once
// M numbers, held exactly as a decimal: value = Mantissa * 10^Exponent with a 64-bit
// mantissa, as Caché keeps them (about 19 significant digits; 1/3 is .3333333333333333333,
// 2/3 is .6666666666666666667). Arithmetic on M strings goes through these functions.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zelvar::mlib {

struct MNum {
  std::int64_t Mantissa = 0;
  int Exponent = 0;  // normalised so that Mantissa has no trailing decimal zeros (0 has Exponent 0)
  bool operator==(const MNum&) const = default;
};

// M's numeric interpretation of any string: leading signs, digits, one ".", an exponent
// "E" with optional sign; the rest ignored ("3abc" -> 3, "" -> 0, "--2" -> 2, "-+.5x" -> -.5,
// "1E2" -> 100, ".E5" -> 0). Too large raises MError("MAXNUMBER"); too small becomes 0.
MNum NumInterpret(std::string_view s);
// The canonic text: "0", "-1.5", ".25", "1000000000000000000000" (never an exponent).
std::string NumToString(const MNum& n);
// Shorthand: NumToString(NumInterpret(s)), with a fast path for texts already canonic.
std::string Canonic(std::string_view s);
MNum NumFromInt(std::int64_t v);
// The value when it is an integer that fits in 64 bits.
std::optional<std::int64_t> NumToInt(const MNum& n);
// Truth value of a string (its numeric interpretation is not 0).
bool Truth(std::string_view s);
// True when s is the canonic text of a number ("12", "-1.5", ".25"; not "01", "1.", "+1",
// "-0", "1E3", ""): such strings collate as numbers.
bool IsCanonic(std::string_view s);
// Conversions for the functions that compute in binary floating point ($ZSQR, $ZLN, ...):
// the result keeps 19 significant digits; NaN raises MError("ILLEGAL VALUE"), infinity
// MError("MAXNUMBER").
long double NumToLongDouble(const MNum& n);
MNum NumFromLongDouble(long double v);

MNum Add(const MNum& a, const MNum& b);
MNum Sub(const MNum& a, const MNum& b);
MNum Mul(const MNum& a, const MNum& b);
MNum Div(const MNum& a, const MNum& b);     // MError("DIVIDE") for b = 0
MNum IntDiv(const MNum& a, const MNum& b);  // "\": truncates toward zero; MError("DIVIDE")
MNum Mod(const MNum& a, const MNum& b);     // "#": result has the sign of b; MError("DIVIDE")
MNum Pow(const MNum& a, const MNum& b);     // "**": exact for integer powers, else as Caché
MNum Neg(const MNum& a);
int Compare(const MNum& a, const MNum& b);  // -1, 0, 1

// Collation of subscripts and of "]]": "" first, canonic numbers in numeric order, then the
// other strings in byte order. Returns true when a sorts after b.
bool SortsAfter(std::string_view a, std::string_view b);
// "]": a follows b in plain byte order.
bool Follows(std::string_view a, std::string_view b);
// "[": a contains b.
bool Contains(std::string_view a, std::string_view b);

}  // namespace zelvar::mlib
