// Collation of subscripts and the string relations "]]", "]" and "[".
#include "server/engine/mlib/MNumber.h"

namespace zelvar::mlib {

namespace {

// The order of the classes matters: "" first, then canonic numbers, then other strings.
int CollationClass(std::string_view s) {
  if (s.empty()) return 0;
  return IsCanonic(s) ? 1 : 2;
}

}  // namespace

bool SortsAfter(std::string_view a, std::string_view b) {
  int ca = CollationClass(a), cb = CollationClass(b);
  if (ca != cb) return ca > cb;
  if (ca == 1) return Compare(NumInterpret(a), NumInterpret(b)) > 0;
  return a > b;
}

bool Follows(std::string_view a, std::string_view b) { return a > b; }

bool Contains(std::string_view a, std::string_view b) { return a.find(b) != std::string_view::npos; }

}  // namespace zelvar::mlib
