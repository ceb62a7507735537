// $HOROLOG, $ZTIMESTAMP, $ZDATE, $ZDATEH, $ZTIME, $ZTIMEH. Day 0 is 31 Dec 1840; dates are
// proleptic Gregorian.
#include <chrono>
#include <cmath>
#include <ctime>
#include <string>

#include "server/engine/MError.h"
#include "server/engine/mlib/MFunctions.h"
#include "server/engine/mlib/MNumber.h"

namespace zelvar::mlib {

namespace {

constexpr std::int64_t kMaxDay = 2980013;  // 31 Dec 9999
constexpr std::int64_t kMinDay = 0;
constexpr std::int64_t kSecondsPerDay = 86400;

const char* const kMonthShort[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const char* const kMonthLong[] = {"January", "February", "March",     "April",   "May",      "June",
                                  "July",    "August",   "September", "October", "November", "December"};
const char* const kDayShort[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const kDayLong[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

// Days since 1 Jan 1970 of a civil date, and back (H. Hinnant's algorithms).
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

struct Civil {
  std::int64_t Year;
  unsigned Month, Day;
};

Civil CivilFromDays(std::int64_t z) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  return {y + (m <= 2), m, d};
}

const std::int64_t kHorologEpoch = DaysFromCivil(1840, 12, 31);  // $H day 0 in Unix days

bool IsLeap(std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

unsigned DaysInMonth(std::int64_t y, unsigned m) {
  static const unsigned days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeap(y) ? 29 : days[m - 1];
}

std::string Pad(std::int64_t v, int width) {
  std::string s = std::to_string(v);
  if (static_cast<int>(s.size()) < width) s.insert(0, static_cast<std::size_t>(width) - s.size(), '0');
  return s;
}

// The integer day of a horolog text ("67000,3600" or "67000").
std::int64_t DayOf(std::string_view h) {
  std::size_t comma = h.find(',');
  MNum n = NumInterpret(h.substr(0, comma));
  MNum whole = IntDiv(n, NumFromInt(1));
  auto v = NumToInt(whole);
  if (!v) throw MError("ILLEGAL VALUE");
  return *v;
}

// A month name list: its first character separates the names (" Jan Feb ...").
std::string MonthName(const std::optional<std::string>& list, unsigned month, bool longName) {
  if (!list || list->empty()) return longName ? kMonthLong[month - 1] : kMonthShort[month - 1];
  std::string_view l = *list;
  char delim = l[0];
  std::size_t pos = 1;
  for (unsigned i = 1; i < month; ++i) {
    pos = l.find(delim, pos);
    if (pos == std::string_view::npos) throw MError("ILLEGAL VALUE");
    ++pos;
  }
  std::size_t end = l.find(delim, pos);
  return std::string(l.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos));
}

// Years of the 20th century are written with two digits unless asked otherwise.
std::string YearText(std::int64_t y, std::optional<std::int64_t> yearOpt) {
  std::int64_t opt = yearOpt.value_or(0);
  bool two = opt == 2 || (opt != 4 && y >= 1900 && y <= 1999);
  return two ? Pad(y % 100, 2) : Pad(y, 4);
}

std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return s;
}

[[noreturn]] void Illegal() { throw MError("ILLEGAL VALUE"); }

}  // namespace

Clock LocalNow() {
  auto now = std::chrono::system_clock::now();
  auto us = std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count();
  std::time_t t = static_cast<std::time_t>(us / 1000000);
  std::tm local{};
  localtime_r(&t, &local);
  std::int64_t unixDay = DaysFromCivil(local.tm_year + 1900, static_cast<unsigned>(local.tm_mon + 1),
                                       static_cast<unsigned>(local.tm_mday));
  return Clock{unixDay - kHorologEpoch, local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec, us % 1000000};
}

Clock UtcNow() {
  auto now = std::chrono::system_clock::now();
  auto us = std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count();
  std::int64_t secs = us / 1000000;
  std::int64_t unixDay = secs / kSecondsPerDay;
  return Clock{unixDay - kHorologEpoch, secs % kSecondsPerDay, us % 1000000};
}

std::string Horolog(const Clock& c) { return std::to_string(c.Days) + "," + std::to_string(c.Seconds); }

std::string ZTimestamp(const Clock& c) {
  return std::to_string(c.Days) + "," + std::to_string(c.Seconds) + "." + Pad(c.Micros / 1000, 3);
}

std::string ZDate(std::string_view h, std::optional<std::int64_t> format, std::optional<std::string> monthList,
                  std::optional<std::int64_t> yearOpt, std::optional<std::string> errOpt) {
  std::int64_t fmt = format.value_or(1);
  if (!(fmt >= 1 && fmt <= 12) && fmt != 14) throw MError("FUNCTION");
  std::int64_t day;
  try {
    day = DayOf(h);
  } catch (const MError&) {
    if (errOpt) return *errOpt;
    throw;
  }
  if (day < kMinDay || day > kMaxDay) {
    if (errOpt) return *errOpt;
    Illegal();
  }
  Civil c = CivilFromDays(day + kHorologEpoch);
  std::string mm = Pad(c.Month, 2), dd = Pad(c.Day, 2);
  switch (fmt) {
    case 1: return mm + "/" + dd + "/" + YearText(c.Year, yearOpt);
    case 2: return dd + " " + MonthName(monthList, c.Month, false) + " " + YearText(c.Year, yearOpt);
    case 3: return Pad(c.Year, 4) + "-" + mm + "-" + dd;
    case 4: return dd + "/" + mm + "/" + YearText(c.Year, yearOpt);
    case 5: return MonthName(monthList, c.Month, false) + " " + std::to_string(c.Day) + ", " + Pad(c.Year, 4);
    case 6: return MonthName(monthList, c.Month, false) + " " + std::to_string(c.Day) + " " + Pad(c.Year, 4);
    case 7: return MonthName(monthList, c.Month, false) + " " + dd + " " + YearText(c.Year, yearOpt);
    case 8: return Pad(c.Year, 4) + mm + dd;
    case 9: return MonthName(monthList, c.Month, true) + " " + std::to_string(c.Day) + ", " + Pad(c.Year, 4);
    case 10: return std::to_string((day + 4) % 7);
    case 11: return kDayShort[(day + 4) % 7];
    case 12: return kDayLong[(day + 4) % 7];
    case 14: return Pad(day + kHorologEpoch - DaysFromCivil(c.Year, 1, 1) + 1, 3);
  }
  throw MError("FUNCTION");
}

namespace {

struct Scanner {
  std::string_view S;
  std::size_t I = 0;
  bool End() const { return I >= S.size(); }
  bool Digits(std::size_t minDigits, std::size_t maxDigits, std::int64_t& v) {
    std::size_t start = I;
    v = 0;
    while (!End() && I - start < maxDigits && S[I] >= '0' && S[I] <= '9') v = v * 10 + (S[I++] - '0');
    return I - start >= minDigits;
  }
  bool Lit(char c) {
    if (!End() && S[I] == c) {
      ++I;
      return true;
    }
    return false;
  }
  bool Spaces() {
    std::size_t start = I;
    while (!End() && S[I] == ' ') ++I;
    return I > start;
  }
  bool Word(std::string& w) {
    std::size_t start = I;
    while (!End() && ((S[I] >= 'a' && S[I] <= 'z') || (S[I] >= 'A' && S[I] <= 'Z'))) ++I;
    w = std::string(S.substr(start, I - start));
    return !w.empty();
  }
};

// Years given with one or two digits are of the 20th century.
std::int64_t FullYear(std::int64_t y, std::size_t digits) { return digits <= 2 ? 1900 + y : y; }

bool ReadYear(Scanner& sc, std::int64_t& y) {
  std::size_t start = sc.I;
  if (!sc.Digits(1, 4, y)) return false;
  y = FullYear(y, sc.I - start);
  return true;
}

bool MonthFromName(const std::string& w, unsigned& m) {
  std::string lw = Lower(w);
  for (unsigned i = 0; i < 12; ++i) {
    if (lw == Lower(kMonthShort[i]) || lw == Lower(kMonthLong[i])) {
      m = i + 1;
      return true;
    }
  }
  return false;
}

}  // namespace

std::string ZDateH(std::string_view text, std::optional<std::int64_t> format, std::optional<std::string> errOpt) {
  std::int64_t fmt = format.value_or(1);
  if (fmt < 1 || fmt > 9) throw MError("FUNCTION");
  Scanner sc{text};
  std::int64_t y = 0, mo = 0, d = 0;
  unsigned m = 0;
  std::string w;
  bool ok = false;
  switch (fmt) {
    case 1:  // MM/DD/YY(YY)
      ok = sc.Digits(1, 2, mo) && sc.Lit('/') && sc.Digits(1, 2, d) && sc.Lit('/') && ReadYear(sc, y);
      m = static_cast<unsigned>(mo);
      break;
    case 4:  // DD/MM/YY(YY)
      ok = sc.Digits(1, 2, d) && sc.Lit('/') && sc.Digits(1, 2, mo) && sc.Lit('/') && ReadYear(sc, y);
      m = static_cast<unsigned>(mo);
      break;
    case 2:  // DD Mmm YY(YY)
      ok = sc.Digits(1, 2, d) && sc.Spaces() && sc.Word(w) && MonthFromName(w, m) && sc.Spaces() && ReadYear(sc, y);
      break;
    case 3:  // YYYY-MM-DD
      ok = sc.Digits(4, 4, y) && sc.Lit('-') && sc.Digits(1, 2, mo) && sc.Lit('-') && sc.Digits(1, 2, d);
      m = static_cast<unsigned>(mo);
      break;
    case 5:  // Mmm D, YYYY
    case 9:
      ok = sc.Word(w) && MonthFromName(w, m) && sc.Spaces() && sc.Digits(1, 2, d) && sc.Lit(',') &&
           (sc.Spaces(), true) && ReadYear(sc, y);
      break;
    case 6:  // Mmm D YYYY
    case 7:  // Mmm DD YY(YY)
      ok = sc.Word(w) && MonthFromName(w, m) && sc.Spaces() && sc.Digits(1, 2, d) && sc.Spaces() && ReadYear(sc, y);
      break;
    case 8:  // YYYYMMDD
      ok = sc.Digits(4, 4, y) && sc.Digits(2, 2, mo) && sc.Digits(2, 2, d);
      m = static_cast<unsigned>(mo);
      break;
  }
  ok = ok && sc.End() && m >= 1 && m <= 12 && y >= 1 && y <= 9999 && d >= 1 && d <= DaysInMonth(y, m);
  std::int64_t day = ok ? DaysFromCivil(y, m, static_cast<unsigned>(d)) - kHorologEpoch : -1;
  if (!ok || day < kMinDay || day > kMaxDay) {
    if (errOpt) return *errOpt;
    Illegal();
  }
  return std::to_string(day);
}

std::string ZTime(std::string_view secs, std::optional<std::int64_t> format, std::optional<std::int64_t> precision) {
  std::int64_t fmt = format.value_or(1);
  if (fmt < 1 || fmt > 4) throw MError("FUNCTION");
  if (precision && (*precision < 0 || *precision > 9)) Illegal();
  MNum n = NumInterpret(secs);
  if (Compare(n, MNum{}) < 0 || Compare(n, NumFromInt(kSecondsPerDay)) >= 0) Illegal();
  std::int64_t whole = *NumToInt(IntDiv(n, NumFromInt(1)));
  std::int64_t h = whole / 3600, mi = whole / 60 % 60, s = whole % 60;
  std::string suffix;
  if (fmt >= 3) {
    suffix = h < 12 ? "AM" : "PM";
    h %= 12;
    if (h == 0) h = 12;
  }
  std::string out = Pad(h, 2) + ":" + Pad(mi, 2);
  if (fmt == 1 || fmt == 3) {
    out += ":" + Pad(s, 2);
    if (precision && *precision > 0) {
      // The fraction of the second, cut to the precision asked for.
      std::string frac = NumToString(Sub(n, NumFromInt(whole)));
      std::string digits = frac == "0" ? "" : frac.substr(1);
      digits.resize(static_cast<std::size_t>(*precision), '0');
      out += "." + digits;
    }
  }
  return out + suffix;
}

std::string ZTimeH(std::string_view text, std::optional<std::int64_t> format) {
  std::int64_t fmt = format.value_or(1);
  if (fmt < 1 || fmt > 4) throw MError("FUNCTION");
  Scanner sc{text};
  std::int64_t h = 0, mi = 0, s = 0;
  if (!sc.Digits(1, 2, h) || !sc.Lit(':') || !sc.Digits(2, 2, mi)) Illegal();
  std::string frac;
  if (sc.Lit(':')) {
    if (!sc.Digits(2, 2, s)) Illegal();
    if (sc.Lit('.')) {
      while (!sc.End() && sc.S[sc.I] >= '0' && sc.S[sc.I] <= '9') frac += sc.S[sc.I++];
    }
  }
  sc.Spaces();
  std::string w;
  if (sc.Word(w)) {
    std::string lw = Lower(w);
    if ((lw != "am" && lw != "pm") || h < 1 || h > 12) Illegal();
    if (lw == "am" && h == 12) h = 0;
    if (lw == "pm" && h != 12) h += 12;
  }
  if (!sc.End() || h > 23 || mi > 59 || s > 59) Illegal();
  std::string out = std::to_string(h * 3600 + mi * 60 + s);
  if (!frac.empty()) out = NumToString(NumInterpret(out + "." + frac));
  return out;
}

}  // namespace zelvar::mlib
