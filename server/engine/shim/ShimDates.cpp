// Temporary stand-in for the function library's dates and times until it lands.
#include <chrono>
#include <cstdio>
#include <ctime>

#include "engine/MError.h"
#include "engine/mlib/MFunctions.h"
#include "engine/mlib/MNumber.h"

namespace zelvar::mlib {
namespace {
// days since 1840-12-31 for a civil date
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}
void CivilFromDays(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = static_cast<std::int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp + (mp < 10 ? 3 : -9);
  y += m <= 2;
}
const std::int64_t kEpoch = DaysFromCivil(1840, 12, 31);
const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
}  // namespace

Clock LocalNow() {
  auto now = std::chrono::system_clock::now();
  std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm tm{};
  localtime_r(&t, &tm);
  Clock c;
  c.Days = DaysFromCivil(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday) - kEpoch;
  c.Seconds = tm.tm_hour * 3600 + tm.tm_min * 60 + tm.tm_sec;
  c.Micros = std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count() % 1000000;
  return c;
}

Clock UtcNow() {
  auto now = std::chrono::system_clock::now();
  auto us = std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count();
  Clock c;
  std::int64_t secs = us / 1000000;
  c.Days = secs / 86400 + DaysFromCivil(1970, 1, 1) - kEpoch;
  c.Seconds = secs % 86400;
  c.Micros = us % 1000000;
  return c;
}

std::string Horolog(const Clock& c) { return std::to_string(c.Days) + "," + std::to_string(c.Seconds); }

std::string ZTimestamp(const Clock& c) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%03d", static_cast<int>(c.Micros / 1000));
  return Horolog(c) + "." + buf;
}

std::string ZDate(std::string_view h, std::optional<std::int64_t> format, std::optional<std::string>,
                  std::optional<std::int64_t> yearOpt, std::optional<std::string> errOpt) {
  std::int64_t days = NumToInt(NumInterpret(h)).value_or(-1);
  if (days < 0 || days > 2980013) {
    if (errOpt) return *errOpt;
    throw MError("ILLEGAL VALUE");
  }
  std::int64_t y;
  unsigned m, d;
  CivilFromDays(days + kEpoch, y, m, d);
  char buf[64];
  int f = static_cast<int>(format.value_or(1));
  bool four = yearOpt && *yearOpt == 4;
  switch (f) {
    case 2:
      if (four) std::snprintf(buf, sizeof buf, "%02u %s %04lld", d, kMonths[m - 1], (long long)y);
      else std::snprintf(buf, sizeof buf, "%02u %s %02lld", d, kMonths[m - 1], (long long)(y % 100));
      break;
    case 3: std::snprintf(buf, sizeof buf, "%04lld-%02u-%02u", (long long)y, m, d); break;
    case 4: std::snprintf(buf, sizeof buf, "%02u/%02u/%04lld", d, m, (long long)y); break;
    case 8: std::snprintf(buf, sizeof buf, "%04lld%02u%02u", (long long)y, m, d); break;
    default:
      if (four || y < 1900 || y >= 2000) std::snprintf(buf, sizeof buf, "%02u/%02u/%04lld", m, d, (long long)y);
      else std::snprintf(buf, sizeof buf, "%02u/%02u/%02lld", m, d, (long long)(y % 100));
  }
  return buf;
}

std::string ZDateH(std::string_view text, std::optional<std::int64_t>, std::optional<std::string> errOpt) {
  unsigned y, m, d;
  if (std::sscanf(std::string(text).c_str(), "%u-%u-%u", &y, &m, &d) == 3 ||
      (std::sscanf(std::string(text).c_str(), "%u/%u/%u", &m, &d, &y) == 3)) {
    return std::to_string(DaysFromCivil(y, m, d) - kEpoch);
  }
  if (errOpt) return *errOpt;
  throw MError("ILLEGAL VALUE");
}

std::string ZTime(std::string_view secs, std::optional<std::int64_t> format, std::optional<std::int64_t>) {
  std::int64_t s = NumToInt(NumInterpret(secs)).value_or(-1);
  if (s < 0 || s >= 86400) throw MError("ILLEGAL VALUE");
  char buf[32];
  if (format.value_or(1) == 2) std::snprintf(buf, sizeof buf, "%02lld:%02lld", (long long)(s / 3600), (long long)(s / 60 % 60));
  else std::snprintf(buf, sizeof buf, "%02lld:%02lld:%02lld", (long long)(s / 3600), (long long)(s / 60 % 60), (long long)(s % 60));
  return buf;
}

std::string ZTimeH(std::string_view text, std::optional<std::int64_t>) {
  unsigned h = 0, m = 0, s = 0;
  if (std::sscanf(std::string(text).c_str(), "%u:%u:%u", &h, &m, &s) < 2) throw MError("ILLEGAL VALUE");
  return std::to_string(h * 3600 + m * 60 + s);
}

}  // namespace zelvar::mlib
