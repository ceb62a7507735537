#include "server/storage/KeyCodec.h"

#include "server/engine/mlib/MNumber.h"

#include <cstdint>

// Layout of one encoded subscript (the first byte says which kind it is, and the kinds are
// numbered in collation order):
//   ""                 01
//   negative number    10, ~exponent, ~digit pairs, FF
//   0                  20
//   positive number    30, exponent, digit pairs, 00
//   any other string   40, bytes with 00 -> 01 01 and 01 -> 01 02, 00
// A number is 0.p1p2..pk * 100^E with p1 and pk non-zero, so every number has exactly one
// encoding. A pair p is stored as p+1 (so the 00 terminator sorts below every pair: 0.5
// before 0.51); negative numbers store every byte complemented and end in FF, which turns
// the order around. The exponent takes one byte E+0x80 for |E| <= 126 and otherwise an
// escape byte (00 below, FF above) followed by E+0x8000 in two bytes, big-endian.

namespace zelvar::storage {

namespace {

// Texts up to this length that look canonic are canonic numbers without further checks;
// longer ones are decided by the M number model.
constexpr std::size_t kShortCanonic = 18;

constexpr unsigned char kEmpty = 0x01;
constexpr unsigned char kNegative = 0x10;
constexpr unsigned char kZero = 0x20;
constexpr unsigned char kPositive = 0x30;
constexpr unsigned char kString = 0x40;

constexpr unsigned char kEscape = 0x01;
constexpr int kShortExponent = 126;
// Numbers with more digits than any M string can hold are stored as strings; the bound
// also keeps a hostile encoding from decoding into an enormous text.
constexpr int kExponentLimit = 16384;

inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }

void AppendString(std::string& key, std::string_view s) {
  key.push_back(static_cast<char>(kString));
  std::size_t run = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    auto b = static_cast<unsigned char>(s[i]);
    if (b > kEscape) continue;
    key.append(s.data() + run, i - run);
    key.push_back(static_cast<char>(kEscape));
    key.push_back(static_cast<char>(b + 1));
    run = i + 1;
  }
  key.append(s.data() + run, s.size() - run);
  key.push_back('\0');
}

// Appends a canonic number other than "0"; false (and nothing appended) when its exponent is
// out of range.
bool AppendNumber(std::string& key, std::string_view s) {
  bool negative = s[0] == '-';
  std::string_view body = negative ? s.substr(1) : s;
  std::size_t dot = body.find('.');
  std::string_view whole = body.substr(0, dot);
  std::string_view fraction = dot == std::string_view::npos ? std::string_view{} : body.substr(dot + 1);

  // Significant digits D (first non-zero, no trailing zeros) in two pieces, and e10 with
  // value = 0.D * 10^e10.
  std::string_view first, second;
  long e10;
  if (!whole.empty()) {
    e10 = static_cast<long>(whole.size());
    if (fraction.empty()) {
      std::size_t end = whole.find_last_not_of('0');
      first = whole.substr(0, end + 1);
    } else {
      first = whole;
      second = fraction;
    }
  } else {
    std::size_t lead = fraction.find_first_not_of('0');
    e10 = -static_cast<long>(lead);
    first = fraction.substr(lead);
  }
  bool pad = (e10 % 2) != 0;  // odd: a leading 0 aligns the pairs
  long exponent = (e10 + (pad ? 1 : 0)) / 2;
  if (exponent > kExponentLimit || exponent < -kExponentLimit) return false;

  const unsigned char flip = negative ? 0xFF : 0x00;
  const std::size_t total = first.size() + second.size();
  // Kind, exponent (at most 3), pairs, terminator: written in place, then trimmed.
  const std::size_t at = key.size();
  key.resize(at + 5 + (total + 2) / 2);
  auto* out = reinterpret_cast<unsigned char*>(key.data() + at);
  *out++ = negative ? kNegative : kPositive;
  if (exponent >= -kShortExponent && exponent <= kShortExponent) {
    *out++ = static_cast<unsigned char>((exponent + 0x80) ^ flip);
  } else {
    auto biased = static_cast<std::uint16_t>(exponent + 0x8000);
    *out++ = static_cast<unsigned char>((exponent < 0 ? 0x00 : 0xFF) ^ flip);
    *out++ = static_cast<unsigned char>((biased >> 8) ^ flip);
    *out++ = static_cast<unsigned char>((biased & 0xFF) ^ flip);
  }
  // Pairs over the digits, after a leading 0 when e10 is odd; a missing last digit is 0.
  auto digit = [&](std::size_t i) -> int {
    return i < first.size() ? first[i] - '0' : second[i - first.size()] - '0';
  };
  std::size_t pos = 0;
  int hi = pad ? 0 : -1;
  while (pos < total) {
    if (hi < 0) hi = digit(pos++);
    int lo = pos < total ? digit(pos++) : 0;
    int pair = hi * 10 + lo;
    *out++ = static_cast<unsigned char>(negative ? 0xFE - pair : pair + 1);
    hi = -1;
  }
  *out++ = negative ? 0xFF : 0x00;
  key.resize(static_cast<std::size_t>(reinterpret_cast<char*>(out) - key.data()));
  return true;
}

// A positive integer of up to 18 digits, the most common subscript, in one pass: true with
// its length when in starts with exactly what AppendPositiveInteger writes for one; false
// for anything else, which the general parser then judges.
bool ParsePositiveInteger(std::string_view in, std::string* text, std::size_t& length) {
  if (in.size() < 4 || static_cast<unsigned char>(in[0]) != kPositive) return false;
  const int exponent = static_cast<unsigned char>(in[1]) - 0x80;
  if (exponent < 1 || exponent > 9) return false;
  char digits[18];
  int pairs = 0;
  std::size_t i = 2;
  for (;; ++i) {
    if (i >= in.size()) return false;
    auto b = static_cast<unsigned char>(in[i]);
    if (b == 0x00) break;
    if (b > 100 || pairs == exponent) return false;  // not a pair, or digits after the point
    int pair = b - 1;
    digits[2 * pairs] = static_cast<char>('0' + pair / 10);
    digits[2 * pairs + 1] = static_cast<char>('0' + pair % 10);
    ++pairs;
  }
  // The first and the last pair of the one encoding are not 00.
  if (pairs == 0 || (digits[0] == '0' && digits[1] == '0') ||
      (digits[2 * pairs - 2] == '0' && digits[2 * pairs - 1] == '0'))
    return false;
  if (text) {
    const int lead = digits[0] == '0' ? 1 : 0;
    text->assign(digits + lead, static_cast<std::size_t>(2 * pairs - lead));
    if (pairs < exponent) text->append(static_cast<std::size_t>(2 * (exponent - pairs)), '0');
  }
  length = i + 1;
  return true;
}

// Parses one encoded subscript. Returns its length, 0 when malformed; fills *text when
// given. Accepts only the one encoding AppendSubscript produces for the text.
std::size_t Parse(std::string_view in, std::string* text) {
  if (in.empty()) return 0;
  if (std::size_t length; ParsePositiveInteger(in, text, length)) return length;
  auto at = [&](std::size_t i) { return static_cast<unsigned char>(in[i]); };
  unsigned char kind = at(0);
  switch (kind) {
    case kEmpty:
      if (text) text->clear();
      return 1;
    case kZero:
      if (text) text->assign(1, '0');
      return 1;
    case kString: {
      std::size_t i = 1;
      if (text) text->clear();
      std::size_t run = 1;
      while (true) {
        if (i >= in.size()) return 0;
        unsigned char b = at(i);
        if (b == 0x00) break;
        if (b == kEscape) {
          if (i + 1 >= in.size()) return 0;
          unsigned char e = at(i + 1);
          if (e != 0x01 && e != 0x02) return 0;
          if (text) {
            text->append(in.data() + run, i - run);
            text->push_back(static_cast<char>(e - 1));
          }
          i += 2;
          run = i;
          continue;
        }
        ++i;
      }
      if (i == 1) return 0;  // the empty string has its own kind
      if (text) {
        text->append(in.data() + run, i - run);
        if (IsCanonicNumber(*text)) {
          // Only numbers beyond the exponent range are stored as strings.
          std::string again;
          AppendSubscript(again, *text);
          if (static_cast<unsigned char>(again[0]) != kString) return 0;
        }
      } else {
        // Without the text, rebuild it just to check canonicity when it could be a number.
        unsigned char c = at(1);
        if (IsDigit(static_cast<char>(c)) || c == '-' || c == '.') {
          std::string tmp;
          return Parse(in, &tmp);
        }
      }
      return i + 1;
    }
    case kPositive:
    case kNegative: {
      const bool negative = kind == kNegative;
      const unsigned char flip = negative ? 0xFF : 0x00;
      std::size_t i = 1;
      if (i >= in.size()) return 0;
      unsigned char e = at(i++) ^ flip;
      long exponent;
      if (e == 0x00 || e == 0xFF) {
        if (i + 2 > in.size()) return 0;
        long biased = (static_cast<long>(at(i) ^ flip) << 8) | (at(i + 1) ^ flip);
        i += 2;
        exponent = biased - 0x8000;
        if (e == 0x00 ? exponent >= -kShortExponent : exponent <= kShortExponent) return 0;
        if (exponent > kExponentLimit || exponent < -kExponentLimit) return 0;
      } else {
        if (e < 0x80 - kShortExponent || e > 0x80 + kShortExponent) return 0;
        exponent = static_cast<long>(e) - 0x80;
      }
      std::size_t firstPair = i;
      const unsigned char end = negative ? 0xFF : 0x00;
      while (true) {
        if (i >= in.size()) return 0;
        unsigned char b = at(i);
        if (b == end) break;
        int pair = negative ? 0xFE - b : b - 1;
        if (pair < 0 || pair > 99) return 0;
        ++i;
      }
      std::size_t pairs = i - firstPair;
      if (pairs == 0) return 0;
      auto pairAt = [&](std::size_t k) {
        unsigned char b = at(firstPair + k);
        return negative ? 0xFE - b : b - 1;
      };
      if (pairAt(0) == 0 || pairAt(pairs - 1) == 0) return 0;
      // Only texts that M holds as numbers take this form; a long one needs its text checked.
      std::string check;
      const bool mayBeLong = pairs * 2 + static_cast<std::size_t>(exponent < 0 ? -exponent : exponent) * 2 + 2 > kShortCanonic;
      if (!text && mayBeLong) text = &check;
      if (text) {
        // Significant digits: the pairs' digits without a leading or a trailing 0.
        const std::size_t lead = pairAt(0) < 10 ? 1 : 0;
        const std::size_t trail = pairAt(pairs - 1) % 10 == 0 ? 1 : 0;
        const std::size_t count = pairs * 2 - lead - trail;
        const long e10 = exponent * 2 - static_cast<long>(lead);
        // All digits of the pairs, then the significant run of them.
        char small[64];
        std::string large;
        char* digits = small;
        if (pairs * 2 > sizeof small) {
          large.resize(pairs * 2);
          digits = large.data();
        }
        for (std::size_t k = 0; k < pairs; ++k) {
          int p = pairAt(k);
          digits[2 * k] = static_cast<char>('0' + p / 10);
          digits[2 * k + 1] = static_cast<char>('0' + p % 10);
        }
        std::string_view sig(digits + lead, count);
        text->clear();
        if (negative) text->push_back('-');
        if (e10 >= static_cast<long>(count)) {
          text->append(sig);
          text->append(static_cast<std::size_t>(e10) - count, '0');
        } else if (e10 > 0) {
          auto whole = static_cast<std::size_t>(e10);
          text->append(sig.substr(0, whole));
          text->push_back('.');
          text->append(sig.substr(whole));
        } else {
          text->push_back('.');
          text->append(static_cast<std::size_t>(-e10), '0');
          text->append(sig);
        }
        if (mayBeLong && !IsCanonicNumber(*text)) return 0;
      }
      return i + 1;
    }
    default:
      return 0;
  }
}

}  // namespace

bool IsCanonicNumber(std::string_view s) {
  std::size_t n = s.size();
  if (n == 0) return false;
  // A long text is a number only when M arithmetic holds it exactly (about 19 digits):
  // "12345678901234567890123" is a string subscript, as it is for "]]" and for the engine.
  if (n > kShortCanonic) return mlib::IsCanonic(s);
  std::size_t i = 0;
  bool negative = s[0] == '-';
  if (negative) ++i;
  if (i == n) return false;
  if (s[i] == '0') return !negative && n == 1;
  std::size_t wholeStart = i;
  while (i < n && IsDigit(s[i])) ++i;
  bool haveWhole = i > wholeStart;
  if (i == n) return haveWhole;
  if (s[i] != '.') return false;
  ++i;
  std::size_t fractionStart = i;
  while (i < n && IsDigit(s[i])) ++i;
  if (i != n || i == fractionStart) return false;
  return s[n - 1] != '0';
}

// The common case of a positive integer without leading zeros, up to 18 digits: encoded
// in one pass. Returns false for anything else.
bool AppendPositiveInteger(std::string& key, std::string_view s) {
  const std::size_t n = s.size();
  if (n > kShortCanonic || s[0] < '1' || s[0] > '9') return false;
  unsigned char buf[2 + 10 + 1];
  buf[0] = kPositive;
  buf[1] = static_cast<unsigned char>((n + 1) / 2 + 0x80);
  unsigned char* out = buf + 2;
  const char* p = s.data();
  const char* const end = p + n;
  if (n % 2 != 0) *out++ = static_cast<unsigned char>(*p++ - '0' + 1);  // a leading 0 pads it
  for (; p < end; p += 2) {
    const unsigned hi = static_cast<unsigned char>(p[0]) - '0';
    const unsigned lo = static_cast<unsigned char>(p[1]) - '0';
    if (hi > 9 || lo > 9) return false;
    *out++ = static_cast<unsigned char>(hi * 10 + lo + 1);
  }
  // Trailing 00 pairs are implied by the exponent; the first pair never is 00.
  while (out[-1] == 1) --out;
  *out++ = 0x00;
  key.append(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(out - buf));
  return true;
}

void AppendSubscript(std::string& key, std::string_view subscript) {
  if (subscript.empty()) {
    key.push_back(static_cast<char>(kEmpty));
    return;
  }
  char c = subscript[0];
  if (c >= '1' && c <= '9' && AppendPositiveInteger(key, subscript)) return;
  if ((IsDigit(c) || c == '-' || c == '.') && IsCanonicNumber(subscript)) {
    if (subscript.size() == 1 && c == '0') {
      key.push_back(static_cast<char>(kZero));
      return;
    }
    if (AppendNumber(key, subscript)) return;
  }
  AppendString(key, subscript);
}

void AppendStringSubscript(std::string& key, std::string_view text) { AppendString(key, text); }

bool DecodeSubscripts(std::string_view encoded, std::vector<std::string>& out) {
  out.clear();
  while (!encoded.empty()) {
    std::string text;
    std::size_t len = Parse(encoded, &text);
    if (len == 0) return false;
    out.push_back(std::move(text));
    encoded.remove_prefix(len);
  }
  return true;
}

std::size_t DecodeSubscript(std::string_view encoded, std::string& text) { return Parse(encoded, &text); }

std::size_t EncodedSubscriptLength(std::string_view encoded) { return Parse(encoded, nullptr); }

void MakePrefixSuccessor(std::string& key) {
  while (!key.empty() && static_cast<unsigned char>(key.back()) == 0xFF) key.pop_back();
  if (!key.empty()) key.back() = static_cast<char>(static_cast<unsigned char>(key.back()) + 1);
}

}  // namespace zelvar::storage
