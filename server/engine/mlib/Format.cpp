// $JUSTIFY and $FNUMBER: numbers rounded to a count of decimals and laid out as text.
#include <charconv>
#include <string>

#include "server/engine/MError.h"
#include "server/engine/mlib/MFunctions.h"
#include "server/engine/mlib/MNumber.h"
#include "server/engine/mlib/NumDetail.h"

namespace zelvar::mlib {

namespace detail {

// A number rounded half away from zero to `decimals` fraction digits (none when decimals is
// negative: the canonic digits are kept as they are).
struct Rounded {
  bool Negative = false;  // false when the rounded value is zero
  std::string IntDigits;  // no leading zeros; empty for a zero integer part
  std::string FracDigits;
};

// Lays the stored mantissa and exponent out as integer and fraction digit strings. It then rounds
// the fraction by its first cut digit and carries leftward. Example: mantissa 12345 with exponent
// -3 (12.345) at two decimals gives integer "12" and fraction "345"; the cut '5' rounds "34" up to
// "35".
Rounded RoundToDecimals(const MNum& n0, std::int64_t decimals) {
  MNum n = Tidy(n0);
  Rounded r;
  // Checked first because the fraction is later padded with this many zeros.
  if (decimals > static_cast<std::int64_t>(kMaxString)) throw MError("MAXSTRING");
  std::uint64_t mag = n.Mantissa < 0 ? 0 - static_cast<std::uint64_t>(n.Mantissa) : static_cast<std::uint64_t>(n.Mantissa);
  char buf[24];
  auto end = std::to_chars(buf, buf + sizeof buf, mag).ptr;
  std::string digits(buf, end);
  // to_chars writes "0" for zero; clearing it leaves a zero with no integer digits, as IntDigits
  // promises.
  if (n.Mantissa == 0) digits.clear();
  std::string intPart, frac;
  if (n.Exponent >= 0) {
    intPart = digits;
    // A positive exponent becomes trailing zeros: mantissa 5 with exponent 2 gives "500". A zero
    // stays empty.
    if (!intPart.empty()) intPart.append(static_cast<std::size_t>(n.Exponent), '0');
  } else {
    std::size_t f = static_cast<std::size_t>(-n.Exponent);
    if (digits.size() > f) {
      intPart = digits.substr(0, digits.size() - f);
      frac = digits.substr(digits.size() - f);
    } else {
      // When there are fewer digits than fraction places, zeros go in front and the integer part
      // stays empty: mantissa 5 with exponent -2 gives fraction "05".
      frac = std::string(f - digits.size(), '0') + digits;
    }
  }
  if (decimals >= 0) {
    std::size_t keep = static_cast<std::size_t>(decimals);
    if (frac.size() > keep) {
      // Only the first dropped digit decides. Rounding works on the magnitude and the sign is
      // applied afterwards, which makes it half away from zero.
      bool up = frac[keep] >= '5';
      frac.resize(keep);
      if (up) {
        // Carry through the fraction into the integer part.
        std::size_t i = frac.size();
        bool carry = true;
        // Example: 9.996 at two decimals cuts to "99", which rolls over to "00" with the carry
        // still set.
        while (carry && i > 0) {
          --i;
          if (frac[i] == '9') {
            frac[i] = '0';
          } else {
            ++frac[i];
            carry = false;
          }
        }
        // The carry continues into the integer digits. In the example "9" becomes "0" and a
        // leading '1' is inserted, giving 10.00. An empty integer part (0.996) likewise receives
        // the '1'.
        if (carry) {
          std::size_t j = intPart.size();
          while (carry && j > 0) {
            --j;
            if (intPart[j] == '9') {
              intPart[j] = '0';
            } else {
              ++intPart[j];
              carry = false;
            }
          }
          if (carry) intPart.insert(intPart.begin(), '1');
        }
      }
    } else {
      // Short fractions are padded to exactly decimals digits, so 1.5 at three decimals gives
      // "500".
      frac.append(keep - frac.size(), '0');
    }
  }
  // Zero is judged after rounding, so -0.004 at two decimals yields "00" with no sign.
  bool zero = intPart.find_first_not_of('0') == std::string::npos && frac.find_first_not_of('0') == std::string::npos;
  r.Negative = n.Mantissa < 0 && !zero;
  r.IntDigits = std::move(intPart);
  r.FracDigits = std::move(frac);
  return r;
}

}  // namespace detail

namespace {

void CheckWidth(std::int64_t width) {
  if (width > static_cast<std::int64_t>(kMaxString)) throw MError("MAXSTRING");
}

// Right-aligns s in width columns and never truncates.
std::string PadLeft(std::string s, std::int64_t width) {
  if (width <= static_cast<std::int64_t>(s.size())) return s;
  CheckWidth(width);
  return std::string(static_cast<std::size_t>(width) - s.size(), ' ') + s;
}

}  // namespace

// Text at least width long comes back unchanged; nothing is cut.
std::string Justify(std::string_view s, std::int64_t width) {
  if (width <= static_cast<std::int64_t>(s.size())) return std::string(s);
  return PadLeft(std::string(s), width);
}

// Rounds the number's value, not its text, so "2.5" at zero decimals prints "3" and "-.004" at two
// decimals prints "0.00".
std::string Justify3(std::string_view num, std::int64_t width, std::int64_t decimals) {
  if (decimals < 0) throw MError("ILLEGAL VALUE");
  detail::Rounded r = detail::RoundToDecimals(NumInterpret(num), decimals);
  std::string out;
  if (r.Negative) out += '-';
  // A leading zero before the point, as M prints "0.50".
  out += r.IntDigits.empty() ? std::string("0") : r.IntDigits;
  if (decimals > 0) {
    out += '.';
    out += r.FracDigits;
  }
  // Checked here because PadLeft returns a result already wider than width without any length
  // check.
  if (out.size() > kMaxString) throw MError("MAXSTRING");
  return PadLeft(std::move(out), width);
}

// Reads the format codes into flags and rejects conflicting combinations. It rounds only when
// decimals is given. It then groups the integer digits and places the sign, parentheses or
// trailing sign.
std::string FNumber(std::string_view num, std::string_view format, std::optional<std::int64_t> decimals) {
  bool plus = false, minus = false, comma = false, european = false, parens = false, trailing = false,
       leading = false, noGroups = false, odbc = false;
  for (char c : format) {
    switch (c) {
      case '+': plus = true; break;
      case '-': minus = true; break;
      case ',': comma = true; break;
      case '.': european = true; break;
      case 'P': case 'p': parens = true; break;
      case 'T': case 't': trailing = true; break;
      case 'L': case 'l': leading = true; break;
      case 'N': case 'n': noGroups = true; break;
      case 'O': case 'o': odbc = true; break;
      default: throw MError("FUNCTION");
    }
  }
  // Parentheses cannot combine with the sign codes (SYNTAX). The other conflicts, such as "," with
  // "." or "T" with "L", raise FUNCTION.
  if (parens && (plus || minus)) throw MError("SYNTAX");
  if ((parens && (trailing || leading)) || (trailing && leading) || (comma && (european || noGroups)) ||
      (european && odbc))
    throw MError("FUNCTION");
  if (decimals && *decimals < 0) throw MError("ILLEGAL VALUE");

  MNum n = NumInterpret(num);
  detail::Rounded r = detail::RoundToDecimals(n, decimals ? *decimals : -1);
  // Without a decimals argument the canonic digits stand ("0", ".5"); with one, a zero
  // integer part is written as "0" ("0.50").
  std::string intPart = r.IntDigits;
  // Example: ".5" without decimals keeps its empty integer part, while zero (both parts empty)
  // still prints "0".
  if (intPart.empty() && (decimals || r.FracDigits.empty())) intPart = "0";
  char groupSep = european ? '.' : ',';
  char pointSep = european ? ',' : '.';
  if (comma || european) {
    std::string grouped;
    std::size_t len = intPart.size();
    for (std::size_t i = 0; i < len; ++i) {
      // A separator goes before each digit that starts a group of three counted from the right:
      // "1234567" gives "1,234,567", or "1.234.567" with ".".
      if (i > 0 && (len - i) % 3 == 0) grouped += groupSep;
      grouped += intPart[i];
    }
    intPart = std::move(grouped);
  }
  std::string body = intPart;
  if (!r.FracDigits.empty()) {
    body += pointSep;
    body += r.FracDigits;
  }
  bool negative = r.Negative;
  std::string out;
  if (parens) {
    // A nonnegative value gets a space on each side so that it lines up with a parenthesised
    // negative one.
    out = negative ? "(" + body + ")" : " " + body + " ";
  } else {
    std::string sign;
    // The "-" code drops the minus sign; "+" puts a plus on zero and on positive values.
    if (negative && !minus) sign = "-";
    if (!negative && plus) sign = "+";
    // With "T" the sign follows the digits, and a space stands in when there is no sign.
    if (trailing)
      out = body + (sign.empty() ? " " : sign);
    else
      out = sign + body;
  }
  if (out.size() > kMaxString) throw MError("MAXSTRING");
  return out;
}

}  // namespace zelvar::mlib
