// $LIST values: the server's binary list format, read and written byte for byte as the
// client's list codec expects. An element is a length header (one byte 2..255, or 0 and a
// 16-bit little-endian length), a type byte and data; the single byte 1 is an undefined
// element.
#include <bit>
#include <charconv>
#include <cstring>
#include <string>
#include <vector>

#include "../MError.h"
#include "mvalues/ListCodec.h"
#include "MFunctions.h"
#include "MNumber.h"
#include "NumDetail.h"

namespace zelvar::mlib {

namespace {

using orvane::mvalues::listcodec::ListElement;
using Element = ListElement;
namespace codec = orvane::mvalues::listcodec;
using codec::kDouble, codec::kNegativeDecimal, codec::kNegativeInteger, codec::kPositiveDecimal,
    codec::kPositiveInteger, codec::kString, codec::kUnicode;

// Every malformed-list path ends here with a LIST error.
[[noreturn]] void Malformed() { throw MError("LIST"); }

// Reads the element at offset; false at the end of the list. Malformed bytes raise LIST.
bool ReadValidElement(std::string_view list, std::size_t offset, Element& e) {
  // A truncated element is an error rather than an end, so a list cut mid-element is never read as
  // a shorter list.
  switch (codec::ReadElement(list, offset, e)) {
    case codec::ReadStatus::End:
      return false;
    case codec::ReadStatus::Truncated:
      Malformed();
    case codec::ReadStatus::Element:
      break;
  }
  if (e.ZeroCount) Malformed();
  // An undefined element carries no type or data to check.
  if (!e.Defined) return true;
  // Size limits by type: integers fit in eight bytes, decimals take an exponent byte plus up to
  // eight mantissa bytes, and doubles take exactly eight. Any other type byte is malformed.
  switch (e.Type) {
    case kString:
      break;
    case kUnicode:
      // Unicode data is read as two-byte units, so an odd length is malformed.
      if (e.Data.size() % 2) Malformed();
      break;
    case kPositiveInteger:
      if (e.Data.size() > 8) Malformed();
      break;
    case kNegativeInteger:
      // Eight bytes of a negative value must carry its sign bit.
      if (e.Data.size() > 8 || (e.Data.size() == 8 && !(static_cast<unsigned char>(e.Data[7]) & 0x80))) Malformed();
      break;
    case kPositiveDecimal:
      if (e.Data.empty() || e.Data.size() > 9) Malformed();
      break;
    case kNegativeDecimal:
      // As for integers, a full eight-byte negative mantissa after the exponent byte must have its
      // top bit set.
      if (e.Data.empty() || e.Data.size() > 9 || (e.Data.size() == 9 && !(static_cast<unsigned char>(e.Data[8]) & 0x80)))
        Malformed();
      break;
    case kDouble:
      if (e.Data.size() != 8) Malformed();
      break;
    default:
      Malformed();
  }
  return true;
}

// Walks and validates the whole list. Each entry keeps its Offset and Size, which ListRange and
// SetListRange use to splice raw bytes.
std::vector<Element> AllElements(std::string_view list) {
  std::vector<Element> out;
  Element e;
  for (std::size_t off = 0; ReadValidElement(list, off, e); off += e.Size) out.push_back(e);
  return out;
}

// Call sites read positive data with fill 0 and negative data with fill 0xFF.
std::uint64_t LittleEndian(std::string_view bytes, unsigned char fill) { return codec::LittleEndian(bytes, fill); }

// Gives an element's value as M text: strings as stored, numbers in canonic form, so integer 100
// and string "100" read alike.
std::string ElementText(const Element& e) {
  switch (e.Type) {
    case kString:
      return std::string(e.Data);
    case kUnicode: {
      std::string out;
      for (std::size_t i = 0; i + 1 < e.Data.size(); i += 2) {
        // Low byte first; a unit of 0x00E9 becomes the single byte 0xE9.
        unsigned c = static_cast<unsigned char>(e.Data[i]) | (static_cast<unsigned>(static_cast<unsigned char>(e.Data[i + 1])) << 8);
        out += c < 256 ? static_cast<char>(c) : '?';  // an 8-bit system cannot hold the rest
      }
      return out;
    }
    case kPositiveInteger: {
      char buf[24];
      auto r = std::to_chars(buf, buf + sizeof buf, LittleEndian(e.Data, 0));
      return std::string(buf, r.ptr);
    }
    case kNegativeInteger: {
      char buf[24];
      auto r = std::to_chars(buf, buf + sizeof buf, static_cast<std::int64_t>(LittleEndian(e.Data, 0xFF)));
      return std::string(buf, r.ptr);
    }
    case kPositiveDecimal:
    case kNegativeDecimal: {
      // The exponent byte is a signed power of ten.
      int exp = static_cast<signed char>(static_cast<unsigned char>(e.Data[0]));
      std::string_view mant = e.Data.substr(1);
      if (e.Type == kPositiveDecimal)
        return NumToString(detail::Round(false, LittleEndian(mant, 0), exp, false));
      std::int64_t m = static_cast<std::int64_t>(LittleEndian(mant, 0xFF));
      // Unsigned negation gives the magnitude; Round then normalises it and NumToString writes
      // canonic text.
      std::uint64_t mag = 0 - static_cast<std::uint64_t>(m);
      return NumToString(detail::Round(true, mag, exp, false));
    }
    case kDouble: {
      double d = std::bit_cast<double>(LittleEndian(e.Data, 0));
      // NaN is the only value that is unequal to itself.
      if (d != d) return "NAN";
      if (d == __builtin_inf()) return "INF";
      if (d == -__builtin_inf()) return "-INF";
      char buf[40];
      auto r = std::to_chars(buf, buf + sizeof buf, d);
      std::string text(buf, r.ptr);
      try {
        // Passing through the decimal reader gives canonic form, so 0.5 prints as ".5".
        return NumToString(NumInterpret(text));
      } catch (const MError&) {
        // Beyond the decimal range: the double's own text, exponent and all.
        for (char& c : text)
          if (c == 'e') c = 'E';
        // Example: 1e+300 exceeds the stored range and comes back as "1E+300".
        return text;
      }
    }
  }
  // Reached only for a type not handled by the switch.
  Malformed();
}

void AppendString(std::string& out, std::string_view s) {
  // A false result from the codec is reported as MAXSTRING.
  if (!codec::AppendString(out, s)) throw MError("MAXSTRING");
}

// Picks the encoding. A value that fits 64 bits becomes an integer element; "100", held as 1E2,
// still does. A negative exponent ("1.5") gives a decimal element. A larger integer ("1E30") falls
// through to canonic text.
void AppendNumber(std::string& out, std::string_view text) {
  MNum n = NumInterpret(text);
  if (auto v = NumToInt(n)) {
    codec::AppendInteger(out, *v);
    return;
  }
  if (n.Exponent < 0) {
    codec::AppendDecimal(out, n.Mantissa, n.Exponent);
    return;
  }
  // An integer beyond 64 bits: the client reads decimal exponents as negative powers only,
  // so such a value travels as its canonic text.
  AppendString(out, NumToString(n));
}

std::string Checked(std::string&& s) {
  if (s.size() > kMaxString) throw MError("MAXSTRING");
  return std::move(s);
}

// Resolves a position: -1 is the last element; below -1 is out of range.
std::int64_t Resolve(std::int64_t pos, std::int64_t count) {
  // Example: with three elements, -1 becomes 3. Zero and positions past the count pass through for
  // the caller to clamp or reject.
  if (pos == -1) return count;
  if (pos < -1) throw MError("RANGE");
  return pos;
}

std::int64_t Count(std::string_view list) {
  std::int64_t n = 0;
  Element e;
  // Every element is validated even though only the count is kept, which is what ListValid relies
  // on.
  for (std::size_t off = 0; ReadValidElement(list, off, e); off += e.Size) ++n;
  return n;
}

}  // namespace

// Encodes the items in order, with nullopt becoming the undefined byte 1. The size check after
// each item stops an oversized build early.
std::string ListBuild(const std::vector<std::optional<ListItem>>& items) {
  std::string out;
  for (const auto& item : items) {
    if (!item)
      out += '\x01';
    else if (item->IsNumber)
      AppendNumber(out, item->Value);
    else
      AppendString(out, item->Value);
    if (out.size() > kMaxString) throw MError("MAXSTRING");
  }
  return out;
}

std::optional<std::string> ListElement(std::string_view list, std::int64_t pos) {
  if (pos == -1) {
    // The last element is known only once the whole list has been walked.
    std::vector<Element> all = AllElements(list);
    if (all.empty() || !all.back().Defined) return std::nullopt;
    return ElementText(all.back());
  }
  if (pos < -1) throw MError("RANGE");
  // Only the elements up to the one asked for are read, as a list is walked from its start.
  Element e;
  std::int64_t i = 0;
  // Position 0 never enters the loop and returns nullopt. Bytes after the requested element are
  // not validated.
  for (std::size_t off = 0; i < pos && ReadValidElement(list, off, e); off += e.Size)
    if (++i == pos) return e.Defined ? std::optional<std::string>(ElementText(e)) : std::nullopt;
  return std::nullopt;
}

std::string ListRange(std::string_view list, std::int64_t from, std::int64_t to) {
  std::vector<Element> all = AllElements(list);
  std::int64_t n = static_cast<std::int64_t>(all.size());
  from = Resolve(from, n);
  to = Resolve(to, n);
  // Positions are clamped: with three elements, 0..5 covers all three, and an empty list gives no
  // bytes.
  if (from < 1) from = 1;
  if (to > n) to = n;
  if (from > to) return {};
  std::size_t start = all[static_cast<std::size_t>(from - 1)].Offset;
  const Element& last = all[static_cast<std::size_t>(to - 1)];
  // The element bytes are copied as stored, not re-encoded.
  return std::string(list.substr(start, last.Offset + last.Size - start));
}

std::string SetListRange(std::string_view list, std::int64_t from, std::int64_t to, std::string_view valueList) {
  std::vector<Element> all = AllElements(list);
  // The replacement must be a well-formed list; this is checked before anything is spliced.
  if (!ListValid(valueList)) Malformed();
  std::int64_t n = static_cast<std::int64_t>(all.size());
  bool fromLast = from == -1, toLast = to == -1;
  from = Resolve(from, n);
  to = Resolve(to, n);
  if (fromLast && from == 0) from = 1;  // "the last element" of an empty list: the first
  // A to of -1 that resolves below from is raised to from: setting 5..-1 on three elements writes
  // at position 5.
  if (toLast && to < from) to = from;
  // Here from 0 is RANGE, unlike in ListRange, where it is clamped to 1.
  if (from < 1) throw MError("RANGE");
  // Example: from 3 and to 2 leave the list unchanged.
  if (to < from) return std::string(list);
  std::string out;
  if (from > n) {
    // Gaps are filled with undefined elements: three elements and from 5 add one byte 1 before the
    // value.
    std::int64_t pad = from - n - 1;
    if (pad > static_cast<std::int64_t>(kMaxString)) throw MError("MAXSTRING");
    out.reserve(list.size() + static_cast<std::size_t>(pad) + valueList.size());
    out.append(list).append(static_cast<std::size_t>(pad), '\x01').append(valueList);
    return Checked(std::move(out));
  }
  std::size_t start = all[static_cast<std::size_t>(from - 1)].Offset;
  // A to past the end replaces through the last element. The replacement may hold more or fewer
  // elements than the span it covers.
  const Element& last = all[static_cast<std::size_t>((to < n ? to : n) - 1)];
  std::size_t end = last.Offset + last.Size;
  out.reserve(start + valueList.size() + (list.size() - end));
  out.append(list.substr(0, start)).append(valueList).append(list.substr(end));
  return Checked(std::move(out));
}

std::int64_t ListLength(std::string_view list) { return Count(list); }

std::int64_t ListData(std::string_view list, std::int64_t pos) {
  std::vector<Element> all = AllElements(list);
  std::int64_t n = static_cast<std::int64_t>(all.size());
  pos = Resolve(pos, n);
  // Positions outside 1..n, including 0, report 0 rather than an error.
  if (pos < 1 || pos > n) return 0;
  return all[static_cast<std::size_t>(pos - 1)].Defined ? 1 : 0;
}

std::int64_t ListFind(std::string_view list, std::string_view value, std::int64_t after) {
  std::vector<Element> all = AllElements(list);
  std::int64_t n = static_cast<std::int64_t>(all.size());
  // The search starts after element number after: after 2 examines the third element onward. A
  // value of -1 resolves to the count, so nothing is searched.
  after = Resolve(after, n);
  if (after < 0) after = 0;
  for (std::int64_t i = after; i < n; ++i) {
    const Element& e = all[static_cast<std::size_t>(i)];
    // Undefined elements never match. Matching is by text, so a number element 100 matches "100".
    if (e.Defined && ElementText(e) == value) return i + 1;
  }
  return 0;
}

bool ListSame(std::string_view a, std::string_view b) {
  std::vector<Element> ea = AllElements(a), eb = AllElements(b);
  if (ea.size() != eb.size()) return false;
  for (std::size_t i = 0; i < ea.size(); ++i) {
    // Texts are compared, so an integer element 1 and a string element "1" count as the same.
    if (ea[i].Defined != eb[i].Defined) return false;
    if (ea[i].Defined && ElementText(ea[i]) != ElementText(eb[i])) return false;
  }
  return true;
}

bool ListValid(std::string_view list) {
  try {
    // Any MError from the full walk makes the list invalid.
    Count(list);
    return true;
  } catch (const MError&) {
    return false;
  }
}

std::string ListToString(std::string_view list, std::string_view delim, bool skipUndefined) {
  // An undefined element is an error unless the caller asked for it to count as "".
  std::vector<Element> all = AllElements(list);
  std::string out;
  for (std::size_t i = 0; i < all.size(); ++i) {
    // The delimiter separates positions, so a skipped undefined element leaves an empty slot: "a",
    // undefined, "c" with "," gives "a,,c".
    if (i) out += delim;
    if (all[i].Defined)
      out += ElementText(all[i]);
    else if (!skipUndefined)
      throw MError("NULL VALUE");
    if (out.size() > kMaxString) throw MError("MAXSTRING");
  }
  return out;
}

std::string ListFromString(std::string_view s, std::string_view delim) {
  if (delim.empty()) throw MError("FUNCTION");
  std::string out;
  // An empty string gives an empty list, not one empty element.
  if (s.empty()) return out;
  std::size_t pos = 0;
  while (true) {
    std::size_t hit = s.find(delim, pos);
    // Each piece becomes a string element: "a,,b" gives "a", "" and "b", and a trailing delimiter
    // adds a final empty element.
    AppendString(out, s.substr(pos, hit == std::string_view::npos ? std::string_view::npos : hit - pos));
    if (out.size() > kMaxString) throw MError("MAXSTRING");
    if (hit == std::string_view::npos) break;
    pos = hit + delim.size();
  }
  return out;
}

}  // namespace zelvar::mlib
