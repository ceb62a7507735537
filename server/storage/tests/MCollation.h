#pragma once
// An independent reference of M collation for tests and fuzzing: "" first, canonic numbers
// by exact decimal value, then other strings in unsigned byte order.
#include <algorithm>
#include <string_view>

#include "server/storage/KeyCodec.h"

namespace zelvar::storage::testing {

// Compares two non-negative decimal magnitudes given as canonic texts without sign.
inline int CompareMagnitude(std::string_view a, std::string_view b) {
  auto split = [](std::string_view s, std::string_view& whole, std::string_view& frac) {
    std::size_t dot = s.find('.');
    whole = s.substr(0, dot);
    frac = dot == std::string_view::npos ? std::string_view{} : s.substr(dot + 1);
    if (whole == "0") whole = {};
  };
  std::string_view aw, af, bw, bf;
  split(a, aw, af);
  split(b, bw, bf);
  if (aw.size() != bw.size()) return aw.size() < bw.size() ? -1 : 1;
  if (int c = aw.compare(bw)) return c < 0 ? -1 : 1;
  std::size_t n = std::max(af.size(), bf.size());
  for (std::size_t i = 0; i < n; ++i) {
    char x = i < af.size() ? af[i] : '0';
    char y = i < bf.size() ? bf[i] : '0';
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

inline int CompareNumbers(std::string_view a, std::string_view b) {
  bool an = a[0] == '-', bn = b[0] == '-';
  if (an != bn) return an ? -1 : 1;
  int c = CompareMagnitude(an ? a.substr(1) : a, bn ? b.substr(1) : b);
  return an ? -c : c;
}

inline int Rank(std::string_view s) {
  if (s.empty()) return 0;
  return IsCanonicNumber(s) ? 1 : 2;
}

inline int ReferenceCollate(std::string_view a, std::string_view b) {
  int ra = Rank(a), rb = Rank(b);
  if (ra != rb) return ra < rb ? -1 : 1;
  if (ra == 0) return 0;
  if (ra == 1) return CompareNumbers(a, b);
  int c = a.compare(b);  // std::string_view compares bytes as unsigned char
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

}  // namespace zelvar::storage::testing
