// References as text ($NAME, $QUERY, $QSUBSCRIPT) and values as ZWRITE shows them.
#include <string>
#include <vector>

#include "server/engine/MError.h"
#include "server/engine/mlib/MFunctions.h"
#include "server/engine/mlib/MNumber.h"

namespace zelvar::mlib {

namespace {

// Bytes below 32 and byte 127 count as control bytes. QuoteBytes writes them as decimal codes
// inside $c(...) and never inside quotes.
bool IsControl(unsigned char c) { return c < 32 || c == 127; }

// A string as an M expression: quoted runs with "" doubled, control bytes as $c(...),
// joined by "_"; every byte string round-trips.
std::string QuoteBytes(std::string_view s) {
  // Empty input would skip the loop and give an empty expression, so it is written as a pair of
  // quotes instead.
  if (s.empty()) return "\"\"";
  std::string out;
  std::size_t i = 0;
  while (i < s.size()) {
    // Each run after the first is joined with "_". A tab between a and b gives "a"_$c(9)_"b".
    if (!out.empty()) out += '_';
    if (IsControl(static_cast<unsigned char>(s[i]))) {
      out += "$c(";
      bool first = true;
      // Adjacent control bytes share one call, so a carriage return followed by a line feed gives
      // $c(13,10).
      for (; i < s.size() && IsControl(static_cast<unsigned char>(s[i])); ++i) {
        if (!first) out += ',';
        out += std::to_string(static_cast<unsigned char>(s[i]));
        first = false;
      }
      out += ')';
    } else {
      out += '"';
      for (; i < s.size() && !IsControl(static_cast<unsigned char>(s[i])); ++i) {
        // A quote inside a run is doubled, so a"b is written as "a""b".
        if (s[i] == '"') out += '"';
        out += s[i];
      }
      out += '"';
    }
  }
  return out;
}

// Reads one reference with a cursor FI over FS. Each Parse method moves FI past the text it
// accepts and returns false at the first byte it cannot take. Parse must use up the whole input.
class RefParser {
 public:
  explicit RefParser(std::string_view s) : FS(s) {}

  // The result is built in locals and moved into name and subs only once everything is accepted.
  // On a false return the caller's values are left as they were.
  bool Parse(std::string& name, std::vector<std::string>& subs) {
    std::string n;
    std::vector<std::string> out;
    if (!ParseName(n)) return false;
    // A name without "(" has no subscripts. "A()" fails because ParseSubscript cannot start at
    // ")".
    if (!End() && Peek() == '(') {
      ++FI;
      while (true) {
        std::string v;
        if (!ParseSubscript(v)) return false;
        out.push_back(std::move(v));
        // Input that ends before ")" fails, so "A(1" is rejected.
        if (End()) return false;
        char c = FS[FI++];
        if (c == ')') break;
        if (c != ',') return false;
      }
    }
    // Any byte left after the name or the closing ")" rejects the whole text.
    if (!End()) return false;
    name = std::move(n);
    subs = std::move(out);
    return true;
  }

 private:
  std::string_view FS;
  std::size_t FI = 0;

  bool End() const { return FI >= FS.size(); }
  char Peek() const { return FS[FI]; }
  static bool IsAlpha(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
  static bool IsDigit(char c) { return c >= '0' && c <= '9'; }

  // The returned name runs from start, so it keeps the leading ^ and any namespace prefix, quotes
  // included.
  bool ParseName(std::string& n) {
    std::size_t start = FI;
    if (!End() && Peek() == '^') {
      ++FI;
      // An extended reference names its namespace: ^|"NS"|A or ^["NS"]A.
      if (!End() && (Peek() == '|' || Peek() == '[')) {
        // The prefix closes with | when it opened with |, and with ] when it opened with [.
        char close = Peek() == '|' ? '|' : ']';
        ++FI;
        while (true) {
          if (End()) return false;
          // Quoted text is stepped over with ParseString, so a | or ] inside the quotes does not
          // close the prefix. The text itself is thrown away.
          if (Peek() == '"') {
            std::string ignored;
            if (!ParseString(ignored)) return false;
            continue;
          }
          if (Peek() == close) {
            ++FI;
            break;
          }
          ++FI;
        }
      }
    }
    // A name must start with a letter or %. Letters, digits and dots may follow.
    if (End() || !(IsAlpha(Peek()) || Peek() == '%')) return false;
    ++FI;
    while (!End() && (IsAlpha(Peek()) || IsDigit(Peek()) || Peek() == '.')) ++FI;
    if (FS[FI - 1] == '.') return false;
    n = std::string(FS.substr(start, FI - start));
    return true;
  }

  // Precondition: FI is on a quote. The method appends to v instead of replacing it, so
  // ParseSubscript can join several "_"-separated parts into one value.
  bool ParseString(std::string& v) {
    ++FI;  // the opening quote
    while (true) {
      if (End()) return false;
      char c = FS[FI++];
      if (c == '"') {
        if (!End() && Peek() == '"') {
          v += '"';
          ++FI;
          continue;
        }
        return true;
      }
      v += c;
    }
  }

  // $c(n,...), $C(...), $char(...), $CHAR(...)
  bool ParseChar(std::string& v) {
    static const std::string_view forms[] = {"$char(", "$c("};
    for (std::string_view f : forms) {
      if (FS.size() - FI >= f.size()) {
        bool match = true;
        for (std::size_t k = 0; k < f.size() && match; ++k) {
          char c = FS[FI + k];
          // Each input byte is lower-cased before the comparison, so every mix of upper and lower
          // case in "$char(" or "$c(" matches.
          if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
          match = c == f[k];
        }
        if (!match) continue;
        FI += f.size();
        while (true) {
          std::int64_t code = 0;
          std::size_t digits = 0;
          while (!End() && IsDigit(Peek())) {
            // Digits stop adding to code once it reaches 1000, so no digit run can overflow. The
            // run still fails the 255 limit: "99999" stops at 9999.
            if (code < 1000) code = code * 10 + (Peek() - '0');
            ++FI;
            ++digits;
          }
          // An empty code, as in "$c()" or "$c(,1)", fails.
          if (digits == 0 || code > 255) return false;
          v += static_cast<char>(code);
          if (End()) return false;
          char c = FS[FI++];
          if (c == ')') return true;
          if (c != ',') return false;
        }
      }
    }
    return false;
  }

  // Accepts a run of signs, then digits, an optional fraction and an optional exponent. The span
  // is passed to Canonic, and Canonic's text is what the subscript holds.
  bool ParseNumber(std::string& v) {
    std::size_t start = FI;
    while (!End() && (Peek() == '-' || Peek() == '+')) ++FI;
    std::size_t digitsStart = FI;
    while (!End() && IsDigit(Peek())) ++FI;
    if (!End() && Peek() == '.') {
      ++FI;
      while (!End() && IsDigit(Peek())) ++FI;
    }
    bool anyDigit = false;
    // A lone sign or a lone "." has no digit and is refused.
    for (std::size_t k = digitsStart; k < FI; ++k) anyDigit = anyDigit || IsDigit(FS[k]);
    if (!anyDigit) return false;
    if (!End() && (Peek() == 'E' || Peek() == 'e')) {
      std::size_t save = FI++;
      if (!End() && (Peek() == '-' || Peek() == '+')) ++FI;
      // An E with no digits after it is not consumed. Parse then meets it as an unexpected byte,
      // so "A(1E)" fails.
      if (End() || !IsDigit(Peek())) {
        FI = save;
      } else {
        while (!End() && IsDigit(Peek())) ++FI;
      }
    }
    try {
      v = Canonic(FS.substr(start, FI - start));
    } catch (const MError&) {
      return false;
    }
    return true;
  }

  bool ParseSubscript(std::string& v) {
    if (End()) return false;
    // A subscript that does not start with a quote or $ is read as a number.
    if (Peek() != '"' && Peek() != '$') return ParseNumber(v);
    while (true) {
      if (End()) return false;
      if (Peek() == '"') {
        if (!ParseString(v)) return false;
      } else if (Peek() == '$') {
        if (!ParseChar(v)) return false;
      } else {
        return false;
      }
      // Parts joined by "_" build one subscript: "a"_$c(9) gives a followed by a tab.
      if (End() || Peek() != '_') return true;
      ++FI;
    }
  }
};

}  // namespace

// Canonic subscripts are written bare and all others through QuoteBytes. A numeric-looking string
// such as "01" is therefore quoted and parses back as a string. The length is checked after each
// subscript, so an oversized list throws MAXSTRING before it is finished.
std::string FormatReference(std::string_view name, const std::vector<std::string>& subs) {
  std::string out(name);
  if (subs.empty()) return out;
  out += '(';
  for (std::size_t i = 0; i < subs.size(); ++i) {
    if (i) out += ',';
    out += IsCanonic(subs[i]) ? subs[i] : QuoteBytes(subs[i]);
    if (out.size() > kMaxString) throw MError("MAXSTRING");
  }
  out += ')';
  // The closing parenthesis alone can push the text past the limit, so the length is checked
  // again.
  if (out.size() > kMaxString) throw MError("MAXSTRING");
  return out;
}

bool ParseReference(std::string_view ref, std::string& name, std::vector<std::string>& subs) {
  RefParser p(ref);
  return p.Parse(name, subs);
}

// The same rule as for subscripts: canonic numbers are shown bare and any other bytes as a quoted
// expression.
std::string ZWriteValue(std::string_view v) {
  if (IsCanonic(v)) return std::string(v);
  return QuoteBytes(v);
}

}  // namespace zelvar::mlib
