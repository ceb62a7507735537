#include "server/engine/mlib/MNumber.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "server/engine/MError.h"
#include "server/engine/mlib/NumDetail.h"

namespace zelvar::mlib {

using detail::u128;

namespace {

// The stored form of a number is a signed 64-bit mantissa with an exponent in a signed byte:
// about 1E-128 to 9.2E145. Magnitudes are kept symmetric (at most INT64_MAX) so that negation
// never overflows.
constexpr std::uint64_t kMaxMant = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
constexpr int kMinExp = -128;
constexpr int kMaxExp = 127;
// Any exponent outside this band is far beyond the range in either direction.
constexpr int kWildExp = 400;

constexpr std::uint64_t kPow10[20] = {1ULL,
                                      10ULL,
                                      100ULL,
                                      1000ULL,
                                      10000ULL,
                                      100000ULL,
                                      1000000ULL,
                                      10000000ULL,
                                      100000000ULL,
                                      1000000000ULL,
                                      10000000000ULL,
                                      100000000000ULL,
                                      1000000000000ULL,
                                      10000000000000ULL,
                                      100000000000000ULL,
                                      1000000000000000ULL,
                                      10000000000000000ULL,
                                      100000000000000000ULL,
                                      1000000000000000000ULL,
                                      10000000000000000000ULL};

u128 Pow10W(int n) {  // n in 0..38
  u128 r = 1;
  while (n >= 19) {
    r *= kPow10[19];
    n -= 19;
  }
  return r * kPow10[n];
}

int Digits64(std::uint64_t v) {
  int d = 1;
  while (d < 20 && v >= kPow10[d]) ++d;
  return d;
}

std::uint64_t Mag(std::int64_t m) {
  return m < 0 ? 0 - static_cast<std::uint64_t>(m) : static_cast<std::uint64_t>(m);
}

MNum Make(bool neg, std::uint64_t mag, int exp) {
  std::int64_t m = static_cast<std::int64_t>(mag);
  return MNum{neg ? -m : m, exp};
}

// A 64-bit integer as a normalised number (trailing zeros moved into the exponent).
inline MNum FromIntFast(std::int64_t v) {
  if (v == 0) return {};
  if (v % 10 != 0) return MNum{v, 0};
  int e = 0;
  do {
    v /= 10;
    ++e;
  } while (v % 10 == 0);
  return MNum{v, e};
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

namespace detail {

// Rounds mag * 10^exp to the stored form, half away from zero. halfBelow tells whether what
// was already cut off below the last digit of mag is at least one half of its unit; only
// the most significant cut digit decides a half-away rounding, so that is all callers pass.
MNum Round(bool neg, u128 mag, long exp, bool halfBelow) {
  if (mag == 0 && !halfBelow) return {};
  if (exp < kMinExp - 45) return {};  // mag < 10^39: far below the smallest unit
  while (mag > kMaxMant || exp < kMinExp || (mag == kMaxMant && halfBelow)) {
    halfBelow = static_cast<unsigned>(mag % 10) >= 5;
    mag /= 10;
    ++exp;
  }
  std::uint64_t m = static_cast<std::uint64_t>(mag);
  if (halfBelow) ++m;
  if (m == 0) return {};
  while (m % 10 == 0) {
    m /= 10;
    ++exp;
  }
  if (exp > kMaxExp) {
    long over = exp - kMaxExp;
    if (over > 18 || m > kMaxMant / kPow10[over]) throw MError("MAXNUMBER");
  }
  return Make(neg, m, static_cast<int>(exp));
}

// Brings a number that did not come from this library into range: wild exponents, trailing
// zeros, the one mantissa without a positive counterpart.
MNum Tidy(const MNum& n) {
  // What this library produced is already in shape.
  if (n.Mantissa % 10 != 0 && n.Exponent >= kMinExp && n.Exponent <= kMaxExp &&
      n.Mantissa != std::numeric_limits<std::int64_t>::min())
    return n;
  if (n.Mantissa == 0) return {};
  if (n.Exponent > kWildExp) throw MError("MAXNUMBER");
  if (n.Exponent < -kWildExp) return {};
  return Round(n.Mantissa < 0, Mag(n.Mantissa), n.Exponent, false);
}

// Digits of a decimal integer (no sign, possibly leading zeros) times 10^exp, rounded.
MNum RoundDigits(bool neg, std::string_view digits, long exp) {
  std::size_t i = 0;
  while (i < digits.size() && digits[i] == '0') ++i;
  u128 mag = 0;
  int kept = 0;
  bool half = false;
  for (; i < digits.size(); ++i) {
    if (kept < 38) {
      mag = mag * 10 + static_cast<unsigned>(digits[i] - '0');
      ++kept;
    } else {
      if (kept == 38) half = digits[i] >= '5';
      ++kept;
      ++exp;
    }
  }
  return Round(neg, mag, exp, half);
}

}  // namespace detail

using detail::Round;
using detail::Tidy;

// ---------------------------------------------------------------------------------------
// Text

MNum NumInterpret(std::string_view s) {
  const std::size_t n = s.size();
  // Plain short integers are most of what the interpreter sees.
  if (n != 0 && n <= 18) {
    std::size_t k = s[0] == '-' ? 1 : 0;
    if (k < n) {
      std::int64_t v = 0;
      std::size_t j = k;
      for (; j < n && IsDigit(s[j]); ++j) v = v * 10 + (s[j] - '0');
      if (j == n) return FromIntFast(k ? -v : v);
    }
  }
  std::size_t i = 0;
  bool neg = false;
  while (i < n && (s[i] == '+' || s[i] == '-')) {
    if (s[i] == '-') neg = !neg;
    ++i;
  }
  u128 mag = 0;
  int kept = 0;
  long exp = 0;
  bool half = false;
  auto take = [&](int d, bool fraction) {
    if (mag == 0 && d == 0) {
      if (fraction) --exp;
      return;
    }
    if (kept < 38) {
      mag = mag * 10 + static_cast<unsigned>(d);
      ++kept;
      if (fraction) --exp;
    } else {
      // Digits beyond the 38th only place the decimal point; the first of them still
      // decides the rounding.
      if (kept == 38) half = d >= 5;
      ++kept;
      if (!fraction) ++exp;
    }
  };
  while (i < n && IsDigit(s[i])) take(s[i++] - '0', false);
  if (i < n && s[i] == '.') {
    ++i;
    while (i < n && IsDigit(s[i])) take(s[i++] - '0', true);
  }
  if (i < n && (s[i] == 'E' || s[i] == 'e')) {
    std::size_t j = i + 1;
    bool eneg = false;
    if (j < n && (s[j] == '+' || s[j] == '-')) eneg = s[j++] == '-';
    if (j < n && IsDigit(s[j])) {
      long e = 0;
      for (; j < n && IsDigit(s[j]); ++j)
        if (e < 1000000) e = e * 10 + (s[j] - '0');
      exp += eneg ? -e : e;
    }
  }
  if (mag == 0) return {};
  return Round(neg, mag, exp, half);
}

std::string NumToString(const MNum& n0) {
  MNum n = n0;
  if (n.Exponent > kWildExp || n.Exponent < -kWildExp || n.Mantissa == std::numeric_limits<std::int64_t>::min())
    n = Tidy(n);
  char buf[24];
  if (n.Mantissa == 0) return "0";
  if (n.Exponent == 0) {
    auto r = std::to_chars(buf, buf + sizeof buf, n.Mantissa);
    return std::string(buf, r.ptr);
  }
  bool neg = n.Mantissa < 0;
  auto r = std::to_chars(buf, buf + sizeof buf, Mag(n.Mantissa));
  std::string_view digits(buf, static_cast<std::size_t>(r.ptr - buf));
  std::string out;
  if (n.Exponent > 0) {
    out.reserve(digits.size() + static_cast<std::size_t>(n.Exponent) + 1);
    if (neg) out += '-';
    out += digits;
    out.append(static_cast<std::size_t>(n.Exponent), '0');
    return out;
  }
  // A negative exponent: drop trailing zeros of the fraction as they are not significant.
  std::size_t len = digits.size();
  std::size_t frac = static_cast<std::size_t>(-n.Exponent);
  while (len > 0 && frac > 0 && digits[len - 1] == '0') {
    --len;
    --frac;
  }
  digits = digits.substr(0, len);
  if (neg) out += '-';
  if (frac == 0) {
    out += digits;
  } else if (digits.size() > frac) {
    out += digits.substr(0, digits.size() - frac);
    out += '.';
    out += digits.substr(digits.size() - frac);
  } else {
    out += '.';
    out.append(frac - digits.size(), '0');
    out += digits;
  }
  return out;
}

namespace {

// Canonic by its shape and short enough that its value is held exactly.
bool LooksCanonicShort(std::string_view s) {
  std::size_t n = s.size();
  if (n == 0 || n > 18) return false;  // at most 18 digits: always held exactly
  std::size_t i = 0;
  bool neg = s[0] == '-';
  if (neg) ++i;
  if (i == n) return false;
  if (s[i] == '0') return !neg && n == 1;  // "0" only; "01", "-0", "0.5" are not canonic
  std::size_t intStart = i;
  while (i < n && IsDigit(s[i])) ++i;
  bool hasInt = i > intStart;
  if (i == n) return hasInt;
  if (s[i] != '.') return false;
  ++i;
  std::size_t fracStart = i;
  while (i < n && IsDigit(s[i])) ++i;
  if (i != n || i == fracStart) return false;
  return s[n - 1] != '0';
}

}  // namespace

bool IsCanonic(std::string_view s) {
  if (LooksCanonicShort(s)) return true;
  // Longer texts: the same shape, and the number reads back to exactly this text (so a
  // 25-digit integer, which would be rounded, is a string).
  if (s.empty() || s.size() > 400) return false;
  std::size_t i = s[0] == '-' ? 1 : 0;
  if (i == s.size() || !(IsDigit(s[i]) || s[i] == '.')) return false;
  for (std::size_t j = i; j < s.size(); ++j)
    if (!IsDigit(s[j]) && s[j] != '.') return false;
  try {
    return NumToString(NumInterpret(s)) == s;
  } catch (const MError&) {
    return false;
  }
}

std::string Canonic(std::string_view s) {
  if (LooksCanonicShort(s)) return std::string(s);
  return NumToString(NumInterpret(s));
}

MNum NumFromInt(std::int64_t v) {
  if (v == std::numeric_limits<std::int64_t>::min()) return Round(true, Mag(v), 0, false);
  return FromIntFast(v);
}

std::optional<std::int64_t> NumToInt(const MNum& n) {
  if (n.Mantissa == 0) return 0;
  if (n.Exponent == 0) return n.Mantissa;
  if (n.Exponent > 0) {
    if (n.Exponent > 18) return std::nullopt;
    std::uint64_t p = kPow10[n.Exponent];
    std::uint64_t m = Mag(n.Mantissa);
    if (m > kMaxMant / p) return std::nullopt;
    std::int64_t v = static_cast<std::int64_t>(m * p);
    return n.Mantissa < 0 ? -v : v;
  }
  if (n.Exponent < -19) return std::nullopt;
  std::uint64_t p = kPow10[-n.Exponent];
  if (n.Mantissa % static_cast<std::int64_t>(p) != 0) return std::nullopt;
  return n.Mantissa / static_cast<std::int64_t>(p);
}

bool Truth(std::string_view s) {
  // Only whether the value is zero matters; skip the rounding and range checks where the
  // answer is plain from the digits.
  std::size_t i = 0, n = s.size();
  while (i < n && (s[i] == '+' || s[i] == '-')) ++i;
  bool nonzero = false;
  std::size_t j = i;
  for (; j < n && IsDigit(s[j]); ++j)
    if (s[j] != '0') nonzero = true;
  if (j < n && s[j] == '.')
    for (++j; j < n && IsDigit(s[j]); ++j)
      if (s[j] != '0') nonzero = true;
  if (!nonzero) return false;
  // An exponent, or so many digits that the value may leave the range: the full reading.
  if (j - i > 40 || (j < n && (s[j] == 'E' || s[j] == 'e'))) return NumInterpret(s).Mantissa != 0;
  return true;
}

// ---------------------------------------------------------------------------------------
// Arithmetic

int Compare(const MNum& a0, const MNum& b0) {
  if (a0.Exponent == b0.Exponent) return a0.Mantissa < b0.Mantissa ? -1 : a0.Mantissa > b0.Mantissa ? 1 : 0;
  MNum a = Tidy(a0), b = Tidy(b0);
  int sa = a.Mantissa < 0 ? -1 : a.Mantissa > 0 ? 1 : 0;
  int sb = b.Mantissa < 0 ? -1 : b.Mantissa > 0 ? 1 : 0;
  if (sa != sb) return sa < sb ? -1 : 1;
  if (sa == 0) return 0;
  std::uint64_t ma = Mag(a.Mantissa), mb = Mag(b.Mantissa);
  int da = Digits64(ma) + a.Exponent, db = Digits64(mb) + b.Exponent;
  int mag;
  if (da != db) {
    mag = da < db ? -1 : 1;
  } else {
    // Same order of magnitude: the exponents differ by less than 19 digits.
    if (a.Exponent > b.Exponent)
      ma *= kPow10[a.Exponent - b.Exponent];
    else
      mb *= kPow10[b.Exponent - a.Exponent];
    mag = ma < mb ? -1 : ma > mb ? 1 : 0;
  }
  return sa * mag;
}

MNum Neg(const MNum& a) {
  if (a.Mantissa == std::numeric_limits<std::int64_t>::min()) {
    MNum t = Tidy(a);
    return MNum{-t.Mantissa, t.Exponent};
  }
  return MNum{-a.Mantissa, a.Exponent};
}

MNum Add(const MNum& a0, const MNum& b0) {
  constexpr std::int64_t kSmall = std::int64_t{1} << 62;
  if (a0.Exponent == 0 && b0.Exponent == 0 && a0.Mantissa < kSmall && a0.Mantissa > -kSmall &&
      b0.Mantissa < kSmall && b0.Mantissa > -kSmall)
    return FromIntFast(a0.Mantissa + b0.Mantissa);
  MNum a = Tidy(a0), b = Tidy(b0);
  if (a.Mantissa == 0) return b;
  if (b.Mantissa == 0) return a;
  if (a.Exponent < b.Exponent) std::swap(a, b);
  bool na = a.Mantissa < 0, nb = b.Mantissa < 0;
  std::uint64_t ma = Mag(a.Mantissa), mb = Mag(b.Mantissa);
  int d = a.Exponent - b.Exponent;
  u128 wideA, wideB;
  long exp;
  if (d <= 19) {
    wideA = static_cast<u128>(ma) * kPow10[d];
    wideB = mb;
    exp = b.Exponent;
  } else {
    // b is tiny beside a: scale a to 37-38 digits and cut b to that unit. A cut b keeps a
    // nonzero last digit other than 5 so that a difference still rounds the right way.
    int k = 38 - Digits64(ma);
    wideA = static_cast<u128>(ma) * Pow10W(k);
    exp = static_cast<long>(a.Exponent) - k;
    if (k >= d) {
      wideB = static_cast<u128>(mb) * Pow10W(k - d);
    } else {
      int cut = d - k;
      bool rest;
      if (cut >= 20) {
        wideB = 0;
        rest = true;
      } else {
        wideB = mb / kPow10[cut];
        rest = mb % kPow10[cut] != 0;
      }
      unsigned last = static_cast<unsigned>(wideB % 10);
      if (rest && (last == 0 || last == 5)) ++wideB;
    }
  }
  if (na == nb) return Round(na, wideA + wideB, exp, false);
  if (wideA >= wideB) return Round(na, wideA - wideB, exp, false);
  return Round(nb, wideB - wideA, exp, false);
}

MNum Sub(const MNum& a, const MNum& b) { return Add(a, Neg(b)); }

MNum Mul(const MNum& a0, const MNum& b0) {
  constexpr std::int64_t kSmall = std::int64_t{1} << 31;
  if (a0.Exponent == 0 && b0.Exponent == 0 && a0.Mantissa < kSmall && a0.Mantissa > -kSmall &&
      b0.Mantissa < kSmall && b0.Mantissa > -kSmall)
    return FromIntFast(a0.Mantissa * b0.Mantissa);
  MNum a = Tidy(a0), b = Tidy(b0);
  if (a.Mantissa == 0 || b.Mantissa == 0) return {};
  u128 p = static_cast<u128>(Mag(a.Mantissa)) * Mag(b.Mantissa);
  return Round((a.Mantissa < 0) != (b.Mantissa < 0), p, static_cast<long>(a.Exponent) + b.Exponent, false);
}

MNum Div(const MNum& a0, const MNum& b0) {
  if (b0.Mantissa == 0) throw MError("DIVIDE");
  if (a0.Exponent == 0 && b0.Exponent == 0 && b0.Mantissa != -1 && a0.Mantissa % b0.Mantissa == 0)
    return FromIntFast(a0.Mantissa / b0.Mantissa);
  MNum a = Tidy(a0), b = Tidy(b0);
  if (a.Mantissa == 0) return {};
  std::uint64_t ma = Mag(a.Mantissa), mb = Mag(b.Mantissa);
  // Scale the dividend so that the quotient has 19 or 20 digits; the remainder rounds.
  int k = 19 + Digits64(mb) - Digits64(ma);
  u128 num = static_cast<u128>(ma) * Pow10W(k);
  u128 q = num / mb;
  u128 r = num % mb;
  bool half = r * 2 >= mb;
  return Round((a.Mantissa < 0) != (b.Mantissa < 0), q, static_cast<long>(a.Exponent) - b.Exponent - k, half);
}

namespace {

// Long division of |ma| * 10^d by mb, for quotients too wide for 128 bits.
MNum WideIntQuotient(bool neg, std::uint64_t ma, int d, std::uint64_t mb) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, ma);
  std::string digits(buf, r.ptr);
  digits.append(static_cast<std::size_t>(d), '0');
  std::string q;
  q.reserve(digits.size());
  u128 rem = 0;
  for (char c : digits) {
    rem = rem * 10 + static_cast<unsigned>(c - '0');
    q += static_cast<char>('0' + static_cast<int>(rem / mb));
    rem %= mb;
  }
  return detail::RoundDigits(neg, q, 0);
}

}  // namespace

MNum IntDiv(const MNum& a0, const MNum& b0) {
  if (b0.Mantissa == 0) throw MError("DIVIDE");
  if (a0.Exponent == 0 && b0.Exponent == 0 && b0.Mantissa != -1) return FromIntFast(a0.Mantissa / b0.Mantissa);
  MNum a = Tidy(a0), b = Tidy(b0);
  if (a.Mantissa == 0) return {};
  bool neg = (a.Mantissa < 0) != (b.Mantissa < 0);
  std::uint64_t ma = Mag(a.Mantissa), mb = Mag(b.Mantissa);
  if (a.Exponent >= b.Exponent) {
    int d = a.Exponent - b.Exponent;
    if (d > 19) return WideIntQuotient(neg, ma, d, mb);
    u128 wideA = static_cast<u128>(ma) * kPow10[d];
    return Round(neg, wideA / mb, 0, false);
  }
  int d = b.Exponent - a.Exponent;
  if (d > 19) return {};  // |a| < |b|
  u128 wideB = static_cast<u128>(mb) * kPow10[d];
  return Round(neg, ma / wideB, 0, false);
}

MNum Mod(const MNum& a0, const MNum& b0) {
  if (b0.Mantissa == 0) throw MError("DIVIDE");
  if (a0.Exponent == 0 && b0.Exponent == 0 && b0.Mantissa != -1) {
    std::int64_t r = a0.Mantissa % b0.Mantissa;
    if (r != 0 && ((r < 0) != (b0.Mantissa < 0))) r += b0.Mantissa;
    return FromIntFast(r);
  }
  MNum a = Tidy(a0), b = Tidy(b0);
  if (a.Mantissa == 0) return {};
  bool na = a.Mantissa < 0, nb = b.Mantissa < 0;
  std::uint64_t ma = Mag(a.Mantissa), mb = Mag(b.Mantissa);
  if (a.Exponent >= b.Exponent) {
    // (ma * 10^d) mod mb, one decimal place at a time.
    int d = a.Exponent - b.Exponent;
    u128 r = ma % mb;
    for (int i = 0; i < d; ++i) r = (r * 10) % mb;
    if (r != 0 && na != nb) r = mb - r;
    return Round(nb, r, b.Exponent, false);
  }
  int d = b.Exponent - a.Exponent;
  if (d > 19) {
    // |a| < |b|: a itself, or a + b when the signs differ.
    if (na == nb) return a;
    return Add(a, b);
  }
  u128 wideB = static_cast<u128>(mb) * kPow10[d];
  u128 r = ma % wideB;
  if (r != 0 && na != nb) r = wideB - r;
  return Round(nb, r, a.Exponent, false);
}

namespace {

MNum PowInt(const MNum& base, std::uint64_t n) {
  MNum result = NumFromInt(1);
  MNum b = base;
  while (true) {
    if (n & 1) result = Mul(result, b);
    n >>= 1;
    if (n == 0) break;
    b = Mul(b, b);
    if (b.Mantissa == 0 && result.Mantissa == 0) break;
  }
  return result;
}

}  // namespace

long double NumToLongDouble(const MNum& n0) {
  MNum n = Tidy(n0);
  if (n.Mantissa == 0) return 0.0L;
  long double m = static_cast<long double>(n.Mantissa);
  int e = n.Exponent;
  // Powers of ten up to 10^27 are exact in the 64-bit mantissa of a long double.
  while (e > 27) {
    m *= 1e27L;
    e -= 27;
  }
  while (e < -27) {
    m /= 1e27L;
    e += 27;
  }
  long double p = 1.0L;
  for (int i = 0; i < (e < 0 ? -e : e); ++i) p *= 10.0L;
  return e < 0 ? m / p : m * p;
}

MNum NumFromLongDouble(long double v) {
  if (std::isnan(v)) throw MError("ILLEGAL VALUE");
  if (std::isinf(v)) throw MError("MAXNUMBER");
  if (v == 0) return {};
  // 19 significant digits, the precision of the stored form.
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific, 18);
  if (r.ec != std::errc()) throw MError("ILLEGAL VALUE");
  return NumInterpret(std::string_view(buf, static_cast<std::size_t>(r.ptr - buf)));
}

MNum Pow(const MNum& a0, const MNum& b0) {
  MNum a = Tidy(a0), b = Tidy(b0);
  auto n = NumToInt(b);
  if (a.Mantissa == 0) {
    if (b.Mantissa < 0) throw MError("ILLEGAL VALUE");
    return {};  // 0**0 is 0 in this dialect
  }
  if (n) {
    if (*n == 0) return NumFromInt(1);
    if (a == NumFromInt(1)) return a;
    if (a == NumFromInt(-1)) return (*n % 2 == 0) ? NumFromInt(1) : a;
    if (*n > 0) return PowInt(a, static_cast<std::uint64_t>(*n));
    std::uint64_t m = Mag(*n);
    MNum p;
    try {
      p = PowInt(a, m);
    } catch (const MError&) {
      return {};  // the power overflows, so its reciprocal is below the smallest number
    }
    if (p.Mantissa == 0) throw MError("MAXNUMBER");
    return Div(NumFromInt(1), p);
  }
  if (b.Exponent > 0) {
    // An integer power beyond 64 bits: only the magnitude of the base decides, and the
    // power is even (it ends in a zero).
    int cmp = Compare(a.Mantissa < 0 ? Neg(a) : a, NumFromInt(1));
    if (cmp == 0) return NumFromInt(1);
    if ((cmp > 0) == (b.Mantissa > 0)) throw MError("MAXNUMBER");
    return {};
  }
  if (a.Mantissa < 0) throw MError("ILLEGAL VALUE");
  // Fractional powers go through binary floating point, then back to 19 digits.
  long double r = std::pow(NumToLongDouble(a), NumToLongDouble(b));
  if (std::isinf(r) || r > 1e147L) throw MError("MAXNUMBER");
  if (r < 1e-130L) return {};
  return NumFromLongDouble(r);
}

}  // namespace zelvar::mlib
