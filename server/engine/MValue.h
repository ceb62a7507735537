#pragma once
// An M value: a byte string (at most kMaxString bytes) with its numeric interpretation
// computed once and cached. Integers that fit in 64 bits take a fast path that never touches
// the decimal library and never allocates: the text is produced only when someone asks.
//
// IsNumber() tells values that are numbers (numeric literals, arithmetic results, $LENGTH
// and friends) from strings that merely look like numbers: $LISTBUILD encodes the first as
// integer or decimal elements and the second as string elements, as Caché does.
#include <cstdint>
#include <string>
#include <string_view>

#include "server/engine/MError.h"
#include "server/engine/mlib/MNumber.h"

namespace zelvar::engine {

class MValue {
 public:
  MValue() = default;
  MValue(std::string_view s) : FStr(s), FState(kHasStr) { CheckLength(); }
  MValue(std::string&& s) : FStr(std::move(s)), FState(kHasStr) { CheckLength(); }
  MValue(const char* s) : MValue(std::string_view(s)) {}
  MValue(const MValue&) = default;
  MValue(MValue&&) noexcept = default;
  // A value without its text (a number not yet printed) leaves the string alone: its bytes
  // mean nothing then, and its buffer is reused by the next text.
  MValue& operator=(const MValue& o) {
    if (this != &o) {
      if (o.FState & kHasStr) FStr = o.FStr;
      CopyNumber(o);
    }
    return *this;
  }
  MValue& operator=(MValue&& o) noexcept {
    if (this != &o) {
      if (o.FState & kHasStr) FStr = std::move(o.FStr);
      CopyNumber(o);
    }
    return *this;
  }

  static MValue Int(std::int64_t v) {
    MValue r;
    r.FInt = v;
    r.FState = kHasInt | kNumKnown | kIsNumber;
    return r;
  }
  static MValue Num(const mlib::MNum& n);
  static MValue Bool(bool b) { return Int(b ? 1 : 0); }
  // A string whose text is known to be canonic numeric and should count as a number.
  static MValue NumberText(std::string s);

  const std::string& Str() const {
    if (!(FState & kHasStr)) MakeStr();
    return FStr;
  }
  std::string_view View() const { return Str(); }
  std::size_t Size() const { return Str().size(); }
  bool Empty() const { return (FState & kHasStr) ? FStr.empty() : false; }

  // True when the numeric interpretation is an integer that fits in 64 bits.
  bool IsInt() const {
    if (!(FState & kNumKnown)) ComputeNum();
    return FState & kHasInt;
  }
  // Valid only when IsInt().
  std::int64_t IntValue() const { return FInt; }
  // The numeric interpretation as an exact decimal.
  mlib::MNum NumValue() const;
  // The numeric interpretation truncated to an integer (for counts and positions),
  // clamped to the 64-bit range.
  std::int64_t ToInt() const;
  bool Truth() const;
  // The canonic numeric text of the value (what +x gives).
  MValue ToNumber() const;

  bool IsNumber() const { return FState & kIsNumber; }
  // True when the text is a canonic number (so that as a subscript it collates as one).
  bool IsCanonic() const;

  // Object references carry their text "n@Class" and this flag.
  bool IsOref() const { return FState & kIsOref; }
  void MarkOref() { FState |= kIsOref; }

  void Assign(std::string_view s) {
    FStr.assign(s.data(), s.size());
    FState = kHasStr;
    CheckLength();
  }
  void Assign(std::string&& s) {
    FStr = std::move(s);
    FState = kHasStr;
    CheckLength();
  }
  void Assign(const std::string& s) {
    FStr = s;  // a plain copy: cheaper than the general replace of assign(data, size)
    FState = kHasStr;
    CheckLength();
  }
  void AssignInt(std::int64_t v) {
    FInt = v;
    FState = kHasInt | kNumKnown | kIsNumber;
  }
  void Clear() {
    FStr.clear();
    FState = kHasStr;
  }
  // Appends bytes (concatenation); raises <MAXSTRING> beyond the limit.
  void Append(std::string_view s);

  bool operator==(const MValue& o) const { return Str() == o.Str(); }

  // Computes the text and the numeric interpretation now, so that a value shared read-only
  // between threads (a literal of a parsed routine) is never written to again.
  void Freeze() const {
    Str();
    try {
      IsInt();
    } catch (const MError&) {
    }
  }

 private:
  enum : std::uint8_t {
    kHasStr = 1,     // FStr holds the text
    kNumKnown = 2,   // the numeric interpretation has been computed
    kHasInt = 4,     // ... and it is the integer FInt
    kIsNumber = 8,   // a number in its own right (not a string that looks like one)
    kIsOref = 16,
    kHasNum = 32,    // FNumM/FNumE hold a non-integer decimal
  };
  void MakeStr() const;
  void ComputeNum() const;
  void CopyNumber(const MValue& o) {
    FInt = o.FInt;
    FNumM = o.FNumM;
    FNumE = o.FNumE;
    FState = o.FState;
  }
  void CheckLength() const {
    if (FStr.size() > kMaxString) throw MError("MAXSTRING");
  }

  mutable std::string FStr;
  mutable std::int64_t FInt = 0;
  mutable std::int64_t FNumM = 0;  // decimal value when not an integer: FNumM * 10^FNumE
  mutable std::int32_t FNumE = 0;
  mutable std::uint8_t FState = kHasStr;
};

// Parses an M canonic-or-not integer text quickly: true when s is exactly an optional "-"
// and 1..18 digits without a leading zero (or "0"), which is the canonic form of an integer.
bool ParseCanonicInt(std::string_view s, std::int64_t& out);
// Writes the decimal text of v into buf (at least 21 bytes); returns the length.
int FormatInt(std::int64_t v, char* buf);

}  // namespace zelvar::engine
