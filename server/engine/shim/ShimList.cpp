// Temporary stand-in for the function library's $LIST functions until it lands.
#include "engine/MError.h"
#include "engine/mlib/MFunctions.h"
#include "engine/mlib/MNumber.h"

namespace zelvar::mlib {
namespace {

struct Elem {
  std::size_t Start, Size;  // whole element
  int Type;                 // 0 undefined
  std::string_view Data;
};

bool Next(std::string_view l, std::size_t& pos, Elem& e) {
  if (pos >= l.size()) return false;
  unsigned char b = l[pos];
  e.Start = pos;
  if (b == 1) {
    e.Size = 1;
    e.Type = 0;
    e.Data = {};
  } else if (b == 0) {
    if (pos + 3 > l.size()) throw MError("LIST");
    std::size_t m = static_cast<unsigned char>(l[pos + 1]) | (static_cast<unsigned char>(l[pos + 2]) << 8);
    if (m == 0 || pos + 3 + m > l.size()) throw MError("LIST");
    e.Size = m + 3;
    e.Type = static_cast<unsigned char>(l[pos + 3]);
    e.Data = l.substr(pos + 4, m - 1);
  } else {
    if (pos + b > l.size()) throw MError("LIST");
    e.Size = b;
    e.Type = static_cast<unsigned char>(l[pos + 1]);
    e.Data = l.substr(pos + 2, b - 2);
  }
  pos += e.Size;
  return true;
}

std::string Header(int type, std::string_view data) {
  std::string r;
  if (data.size() <= 253) {
    r.push_back(static_cast<char>(data.size() + 2));
  } else {
    std::size_t m = data.size() + 1;
    r.push_back(0);
    r.push_back(static_cast<char>(m & 0xFF));
    r.push_back(static_cast<char>(m >> 8));
  }
  r.push_back(static_cast<char>(type));
  r.append(data);
  return r;
}

std::string IntBytes(std::int64_t v, int& type) {
  std::string d;
  if (v >= 0) {
    type = 4;
    std::uint64_t u = v;
    while (u) { d.push_back(static_cast<char>(u & 0xFF)); u >>= 8; }
  } else {
    type = 5;
    std::uint64_t u = static_cast<std::uint64_t>(-(v + 1));
    while (u) { d.push_back(static_cast<char>(255 - (u & 0xFF))); u >>= 8; }
  }
  return d;
}

std::int64_t ReadInt(std::string_view d, bool neg) {
  std::uint64_t u = 0;
  for (std::size_t i = d.size(); i-- > 0;) {
    unsigned char b = d[i];
    if (neg) b = 255 - b;
    u = (u << 8) | b;
  }
  return neg ? -static_cast<std::int64_t>(u) - 1 : static_cast<std::int64_t>(u);
}

std::string Decode(const Elem& e) {
  switch (e.Type) {
    case 1: return std::string(e.Data);
    case 4: return std::to_string(ReadInt(e.Data, false));
    case 5: return std::to_string(ReadInt(e.Data, true));
    case 6: case 7: {
      if (e.Data.empty()) throw MError("LIST");
      int exp = static_cast<unsigned char>(e.Data[0]) - 256;
      std::int64_t m = ReadInt(e.Data.substr(1), e.Type == 7);
      return NumToString(MNum{m, exp});
    }
    default: return std::string(e.Data);
  }
}

std::string EncodeItem(const ListItem& it) {
  if (!it.IsNumber) return Header(1, it.Value);
  MNum n = NumInterpret(it.Value);
  int type;
  if (n.Exponent >= 0) {
    if (auto i = NumToInt(n)) {
      std::string d = IntBytes(*i, type);
      return Header(type, d);
    }
    return Header(1, it.Value);
  }
  std::string d = IntBytes(n.Mantissa, type);
  d.insert(d.begin(), static_cast<char>(256 + n.Exponent));
  return Header(type + 2, d);
}

}  // namespace

std::string ListBuild(const std::vector<std::optional<ListItem>>& items) {
  std::string r;
  for (auto& i : items) {
    if (!i) r.push_back(1);
    else r += EncodeItem(*i);
    if (r.size() > kMaxString) throw MError("MAXSTRING");
  }
  return r;
}

std::optional<std::string> ListElement(std::string_view list, std::int64_t pos) {
  if (pos == -1) pos = ListLength(list);
  if (pos < 1) return std::nullopt;
  std::size_t p = 0;
  Elem e;
  std::int64_t i = 0;
  while (Next(list, p, e)) {
    if (++i == pos) {
      if (e.Type == 0) return std::nullopt;
      return Decode(e);
    }
  }
  return std::nullopt;
}

std::string ListRange(std::string_view list, std::int64_t from, std::int64_t to) {
  std::int64_t n = ListLength(list);
  if (from == -1) from = n;
  if (to == -1) to = n;
  if (from < 1) from = 1;
  std::size_t p = 0, start = list.size(), end = list.size();
  Elem e;
  std::int64_t i = 0;
  while (Next(list, p, e)) {
    ++i;
    if (i == from) start = e.Start;
    if (i == to) { end = p; break; }
  }
  if (start >= end || to < from) return {};
  return std::string(list.substr(start, end - start));
}

std::string SetListRange(std::string_view list, std::int64_t from, std::int64_t to, std::string_view value) {
  std::int64_t n = ListLength(list);
  if (from == -1) from = n;
  if (to == -1) to = n;
  std::string r(list);
  while (n < from - 1) { r.push_back(1); ++n; }
  if (n < from) return r + std::string(value);
  std::size_t p = 0, start = r.size(), end = r.size();
  Elem e;
  std::int64_t i = 0;
  std::string_view rv(r);
  while (Next(rv, p, e)) {
    ++i;
    if (i == from) start = e.Start;
    if (i == to) { end = p; break; }
  }
  return r.substr(0, start) + std::string(value) + r.substr(end);
}

std::int64_t ListLength(std::string_view list) {
  std::size_t p = 0;
  Elem e;
  std::int64_t n = 0;
  while (Next(list, p, e)) ++n;
  return n;
}

std::int64_t ListData(std::string_view list, std::int64_t pos) {
  return ListElement(list, pos) ? 1 : 0;
}

std::int64_t ListFind(std::string_view list, std::string_view value, std::int64_t after) {
  std::size_t p = 0;
  Elem e;
  std::int64_t i = 0;
  while (Next(list, p, e)) {
    ++i;
    if (i > after && e.Type != 0 && Decode(e) == value) return i;
  }
  return 0;
}

bool ListSame(std::string_view a, std::string_view b) {
  std::int64_t n = ListLength(a);
  if (n != ListLength(b)) return false;
  for (std::int64_t i = 1; i <= n; ++i)
    if (ListElement(a, i) != ListElement(b, i)) return false;
  return true;
}

bool ListValid(std::string_view list) {
  try {
    ListLength(list);
    return true;
  } catch (const MError&) {
    return false;
  }
}

std::string ListToString(std::string_view list, std::string_view delim, bool skip) {
  std::string r;
  std::size_t p = 0;
  Elem e;
  bool first = true;
  while (Next(list, p, e)) {
    if (e.Type == 0 && skip) continue;
    if (!first) r.append(delim);
    first = false;
    if (e.Type != 0) r += Decode(e);
  }
  return r;
}

std::string ListFromString(std::string_view s, std::string_view delim) {
  std::vector<std::optional<ListItem>> items;
  if (delim.empty()) delim = ",";
  std::size_t pos = 0;
  for (;;) {
    std::size_t f = s.find(delim, pos);
    items.push_back(ListItem{std::string(s.substr(pos, f == std::string_view::npos ? std::string_view::npos : f - pos)), false});
    if (f == std::string_view::npos) break;
    pos = f + delim.size();
  }
  return ListBuild(items);
}

}  // namespace zelvar::mlib
