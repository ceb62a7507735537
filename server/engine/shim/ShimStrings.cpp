// Temporary stand-in for the function library's string intrinsics until it lands.
#include <algorithm>
#include <cstring>

#include "engine/MError.h"
#include "engine/mlib/MFunctions.h"
#include "engine/mlib/MNumber.h"

namespace zelvar::mlib {

static void CheckLen(std::size_t n) {
  if (n > kMaxString) throw MError("MAXSTRING");
}

std::string Piece(std::string_view s, std::string_view d, std::int64_t from, std::int64_t to) {
  if (d.empty() || to < from || to < 1) return {};
  if (from < 1) from = 1;
  std::int64_t n = 1;
  std::size_t pos = 0, start = std::string_view::npos;
  if (from == 1) start = 0;
  while (true) {
    std::size_t f = s.find(d, pos);
    if (f == std::string_view::npos) {
      if (start == std::string_view::npos) return {};
      return std::string(s.substr(start));
    }
    if (n == to) {
      if (start == std::string_view::npos) return {};
      return std::string(s.substr(start, f - start));
    }
    ++n;
    pos = f + d.size();
    if (n == from) start = pos;
  }
}

std::int64_t PieceCount(std::string_view s, std::string_view d) {
  if (d.empty()) return 0;
  std::int64_t n = 1;
  std::size_t pos = 0;
  while ((pos = s.find(d, pos)) != std::string_view::npos) {
    ++n;
    pos += d.size();
  }
  return n;
}

std::string SetPiece(std::string_view s, std::string_view d, std::int64_t from, std::int64_t to,
                     std::string_view value) {
  if (d.empty() || to < from || to < 1) return std::string(s);
  if (from < 1) from = 1;
  std::int64_t count = PieceCount(s, d);
  std::string r(s);
  if (count < from) {
    for (std::int64_t i = count; i < from; ++i) r.append(d);
    r.append(value);
    CheckLen(r.size());
    return r;
  }
  // locate start of piece from and end of piece to
  std::size_t pos = 0;
  for (std::int64_t i = 1; i < from; ++i) pos = s.find(d, pos) + d.size();
  std::size_t end = pos;
  for (std::int64_t i = from; i <= to; ++i) {
    std::size_t f = s.find(d, end);
    if (f == std::string_view::npos) {
      end = s.size();
      break;
    }
    end = (i == to) ? f : f + d.size();
  }
  r = std::string(s.substr(0, pos)) + std::string(value) + std::string(s.substr(end));
  CheckLen(r.size());
  return r;
}

std::string Extract(std::string_view s, std::int64_t from, std::int64_t to) {
  if (from < 1) from = 1;
  if (to > static_cast<std::int64_t>(s.size())) to = static_cast<std::int64_t>(s.size());
  if (to < from) return {};
  return std::string(s.substr(from - 1, to - from + 1));
}

std::string SetExtract(std::string_view s, std::int64_t from, std::int64_t to, std::string_view value) {
  if (from < 1) from = 1;
  if (to < from) return std::string(s);
  std::string r(s);
  if (static_cast<std::int64_t>(r.size()) < from - 1) r.resize(from - 1, ' ');
  std::size_t end = std::min<std::size_t>(r.size(), to);
  r = r.substr(0, from - 1) + std::string(value) + r.substr(end);
  CheckLen(r.size());
  return r;
}

std::int64_t Find(std::string_view s, std::string_view sub, std::int64_t start) {
  if (start < 1) start = 1;
  if (start > static_cast<std::int64_t>(s.size()) + 1) return 0;
  if (sub.empty()) return start;
  std::size_t f = s.find(sub, start - 1);
  return f == std::string_view::npos ? 0 : static_cast<std::int64_t>(f + sub.size() + 1);
}

std::string Justify(std::string_view s, std::int64_t width) {
  if (width > static_cast<std::int64_t>(kMaxString)) throw MError("MAXSTRING");
  if (width <= static_cast<std::int64_t>(s.size())) return std::string(s);
  return std::string(width - s.size(), ' ') + std::string(s);
}

std::string Justify3(std::string_view num, std::int64_t width, std::int64_t decimals) {
  if (decimals < 0) throw MError("FUNCTION");
  if (decimals > 1000) throw MError("MAXSTRING");
  std::string c = Canonic(num);
  bool neg = !c.empty() && c[0] == '-';
  if (neg) c = c.substr(1);
  std::size_t dot = c.find('.');
  std::string whole = dot == std::string::npos ? c : c.substr(0, dot);
  std::string frac = dot == std::string::npos ? "" : c.substr(dot + 1);
  if (whole.empty()) whole = "0";
  if (static_cast<std::int64_t>(frac.size()) > decimals) {
    bool up = frac[decimals] >= '5';
    frac.resize(decimals);
    if (up) {
      std::string digits = whole + frac;
      int i = static_cast<int>(digits.size()) - 1;
      while (i >= 0) {
        if (digits[i] == '9') {
          digits[i] = '0';
          --i;
        } else {
          ++digits[i];
          break;
        }
      }
      if (i < 0) digits.insert(digits.begin(), '1');
      whole = digits.substr(0, digits.size() - frac.size());
      frac = digits.substr(digits.size() - frac.size());
    }
  }
  frac.resize(decimals, '0');
  std::string r = whole;
  if (decimals > 0) r += "." + frac;
  bool zero = r.find_first_not_of("0.") == std::string::npos;
  if (neg && !zero) r = "-" + r;
  return Justify(r, width);
}

std::string FNumber(std::string_view num, std::string_view format, std::optional<std::int64_t> decimals) {
  std::string r = decimals ? Justify3(num, 0, *decimals) : Canonic(num);
  bool neg = !r.empty() && r[0] == '-';
  std::string body = neg ? r.substr(1) : r;
  std::string f(format);
  for (char& ch : f) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  if (f.find(',') != std::string::npos) {
    std::size_t dot = body.find('.');
    std::string whole = body.substr(0, dot);
    std::string rest = dot == std::string::npos ? "" : body.substr(dot);
    std::string g;
    int k = 0;
    for (int i = static_cast<int>(whole.size()) - 1; i >= 0; --i) {
      g.insert(g.begin(), whole[i]);
      if (++k % 3 == 0 && i > 0) g.insert(g.begin(), ',');
    }
    body = g + rest;
  }
  if (neg && f.find('-') == std::string::npos) return "-" + body;
  if (!neg && f.find('+') != std::string::npos && r != "0") return "+" + body;
  return body;
}

std::string Translate(std::string_view s, std::string_view from, std::string_view to) {
  std::string r;
  for (char c : s) {
    std::size_t p = from.find(c);
    if (p == std::string_view::npos) r.push_back(c);
    else if (p < to.size()) r.push_back(to[p]);
  }
  return r;
}

std::string Reverse(std::string_view s) { return std::string(s.rbegin(), s.rend()); }

std::int64_t Ascii(std::string_view s, std::int64_t pos) {
  if (pos < 1 || pos > static_cast<std::int64_t>(s.size())) return -1;
  return static_cast<unsigned char>(s[pos - 1]);
}

std::string Char(std::int64_t code) {
  if (code < 0 || code > 255) return {};
  return std::string(1, static_cast<char>(code));
}

std::string ZConvert(std::string_view s, std::string_view mode, std::string_view) {
  std::string r(s);
  char m = mode.empty() ? 'U' : static_cast<char>(std::toupper(static_cast<unsigned char>(mode[0])));
  if (m == 'U') for (char& c : r) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  else if (m == 'L') for (char& c : r) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return r;
}

std::string ZStrip(std::string_view s, std::string_view action, std::string_view remove, std::string_view keep) {
  auto strip = [&](unsigned char c) {
    if (keep.find(static_cast<char>(c)) != std::string_view::npos) return false;
    for (char m : remove) {
      switch (std::toupper(static_cast<unsigned char>(m))) {
        case 'W': if (c == ' ' || c == '\t') return true; break;
        case 'C': if (c < 32 || c == 127) return true; break;
        case 'P': if (std::ispunct(c) || c == ' ') return true; break;
        case 'A': if (std::isalpha(c)) return true; break;
        case 'N': if (std::isdigit(c)) return true; break;
        case 'L': if (std::islower(c)) return true; break;
        case 'U': if (std::isupper(c)) return true; break;
        case 'E': return true;
      }
    }
    return false;
  };
  std::string r(s);
  if (action.find('<') != std::string_view::npos || action.find('*') != std::string_view::npos) {
    std::size_t i = 0;
    while (i < r.size() && strip(r[i])) ++i;
    r.erase(0, i);
  }
  if (action.find('>') != std::string_view::npos || action.find('*') != std::string_view::npos) {
    while (!r.empty() && strip(r.back())) r.pop_back();
  }
  if (action.find('*') != std::string_view::npos) {
    std::string t;
    for (char c : r) if (!strip(c)) t.push_back(c);
    r = t;
  }
  return r;
}

}  // namespace zelvar::mlib
