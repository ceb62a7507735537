// $ZCONVERT (case modes and the "I"/"O" translations) and $ZSTRIP.
#include <array>
#include <string>

#include "server/engine/MError.h"
#include "server/engine/mlib/CharClass.h"
#include "server/engine/mlib/MFunctions.h"

namespace zelvar::mlib {

namespace {

unsigned char Upper(unsigned char c) {
  if (c >= 'a' && c <= 'z') return static_cast<unsigned char>(c - 32);
  // Latin-1 letters à..þ (not ÷) have their capitals 32 below; ß and ÿ have none in 8 bits.
  if (c >= 224 && c <= 254 && c != 247) return static_cast<unsigned char>(c - 32);
  return c;
}

unsigned char Lower(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return static_cast<unsigned char>(c + 32);
  if (c >= 192 && c <= 222 && c != 215) return static_cast<unsigned char>(c + 32);
  return c;
}

std::string CaseMap(std::string_view s, unsigned char (*f)(unsigned char)) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(f(static_cast<unsigned char>(c)));
  return out;
}

std::string WordCase(std::string_view s) {
  // A word starts at the beginning and after a space, a double quote, an apostrophe or "(".
  std::string out(s);
  bool start = true;
  for (char& c : out) {
    auto u = static_cast<unsigned char>(c);
    c = static_cast<char>(start ? Upper(u) : Lower(u));
    start = u == ' ' || u == '"' || u == '\'' || u == '(';
  }
  return out;
}

std::string SentenceCase(std::string_view s) {
  // A sentence starts at the first non-blank character and at the first non-blank after
  // ".", "?" or "!".
  std::string out(s);
  bool start = true;
  for (char& c : out) {
    auto u = static_cast<unsigned char>(c);
    if (start && u != ' ') {
      c = static_cast<char>(Upper(u));
      start = false;
    } else {
      c = static_cast<char>(Lower(u));
    }
    if (u == '.' || u == '?' || u == '!') start = true;
  }
  return out;
}

const char kHexDigits[] = "0123456789ABCDEF";

void AppendHex2(std::string& out, unsigned char c) {
  out += kHexDigits[c >> 4];
  out += kHexDigits[c & 15];
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads up to maxDigits hex digits at s[i...]; -1 when there are none.
long ReadHex(std::string_view s, std::size_t& i, std::size_t maxDigits) {
  long v = 0;
  std::size_t n = 0;
  while (i < s.size() && n < maxDigits && HexValue(s[i]) >= 0) {
    v = v * 16 + HexValue(s[i++]);
    ++n;
  }
  return n ? v : -1;
}

std::string HtmlOut(std::string_view s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string HtmlIn(std::string_view s) {
  static const std::pair<std::string_view, char> named[] = {
      {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}, {"nbsp", '\xA0'},
  };
  std::string out;
  for (std::size_t i = 0; i < s.size();) {
    if (s[i] == '&') {
      std::size_t semi = s.find(';', i + 1);
      if (semi != std::string_view::npos && semi - i <= 10) {
        std::string_view ent = s.substr(i + 1, semi - i - 1);
        long code = -1;
        if (!ent.empty() && ent[0] == '#') {
          std::size_t j = 1;
          if (j < ent.size() && (ent[j] == 'x' || ent[j] == 'X')) {
            ++j;
            long v = ReadHex(ent, j, 6);
            if (j == ent.size()) code = v;
          } else {
            long v = 0;
            std::size_t digits = 0;
            for (; j < ent.size() && ent[j] >= '0' && ent[j] <= '9' && digits < 7; ++j, ++digits) v = v * 10 + (ent[j] - '0');
            if (digits && j == ent.size()) code = v;
          }
        } else {
          for (const auto& [name, ch] : named)
            if (ent == name) code = static_cast<unsigned char>(ch);
        }
        if (code >= 0) {
          out += code < 256 ? static_cast<char>(code) : '?';
          i = semi + 1;
          continue;
        }
      }
    }
    out += s[i++];
  }
  return out;
}

std::string UrlOut(std::string_view s) {
  std::string out;
  for (char c : s) {
    auto u = static_cast<unsigned char>(c);
    bool plain = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '-' || u == '_' ||
                 u == '.' || u == '~';
    if (plain) {
      out += c;
    } else {
      out += '%';
      AppendHex2(out, u);
    }
  }
  return out;
}

std::string UrlIn(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && HexValue(s[i + 1]) >= 0 && HexValue(s[i + 2]) >= 0) {
      out += static_cast<char>(HexValue(s[i + 1]) * 16 + HexValue(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

std::string JsOut(std::string_view s, bool json) {
  std::string out;
  for (char c : s) {
    auto u = static_cast<unsigned char>(c);
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      case '\'':
        if (json)
          out += c;
        else
          out += "\\'";
        break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      default:
        if (u < 32 || u == 127) {
          out += json ? "\\u00" : "\\x";
          AppendHex2(out, u);
        } else {
          out += c;
        }
    }
  }
  return out;
}

std::string JsIn(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\' || i + 1 == s.size()) {
      out += s[i];
      continue;
    }
    char e = s[++i];
    switch (e) {
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'v': out += '\v'; break;
      case '0': out += '\0'; break;
      case 'x':
      case 'u': {
        std::size_t j = i + 1;
        std::size_t want = e == 'x' ? 2 : 4;
        std::size_t start = j;
        long v = ReadHex(s, j, want);
        if (v >= 0 && j - start == want) {
          out += v < 256 ? static_cast<char>(v) : '?';
          i = j - 1;
        } else {
          out += e;
        }
        break;
      }
      default: out += e;  // \\ \" \' \/ and anything else stand for themselves
    }
  }
  return out;
}

std::string Utf8Out(std::string_view s) {
  std::string out;
  for (char c : s) {
    auto u = static_cast<unsigned char>(c);
    if (u < 0x80) {
      out += c;
    } else {
      out += static_cast<char>(0xC0 | (u >> 6));
      out += static_cast<char>(0x80 | (u & 0x3F));
    }
  }
  return out;
}

std::string Utf8In(std::string_view s) {
  // Characters beyond Latin-1 become "?"; bytes that are not UTF-8 pass through unchanged.
  std::string out;
  for (std::size_t i = 0; i < s.size();) {
    auto u = static_cast<unsigned char>(s[i]);
    std::size_t len = u < 0x80 ? 1 : (u & 0xE0) == 0xC0 ? 2 : (u & 0xF0) == 0xE0 ? 3 : (u & 0xF8) == 0xF0 ? 4 : 0;
    bool ok = len > 1 && i + len <= s.size();
    for (std::size_t k = 1; ok && k < len; ++k) ok = (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80;
    if (len == 1 || !ok) {
      out += s[i++];
      continue;
    }
    unsigned long cp = u & (0xFF >> (len + 1));
    for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    out += cp < 256 ? static_cast<char>(cp) : '?';
    i += len;
  }
  return out;
}

std::string Checked(std::string&& s) {
  if (s.size() > kMaxString) throw MError("MAXSTRING");
  return std::move(s);
}

std::string UpperAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return out;
}

}  // namespace

std::string ZConvert(std::string_view s, std::string_view mode, std::string_view table) {
  std::string m = UpperAscii(mode);
  if (m == "U" || m == "T") return CaseMap(s, Upper);  // no title-case letters in Latin-1
  if (m == "L") return CaseMap(s, Lower);
  if (m == "W") return WordCase(s);
  if (m == "S") return SentenceCase(s);
  if (m != "I" && m != "O") throw MError("ILLEGAL VALUE");
  bool out = m == "O";
  std::string t = UpperAscii(table);
  if (t.empty() || t == "RAW" || t == "LATIN1" || t == "SAME") return std::string(s);
  if (t == "HTML" || t == "XML") return Checked(out ? HtmlOut(s) : HtmlIn(s));
  if (t == "URL" || t == "URI") return Checked(out ? UrlOut(s) : UrlIn(s));
  if (t == "JS" || t == "JSON") return Checked(out ? JsOut(s, t == "JSON") : JsIn(s));
  if (t == "UTF8") return Checked(out ? Utf8Out(s) : Utf8In(s));
  throw MError("ILLEGAL VALUE");
}

std::string ZStrip(std::string_view s, std::string_view action, std::string_view remove, std::string_view keep) {
  bool all = false, leading = false, trailing = false, dups = false;
  std::size_t i = 0;
  for (; i < action.size(); ++i) {
    char c = action[i];
    if (c == '*')
      all = true;
    else if (c == '<')
      leading = true;
    else if (c == '>')
      trailing = true;
    else if (c == '=')
      dups = true;
    else
      break;
  }
  if (i == 0 || (all && (leading || trailing || dups))) throw MError("FUNCTION");
  // Mask codes: every plain code before any negated one ("'N": not digits).
  std::array<bool, 256> plain{}, negated{};
  bool anyPlain = false, seenNegated = false;
  for (; i < action.size(); ++i) {
    bool neg = false;
    if (action[i] == '\'') {
      neg = true;
      if (++i == action.size()) throw MError("FUNCTION");
    } else if (seenNegated) {
      throw MError("FUNCTION");
    }
    char code = action[i];
    if (code >= 'a' && code <= 'z') code = static_cast<char>(code - 32);
    std::uint8_t bits = 0;
    bool everything = false, white = false;
    switch (code) {
      case 'E': everything = true; break;
      case 'A': bits = detail::kClassU | detail::kClassL; break;
      case 'P': bits = detail::kClassP; break;
      case 'C': bits = detail::kClassC; break;
      case 'N': bits = detail::kClassN; break;
      case 'L': bits = detail::kClassL; break;
      case 'U': bits = detail::kClassU; break;
      case 'W': white = true; break;
      default: throw MError("FUNCTION");
    }
    if (neg && !anyPlain) throw MError("FUNCTION");
    std::array<bool, 256>& set = neg ? negated : plain;
    for (int b = 0; b < 256; ++b) {
      auto u = static_cast<unsigned char>(b);
      if (everything || (detail::CharClassOf(u) & bits) || (white && (u == 9 || u == 32 || u == 160)))
        set[static_cast<std::size_t>(b)] = true;
    }
    if (neg)
      seenNegated = true;
    else
      anyPlain = true;
  }
  std::array<bool, 256> strip{};
  for (int b = 0; b < 256; ++b) strip[static_cast<std::size_t>(b)] = plain[static_cast<std::size_t>(b)] && !negated[static_cast<std::size_t>(b)];
  for (char c : remove) strip[static_cast<unsigned char>(c)] = true;
  for (char c : keep) strip[static_cast<unsigned char>(c)] = false;
  auto stripped = [&](char c) { return strip[static_cast<unsigned char>(c)]; };

  if (all) {
    std::string out;
    for (char c : s)
      if (!stripped(c)) out += c;
    return out;
  }
  std::size_t from = 0, to = s.size();
  if (leading)
    while (from < to && stripped(s[from])) ++from;
  if (trailing)
    while (to > from && stripped(s[to - 1])) --to;
  std::string_view mid = s.substr(from, to - from);
  if (!dups) return std::string(mid);
  std::string out;
  for (std::size_t k = 0; k < mid.size(); ++k)
    if (!(k > 0 && mid[k] == mid[k - 1] && stripped(mid[k]))) out += mid[k];
  return out;
}

}  // namespace zelvar::mlib
