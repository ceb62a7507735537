// $ZDATE, $ZDATEH, $ZTIME, $ZTIMEH and the clock texts. Expected dates were worked out
// independently from the calendar (day 0 is 31 Dec 1840).
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "server/engine/MError.h"
#include "server/engine/mlib/MFunctions.h"
#include "server/engine/tests/ErrorCode.h"

namespace zelvar::mlib {
namespace {

using zelvar::testing::ErrorCode;

// H is day-count text with an optional ",seconds" part. Each empty optional leaves that argument
// to its default.
struct DateCase {
  const char* H;
  std::optional<std::int64_t> Format;
  std::optional<std::int64_t> YearOpt;
  const char* Expected;
};

TEST(ZDate, Formats) {
  // With default options, 1977 and 1999 show two-digit years while 1840 and 2024 show four. Day 59
  // is 02/28/1841 because 31 January days plus 28 reach it. The cases show 1900 is not a leap year
  // and 2000 is. A fraction or seconds part does not change the date.
  const DateCase cases[] = {
      {"0", {}, {}, "12/31/1840"},        {"1", {}, {}, "01/01/1841"},       {"59", 1, {}, "02/28/1841"},
      {"60", 1, {}, "03/01/1841"},        {"50000", {}, {}, "11/23/77"},      {"50000", 1, 4, "11/23/1977"},
      {"67000", {}, {}, "06/09/2024"},    {"67000", 1, 2, "06/09/24"},       {"67000,3600", 1, {}, "06/09/2024"},
      {"67000", 2, {}, "09 Jun 2024"},    {"50000", 2, {}, "23 Nov 77"},      {"50000", 2, 4, "23 Nov 1977"},
      {"67000", 3, {}, "2024-06-09"},     {"0", 3, {}, "1840-12-31"},        {"67000", 4, {}, "09/06/2024"},
      {"67000", 5, {}, "Jun 9, 2024"},    {"67000", 6, {}, "Jun 9 2024"},    {"67000", 7, {}, "Jun 09 2024"},
      {"67000", 8, {}, "20240609"},       {"67000", 9, {}, "June 9, 2024"},  {"67000", 10, {}, "0"},
      {"67000", 11, {}, "Sun"},           {"47117", 12, {}, "Thursday"},     {"50000", 14, {}, "327"},
      {"1", 14, {}, "001"},               {"58133", 3, {}, "2000-02-29"},    {"21608", 3, {}, "1900-02-28"},
      {"21609", 3, {}, "1900-03-01"},     {"2980013", 3, {}, "9999-12-31"},  {"58073", 1, {}, "12/31/99"},
      {"67000.9", 3, {}, "2024-06-09"},
  };
  for (const auto& c : cases) EXPECT_EQ(ZDate(c.H, c.Format, std::nullopt, c.YearOpt), c.Expected) << c.H;
}

TEST(ZDate, MonthListAndErrors) {
  // The first byte of the month list is its separator, and its names are used as written. A list
  // too short for June raises ILLEGAL VALUE.
  EXPECT_EQ(ZDate("67000", 2, std::string(" jan feb mar apr mai jun jul"), std::nullopt), "09 jun 2024");
  EXPECT_EQ(ZDate("67000", 5, std::string("/I/II/III/IV/V/VI"), std::nullopt), "VI 9, 2024");
  EXPECT_EQ(ErrorCode([] { ZDate("67000", 2, std::string(" jan feb"), std::nullopt); }), "ILLEGAL VALUE");
  // Negative days, days past 2980013 and huge values raise ILLEGAL VALUE. Passing an error value,
  // even an empty one, returns it instead.
  EXPECT_EQ(ErrorCode([] { ZDate("-1", 1, std::nullopt, std::nullopt); }), "ILLEGAL VALUE");
  EXPECT_EQ(ErrorCode([] { ZDate("2980014", 1, std::nullopt, std::nullopt); }), "ILLEGAL VALUE");
  EXPECT_EQ(ErrorCode([] { ZDate("1E30", 1, std::nullopt, std::nullopt); }), "ILLEGAL VALUE");
  EXPECT_EQ(ZDate("-1", 1, std::nullopt, std::nullopt, std::string("bad")), "bad");
  EXPECT_EQ(ZDate("99999999999", 3, std::nullopt, std::nullopt, std::string("")), "");
  // Format numbers outside the supported set raise FUNCTION, not ILLEGAL VALUE.
  EXPECT_EQ(ErrorCode([] { ZDate("1", 0, std::nullopt, std::nullopt); }), "FUNCTION");
  EXPECT_EQ(ErrorCode([] { ZDate("1", 99, std::nullopt, std::nullopt); }), "FUNCTION");
}

TEST(ZDateH, ParsesEachFormat) {
  const std::tuple<std::string, std::int64_t, std::string> cases[] = {
      {"06/09/2024", 1, "67000"},  {"6/9/2024", 1, "67000"},   {"11/23/77", 1, "50000"},   {"12/31/1840", 1, "0"},
      {"09 Jun 2024", 2, "67000"}, {"9 june 2024", 2, "67000"}, {"2024-06-09", 3, "67000"}, {"09/06/2024", 4, "67000"},
      {"Jun 9, 2024", 5, "67000"}, {"Jun 9 2024", 6, "67000"}, {"Jun 09 2024", 7, "67000"}, {"20240609", 8, "67000"},
      {"June 9, 2024", 9, "67000"}, {"02/29/2000", 1, "58133"}, {"9999-12-31", 3, "2980013"},
  };
  for (const auto& [text, fmt, e] : cases) EXPECT_EQ(ZDateH(text, fmt), e) << text;
  // Every listed day must round-trip through formats 1 to 9 when four-digit years are forced.
  for (std::int64_t day : {0, 1, 59, 60, 21608, 21609, 47117, 58133, 67000, 2980013}) {
    for (std::int64_t fmt : {1, 2, 3, 4, 5, 6, 7, 8, 9}) {
      std::string text = ZDate(std::to_string(day), fmt, std::nullopt, std::int64_t{4});
      EXPECT_EQ(ZDateH(text, fmt), std::to_string(day)) << text << " format " << fmt;
    }
  }
}

TEST(ZDateH, RejectsBadDates) {
  // Rejected here: month 13, February 30, February 29 1900, month 0, a missing year, trailing
  // text, a day before day 0, year 10000 and a leading space.
  for (const char* text : {"", "13/01/2024", "02/30/2024", "02/29/1900", "00/10/2024", "1/1", "1/1/2024x",
                           "12/30/1840", "a/b/c", "01/01/10000", " 01/01/2024"}) {
    EXPECT_EQ(ErrorCode([&] { ZDateH(text, 1); }), "ILLEGAL VALUE") << text;
  }
  EXPECT_EQ(ZDateH("02/30/2024", 1, std::string("*")), "*");
  EXPECT_EQ(ErrorCode([] { ZDateH("Foo 9, 2024", 5); }), "ILLEGAL VALUE");
  EXPECT_EQ(ErrorCode([] { ZDateH("2024-6-9x", 3); }), "ILLEGAL VALUE");
  EXPECT_EQ(ErrorCode([] { ZDateH("1", 10); }), "FUNCTION");
}

// Format 1 gives HH:MM:SS, 2 gives HH:MM, 3 gives 12-hour time with seconds, and 4 gives 12-hour
// time without. Midnight shows as 12 AM. Precision adds fractional digits: 45296.25 at precision 1
// shows .2.
TEST(ZTime, Formats) {
  struct Case {
    const char* Secs;
    std::optional<std::int64_t> Format, Precision;
    const char* Expected;
  };
  const Case cases[] = {
      {"0", {}, {}, "00:00:00"},        {"3600", {}, {}, "01:00:00"},      {"86399", 1, {}, "23:59:59"},
      {"45296", 2, {}, "12:34"},        {"45296", 3, {}, "12:34:56PM"},    {"3661", 3, {}, "01:01:01AM"},
      {"0", 3, {}, "12:00:00AM"},       {"43200", 4, {}, "12:00PM"},       {"46800", 4, {}, "01:00PM"},
      {"3600.5", 1, {}, "01:00:00"},    {"3600.5", 1, 2, "01:00:00.50"},   {"3600.123456", 1, 3, "01:00:00.123"},
      {"3600", 1, 2, "01:00:00.00"},    {"45296.25", 3, 1, "12:34:56.2PM"},
  };
  for (const auto& c : cases) EXPECT_EQ(ZTime(c.Secs, c.Format, c.Precision), c.Expected) << c.Secs;
  // 86400 and -1 are out of range. An unknown format gives FUNCTION, and a negative precision
  // gives ILLEGAL VALUE.
  EXPECT_EQ(ErrorCode([] { ZTime("86400", 1, std::nullopt); }), "ILLEGAL VALUE");
  EXPECT_EQ(ErrorCode([] { ZTime("-1", 1, std::nullopt); }), "ILLEGAL VALUE");
  EXPECT_EQ(ErrorCode([] { ZTime("1", 9, std::nullopt); }), "FUNCTION");
  EXPECT_EQ(ErrorCode([] { ZTime("1", 1, std::int64_t{-1}); }), "ILLEGAL VALUE");
}

TEST(ZTimeH, Parses) {
  const std::pair<const char*, const char*> cases[] = {
      {"00:00:00", "0"},   {"01:00:00", "3600"},   {"23:59:59", "86399"}, {"12:34", "45240"},
      {"12:34:56PM", "45296"}, {"12:00:00AM", "0"}, {"1:00 pm", "46800"}, {"01:00:00.50", "3600.5"},
      {"12:00PM", "43200"},
  };
  // Times without seconds, a lower-case suffix after a space, and fractions are accepted.
  for (const auto& [t, e] : cases) EXPECT_EQ(ZTimeH(t, std::nullopt), e) << t;
  // Rejected here: hour 24, minute 60, hour 13 with PM, hour 0 with AM, a missing or one-digit
  // minute field, and unknown suffixes.
  for (const char* bad : {"", "24:00:00", "12:60", "13:00PM", "0:00AM", "12", "12:3", "12:00:00XM", "12:00:00 x"})
    EXPECT_EQ(ErrorCode([&] { ZTimeH(bad, std::nullopt); }), "ILLEGAL VALUE") << bad;
}

TEST(Clock, Texts) {
  EXPECT_EQ(Horolog(Clock{67000, 3600, 0}), "67000,3600");
  // Microseconds show as zero-padded milliseconds: 123456 gives .123 and 7000 gives .007.
  EXPECT_EQ(ZTimestamp(Clock{67000, 3600, 123456}), "67000,3600.123");
  EXPECT_EQ(ZTimestamp(Clock{67000, 5, 7000}), "67000,5.007");
  Clock local = LocalNow(), utc = UtcNow();
  EXPECT_GT(local.Days, 66000);  // after 2021
  EXPECT_GE(local.Seconds, 0);
  EXPECT_LT(local.Seconds, 86400);
  // Local and UTC day counts may differ by at most one day.
  EXPECT_LE(std::abs(local.Days - utc.Days), 1);
  EXPECT_GE(utc.Micros, 0);
  EXPECT_LT(utc.Micros, 1000000);
}

}  // namespace
}  // namespace zelvar::mlib
