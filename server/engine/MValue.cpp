#include "server/engine/MValue.h"

#include <charconv>
#include <limits>

namespace zelvar::engine {

bool ParseCanonicInt(std::string_view s, std::int64_t& out) {
  std::size_t n = s.size();
  if (n == 0 || n > 19) return false;
  std::size_t i = 0;
  bool neg = false;
  if (s[0] == '-') {
    neg = true;
    i = 1;
    if (n == 1) return false;
  }
  if (n - i > 18) return false;
  if (s[i] == '0') {
    // "0" alone is canonic; "-0" and "01" are not.
    if (n == 1) {
      out = 0;
      return true;
    }
    return false;
  }
  std::int64_t v = 0;
  for (; i < n; ++i) {
    unsigned d = static_cast<unsigned char>(s[i]) - '0';
    if (d > 9) return false;
    v = v * 10 + d;
  }
  out = neg ? -v : v;
  return true;
}

int FormatInt(std::int64_t v, char* buf) {
  auto r = std::to_chars(buf, buf + 21, v);
  return static_cast<int>(r.ptr - buf);
}

MValue MValue::Num(const mlib::MNum& n) {
  MValue r;
  if (auto i = mlib::NumToInt(n)) {
    r.AssignInt(*i);
    return r;
  }
  r.FNumM = n.Mantissa;
  r.FNumE = n.Exponent;
  r.FState = kNumKnown | kHasNum | kIsNumber;
  return r;
}

MValue MValue::NumberText(std::string s) {
  MValue r(std::move(s));
  r.FState |= kIsNumber;
  return r;
}

void MValue::MakeStr() const {
  if (FState & kHasInt) {
    char buf[24];
    int len = FormatInt(FInt, buf);
    FStr.assign(buf, len);
  } else if (FState & kHasNum) {
    FStr = mlib::NumToString(mlib::MNum{FNumM, FNumE});
  } else {
    FStr.clear();
  }
  FState |= kHasStr;
}

void MValue::ComputeNum() const {
  std::int64_t v;
  if (ParseCanonicInt(FStr, v)) {
    FInt = v;
    FState |= kNumKnown | kHasInt;
    return;
  }
  mlib::MNum n = mlib::NumInterpret(FStr);
  if (auto i = mlib::NumToInt(n)) {
    FInt = *i;
    FState |= kNumKnown | kHasInt;
  } else {
    FNumM = n.Mantissa;
    FNumE = n.Exponent;
    FState |= kNumKnown | kHasNum;
  }
}

mlib::MNum MValue::NumValue() const {
  if (!(FState & kNumKnown)) ComputeNum();
  if (FState & kHasInt) return mlib::NumFromInt(FInt);
  return mlib::MNum{FNumM, FNumE};
}

std::int64_t MValue::ToInt() const {
  if (!(FState & kNumKnown)) ComputeNum();
  if (FState & kHasInt) return FInt;
  // Truncate the decimal toward zero.
  std::int64_t m = FNumM;
  int e = FNumE;
  if (e >= 0) {
    // Too large for 64 bits (an integer that did not fit): clamp.
    return m < 0 ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
  }
  while (e < 0 && m != 0) {
    m /= 10;
    ++e;
  }
  return m;
}

bool MValue::Truth() const {
  if (!(FState & kNumKnown)) ComputeNum();
  if (FState & kHasInt) return FInt != 0;
  return FNumM != 0;
}

MValue MValue::ToNumber() const {
  if (!(FState & kNumKnown)) ComputeNum();
  if (FState & kHasInt) return Int(FInt);
  MValue r;
  r.FNumM = FNumM;
  r.FNumE = FNumE;
  r.FState = kNumKnown | kHasNum | kIsNumber;
  return r;
}

bool MValue::IsCanonic() const {
  if (FState & kIsNumber) return true;
  const std::string& s = Str();
  std::int64_t v;
  if (ParseCanonicInt(s, v)) return true;
  if (s.empty()) return false;
  // Cheap rejections before the exact test: canonic numbers hold only these bytes.
  for (char c : s)
    if (!((c >= '0' && c <= '9') || c == '.' || c == '-')) return false;
  return mlib::Canonic(s) == s;
}

void MValue::Append(std::string_view s) {
  const std::string& cur = Str();
  if (cur.size() + s.size() > kMaxString) throw MError("MAXSTRING");
  FStr.append(s.data(), s.size());
  FState = kHasStr;
}

}  // namespace zelvar::engine
