// Feeds arbitrary bytes to the function library. The first byte picks the area; the rest is
// split into arguments. Any M error is a fine answer; a crash, a sanitizer report or a
// broken invariant (checked below) is a fault.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "server/engine/MError.h"
#include "server/engine/mlib/MFunctions.h"
#include "server/engine/mlib/MNumber.h"

using namespace zelvar;
using namespace zelvar::mlib;

namespace {

// __builtin_trap ends the process, so the fuzzer records the input as a crash.
void Check(bool ok) {
  if (!ok) __builtin_trap();
}

// Splits at the first NUL; without one, in the middle.
std::pair<std::string_view, std::string_view> Split(std::string_view s) {
  // A NUL lets the fuzzer choose where the cut falls. The NUL itself belongs to neither half.
  std::size_t cut = s.find('\0');
  if (cut == std::string_view::npos) return {s.substr(0, s.size() / 2), s.substr(s.size() / 2)};
  return {s.substr(0, cut), s.substr(cut + 1)};
}

// Byte i is read as signed, giving -128 to 127, or 0 when i is past the end. Positions and counts
// can therefore be negative or out of range.
std::int64_t SmallInt(std::string_view s, std::size_t i) {
  if (i >= s.size()) return 0;
  return static_cast<std::int64_t>(static_cast<signed char>(s[i]));
}

void Numbers(std::string_view data) {
  auto [a, b] = Split(data);
  MNum x, y;
  // Inputs where either half makes NumInterpret throw are dropped.
  try {
    x = NumInterpret(a);
    y = NumInterpret(b);
  } catch (const MError&) {
    return;
  }
  // Canonic text reads back to the same number and is a fixed point.
  std::string tx = NumToString(x);
  Check(NumInterpret(tx) == x);
  Check(Canonic(tx) == tx);
  Check(IsCanonic(tx));
  // Canonic of the raw text must equal the text of the number read from it.
  Check(Canonic(a) == tx);
  Check(Compare(x, x) == 0);
  // Swapping the operands must flip the sign of the comparison.
  Check(Compare(x, y) == -Compare(y, x));
  // For each operation that does not throw, the result's text must read back as the same number.
  MNum (*ops[])(const MNum&, const MNum&) = {Add, Sub, Mul, Div, IntDiv, Mod, Pow};
  for (auto op : ops) {
    try {
      MNum r = op(x, y);
      std::string t = NumToString(r);
      Check(NumInterpret(t) == r);
    } catch (const MError&) {
    }
  }
  try {
    // x minus x must compare equal to a default MNum.
    Check(Compare(Sub(x, x), MNum{}) == 0);
  } catch (const MError&) {
  }
  (void)Truth(a);
  (void)SortsAfter(a, b);
}

void Patterns(std::string_view data) {
  auto [p, s] = Split(data);
  // The subject is cut to 512 bytes before matching.
  if (s.size() > 512) s = s.substr(0, 512);
  try {
    Pattern pat = Pattern::Compile(p);
    (void)pat.Match(s);
  } catch (const MError&) {
  }
}

void Lists(std::string_view data) {
  auto [l, v] = Split(data);
  // Validity is taken before ListLength runs. If ListLength returns without throwing, the list
  // must have been valid.
  bool valid = ListValid(l);
  try {
    std::int64_t n = ListLength(l);
    Check(valid);
    // Indexes -1 to n+1 include positions past both ends of the list.
    for (std::int64_t i = -1; i <= n + 1; ++i) {
      (void)ListElement(l, i);
      (void)ListData(l, i);
    }
    (void)ListRange(l, SmallInt(v, 0), SmallInt(v, 1));
    (void)ListFind(l, v, SmallInt(v, 2));
    (void)ListToString(l, ",", true);
    (void)ListSame(l, l);
    std::string updated = SetListRange(l, SmallInt(v, 3), SmallInt(v, 4), ListBuild({ListItem{std::string(v), false}}));
    // Replacing any range with a one-element list must leave a valid list.
    Check(ListValid(updated));
  } catch (const MError&) {
  }
  try {
    // The second of the three items is absent. The third is marked numeric, so element 3 must read
    // back as the canonic number of v.
    std::string built = ListBuild({ListItem{std::string(l), false}, std::nullopt, ListItem{std::string(v), true}});
    Check(ListElement(built, 1) == std::string(l));
    Check(ListElement(built, 3) == NumToString(NumInterpret(v)));
  } catch (const MError&) {
  }
  try {
    // The delimiter is the first byte of v, or "," when v is empty. Converting to a list and back
    // must return l unchanged.
    std::string fs = ListFromString(l, v.empty() ? std::string_view(",") : v.substr(0, 1));
    Check(ListToString(fs, v.empty() ? std::string_view(",") : v.substr(0, 1), false) == l);
  } catch (const MError&) {
  }
}

void Strings(std::string_view data) {
  auto [s, d] = Split(data);
  // Both bounds come from signed bytes of d. Masks such as t & 31 keep widths, formats and
  // precisions small and non-negative.
  std::int64_t f = SmallInt(d, 0), t = SmallInt(d, 1);
  try {
    (void)Piece(s, d.substr(0, 2), f, t);
    (void)SetPiece(s, d.substr(0, 2), f, t, "v");
    (void)PieceCount(s, d.substr(0, 2));
    (void)Extract(s, f, t);
    (void)SetExtract(s, f, t, "v");
    (void)Find(s, d.substr(0, 3), f);
    (void)Translate(s, d, s);
    (void)Justify3(s, f, t & 31);
    (void)FNumber(s, d.substr(0, 3), t & 15);
    (void)ZStrip(s, d.substr(0, 4), "", "");
    (void)ZConvert(s, d.substr(0, 1), d.substr(1, 4));
    (void)ZDate(s, f, std::nullopt, t);
    (void)ZDateH(s, f & 15);
    (void)ZTime(s, f & 7, t & 15);
    (void)ZTimeH(s, std::nullopt);
  } catch (const MError&) {
  }
}

// A reference that parses must format and parse back to the same name and subscripts.
void References(std::string_view data) {
  std::string name;
  std::vector<std::string> subs;
  if (ParseReference(data, name, subs)) {
    std::string again;
    std::vector<std::string> back;
    try {
      Check(ParseReference(FormatReference(name, subs), again, back));
      Check(again == name && back == subs);
    } catch (const MError&) {
    }
  }
  // Any byte string, used as the only subscript of ^G, must round-trip.
  std::vector<std::string> one{std::string(data)};
  std::string text = FormatReference("^G", one);
  Check(ParseReference(text, name, subs) && subs == one);
  (void)ZWriteValue(data);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  // An empty input has no selector byte and is ignored.
  if (size == 0) return 0;
  std::string_view data(reinterpret_cast<const char*>(bytes) + 1, size - 1);
  // Inputs over 40000 bytes after the selector are skipped.
  if (data.size() > 40000) return 0;
  switch (bytes[0] % 5) {
    case 0: Numbers(data); break;
    case 1: Patterns(data); break;
    case 2: Lists(data); break;
    case 3: Strings(data); break;
    case 4: References(data); break;
  }
  return 0;
}
