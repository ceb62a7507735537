// $PIECE, $LENGTH, $EXTRACT, $FIND, $TRANSLATE, $REVERSE, $ASCII, $CHAR and their SET forms.
#include <array>
#include <string>

#include "../MError.h"
#include "MFunctions.h"

namespace zelvar::mlib {

namespace {

std::string Checked(std::string&& s) {
  if (s.size() > kMaxString) throw MError("MAXSTRING");
  return std::move(s);
}

// Offset where piece n (from 1) starts, or npos when there are fewer pieces.
std::size_t PieceStart(std::string_view s, std::string_view d, std::int64_t n) {
  std::size_t pos = 0;
  for (std::int64_t i = 1; i < n; ++i) {
    std::size_t hit = s.find(d, pos);
    if (hit == std::string_view::npos) return std::string_view::npos;
    pos = hit + d.size();
  }
  return pos;
}

// Offset just past piece n (from 1) when the search for it starts at piece `from` at offset
// start; the end of the string when the pieces run out first.
std::size_t PieceEnd(std::string_view s, std::string_view d, std::int64_t from, std::size_t start, std::int64_t n) {
  std::size_t pos = start;
  for (std::int64_t i = from; i < n; ++i) {
    std::size_t hit = s.find(d, pos);
    if (hit == std::string_view::npos) return s.size();
    pos = hit + d.size();
  }
  std::size_t hit = s.find(d, pos);
  return hit == std::string_view::npos ? s.size() : hit;
}

}  // namespace

std::string_view PieceView(std::string_view s, std::string_view delim, std::int64_t from, std::int64_t to) {
  if (delim.empty()) return {};
  if (from < 1) from = 1;
  if (to < from) return {};
  std::size_t start = PieceStart(s, delim, from);
  if (start == std::string_view::npos) return {};
  std::size_t end = PieceEnd(s, delim, from, start, to);
  return s.substr(start, end - start);
}

std::string Piece(std::string_view s, std::string_view delim, std::int64_t from, std::int64_t to) {
  return std::string(PieceView(s, delim, from, to));
}

std::string SetPiece(std::string_view s, std::string_view delim, std::int64_t from, std::int64_t to,
                     std::string_view value) {
  // An empty delimiter makes the whole string the one piece.
  if (delim.empty()) return std::string(value);
  if (from < 1) from = 1;
  if (to < from) return std::string(s);
  std::size_t start = PieceStart(s, delim, from);
  if (start == std::string_view::npos) {
    // Fewer pieces than `from`: pad with delimiters up to it.
    std::int64_t have = PieceCount(s, delim);
    std::int64_t missing = from - have;
    if (missing > static_cast<std::int64_t>(kMaxString) ||
        static_cast<std::size_t>(missing) * delim.size() + s.size() + value.size() > kMaxString)
      throw MError("MAXSTRING");
    std::string out(s);
    for (std::int64_t i = 0; i < missing; ++i) out += delim;
    out += value;
    return out;
  }
  std::size_t end = PieceEnd(s, delim, from, start, to);
  std::string out;
  out.reserve(start + value.size() + (s.size() - end));
  out.append(s.substr(0, start)).append(value).append(s.substr(end));
  return Checked(std::move(out));
}

std::int64_t PieceCount(std::string_view s, std::string_view delim) {
  if (delim.empty()) return 0;
  std::int64_t n = 1;
  for (std::size_t pos = s.find(delim); pos != std::string_view::npos; pos = s.find(delim, pos + delim.size())) ++n;
  return n;
}

std::string_view ExtractView(std::string_view s, std::int64_t from, std::int64_t to) {
  if (from < 1) from = 1;
  std::int64_t len = static_cast<std::int64_t>(s.size());
  if (to > len) to = len;
  if (from > to) return {};
  return s.substr(static_cast<std::size_t>(from - 1), static_cast<std::size_t>(to - from + 1));
}

std::string Extract(std::string_view s, std::int64_t from, std::int64_t to) {
  return std::string(ExtractView(s, from, to));
}

std::string SetExtract(std::string_view s, std::int64_t from, std::int64_t to, std::string_view value) {
  if (to < 1 || to < from) return std::string(s);
  if (from < 1) from = 1;
  std::int64_t len = static_cast<std::int64_t>(s.size());
  if (from > len + 1) {
    // Past the end: pad with spaces up to the position.
    if (value.size() > kMaxString || from - 1 > static_cast<std::int64_t>(kMaxString - value.size()))
      throw MError("MAXSTRING");
    std::string out(s);
    out.append(static_cast<std::size_t>(from - 1 - len), ' ');
    out += value;
    return out;
  }
  std::size_t start = static_cast<std::size_t>(from - 1);
  std::size_t end = static_cast<std::size_t>(to < len ? to : len);
  std::string out;
  out.reserve(start + value.size() + (s.size() - end));
  out.append(s.substr(0, start)).append(value).append(s.substr(end));
  return Checked(std::move(out));
}

std::int64_t Find(std::string_view s, std::string_view sub, std::int64_t start) {
  if (start < 1) start = 1;
  // An empty substring is found where the search starts.
  if (sub.empty()) return start;
  if (start - 1 > static_cast<std::int64_t>(s.size())) return 0;
  std::size_t hit = s.find(sub, static_cast<std::size_t>(start - 1));
  if (hit == std::string_view::npos) return 0;
  return static_cast<std::int64_t>(hit + sub.size()) + 1;
}

std::string Translate(std::string_view s, std::string_view from, std::string_view to) {
  // -1: keep; -2: delete; else the replacement byte. The first mention of a byte wins.
  std::array<int, 256> map;
  map.fill(-1);
  for (std::size_t i = 0; i < from.size(); ++i) {
    auto c = static_cast<unsigned char>(from[i]);
    if (map[c] != -1) continue;
    map[c] = i < to.size() ? static_cast<unsigned char>(to[i]) : -2;
  }
  std::string out;
  out.reserve(s.size());
  for (char ch : s) {
    int m = map[static_cast<unsigned char>(ch)];
    if (m == -1)
      out += ch;
    else if (m >= 0)
      out += static_cast<char>(m);
  }
  return out;
}

std::string Reverse(std::string_view s) { return std::string(s.rbegin(), s.rend()); }

std::int64_t Ascii(std::string_view s, std::int64_t pos) {
  if (pos < 1 || pos > static_cast<std::int64_t>(s.size())) return -1;
  return static_cast<unsigned char>(s[static_cast<std::size_t>(pos - 1)]);
}

std::string Char(std::int64_t code) {
  if (code < 0 || code > 255) return {};
  return std::string(1, static_cast<char>(code));
}

}  // namespace zelvar::mlib
