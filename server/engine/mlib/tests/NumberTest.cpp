// Numbers: reading, canonic text, arithmetic and the range of the stored form.
#include <gtest/gtest.h>

#include <string>

#include "server/engine/MError.h"
#include "server/engine/mlib/MNumber.h"

namespace zelvar::mlib {
namespace {

// Both operands go through NumInterpret, so text such as "3abc" or "" counts as its numeric prefix
// or as 0. The operator is spelled as in M source, and the result comes back as canonic text. An
// unknown operator records a test failure and formats a default MNum.
std::string Eval(std::string_view a, std::string_view op, std::string_view b) {
  MNum x = NumInterpret(a), y = NumInterpret(b);
  MNum r;
  if (op == "+") r = Add(x, y);
  else if (op == "-") r = Sub(x, y);
  else if (op == "*") r = Mul(x, y);
  else if (op == "/") r = Div(x, y);
  else if (op == "\\") r = IntDiv(x, y);
  else if (op == "#") r = Mod(x, y);
  else if (op == "**") r = Pow(x, y);
  else ADD_FAILURE() << "unknown operator " << op;
  return NumToString(r);
}

// Returns the MError code, or "no error" if Eval returns normally. Other exception types are not
// caught here.
std::string ErrorOf(std::string_view a, std::string_view op, std::string_view b) {
  try {
    Eval(a, op, b);
  } catch (const MError& e) {
    return e.Code;
  }
  return "no error";
}

struct OpCase {
  const char* A;
  const char* Op;
  const char* B;
  // A std::string, so that cases can append long runs of zeros.
  std::string Expected;
};

// Expected values printed by GT.M for the same expressions (values within 18 digits).
const OpCase kSharedArithmetic[] = {
    {"1", "+", "2", "3"},
    {"0.1", "+", "0.2", ".3"},
    {"-5", "+", "5", "0"},
    {"99", "+", "1", "100"},
    {".5", "+", ".5", "1"},
    {"123.456", "+", "-23.456", "100"},
    {"999999999999999999", "+", "1", "1000000000000000000"},
    {"-1.5", "+", "-2.25", "-3.75"},
    {"1E5", "+", "1E-5", "100000.00001"},
    {"3abc", "+", "4", "7"},
    {"", "+", "7", "7"},
    {"10", "-", "20", "-10"},
    {"0", "-", "0.001", "-.001"},
    {"1.1", "-", "1.1", "0"},
    {"-7", "-", "-7.5", ".5"},
    {"12", "*", "12", "144"},
    {"-1.5", "*", "4", "-6"},
    {"0.001", "*", "0.001", ".000001"},
    {"123456789", "*", "987654321", "121932631112635269"},
    {"-0", "*", "5", "0"},
    {".1", "*", "-.1", "-.01"},
    {"1", "/", "4", ".25"},
    {"10", "/", "4", "2.5"},
    {"-9", "/", "3", "-3"},
    {"7", "/", "-2", "-3.5"},
    {"1", "/", "8", ".125"},
    {"100", "/", "0.01", "10000"},
    {".02", "/", ".4", ".05"},
    {"7", "\\", "2", "3"},
    {"-7", "\\", "2", "-3"},
    {"7", "\\", "-2", "-3"},
    {"7.9", "\\", "1", "7"},
    {"-7.9", "\\", "1", "-7"},
    {"1", "\\", "3", "0"},
    {"100", "\\", "7.5", "13"},
    {"-0.5", "\\", "1", "0"},
    {"7", "#", "3", "1"},
    {"-7", "#", "3", "2"},
    {"7", "#", "-3", "-2"},
    {"-7", "#", "-3", "-1"},
    {"7.5", "#", "2", "1.5"},
    {"-7.5", "#", "2", ".5"},
    {"7.5", "#", "-2", "-.5"},
    {"0", "#", "7", "0"},
    {"6", "#", "3", "0"},
    {"-6", "#", "3", "0"},
    {"5.25", "#", ".5", ".25"},
    {"-.1", "#", "1", ".9"},
    {"1E10", "#", "7", "4"},
    {"12345678", "#", "0.001", "0"},
    {"2", "**", "10", "1024"},
    {"2", "**", "-2", ".25"},
    {"-2", "**", "3", "-8"},
    {"-2", "**", "-3", "-.125"},
    {"1.5", "**", "2", "2.25"},
    {"10", "**", "17", "100000000000000000"},
    {"0", "**", "5", "0"},
    {"5", "**", "0", "1"},
    {"-3", "**", "2", "9"},
    {".1", "**", "3", ".001"},
    {"4", "**", ".5", "2"},
    {"16", "**", ".25", "2"},
};

// Canonic results drop leading and trailing zeros ("0.1" + "0.2" gives ".3"). "\" cuts toward zero
// ("-7\2" gives -3), and "#" takes the sign of the divisor ("-7#3" gives 2, "7#-3" gives -2).
TEST(NumberArithmetic, AgreesWithAnotherM) {
  for (const auto& c : kSharedArithmetic)
    EXPECT_EQ(Eval(c.A, c.Op, c.B), c.Expected) << c.A << " " << c.Op << " " << c.B;
}

// Beyond 18 digits the stored form keeps as many digits as a signed 64-bit mantissa holds.
const OpCase kWideArithmetic[] = {
    {"1", "/", "3", ".3333333333333333333"},
    {"2", "/", "3", ".6666666666666666667"},
    {"-2", "/", "3", "-.6666666666666666667"},
    {"20", "/", "21", ".952380952380952381"},  // 19 digits would exceed the mantissa
    {"1", "/", "7", ".1428571428571428571"},
    {"10", "/", "3", "3.333333333333333333"},
    {"1E100", "/", "3", "3333333333333333333" + std::string(81, '0')},
    {"9223372036854775807", "+", "0", "9223372036854775807"},
    {"9223372036854775807", "+", "1", "9223372036854775810"},
    {"9223372036854775806", "+", "1", "9223372036854775807"},
    {"-9223372036854775807", "-", "1", "-9223372036854775810"},
    {"4611686018427387904", "*", "2", "9223372036854775810"},
    {"999999999999999999", "*", "999999999999999999", "999999999999999998000000000000000000"},
    {"1E145", "-", "1", "1" + std::string(145, '0')},
    {"1", "+", "1E-30", "1"},
    {"1", "-", "1E-30", "1"},
    {"1E20", "+", "1", "1" + std::string(20, '0')},
    {"1E18", "+", "1", "1000000000000000001"},
    {"1E18", "+", ".5", "1000000000000000001"},  // the half rounds away from zero
    {"5000000000000000000", "-", ".5", "5000000000000000000"},
    {"5000000000000000000", "-", "1.5", "4999999999999999999"},  // rounds half away from zero
    {"1E40", "-", "5E20", "1" + std::string(40, '0')},  // 19 nines would not fit: 18 round up
    {"1E60", "+", "1E30", "1" + std::string(60, '0')},
    {"1E37", "+", "1E18", "1000000000000000000" + std::string(19, '0')},
    {"1E37", "-", "1", "1" + std::string(37, '0')},
    {"1234567890123456789", "+", ".5", "1234567890123456790"},
    {"1234567890123456789", "-", ".5", "1234567890123456789"},
    {"2E37", "-", "500000000000000000.1", "2" + std::string(37, '0')},
    {"1E60", "-", "1E-60", "1" + std::string(60, '0')},
    {"1E100", "\\", "7", "1428571428571428571" + std::string(81, '0')},
    {"1E30", "\\", "1E29", "10"},
    {"1E-30", "\\", "1", "0"},
    {"1", "\\", "1E30", "0"},
    {"1E100", "#", "7", "4"},  // 10^100 mod 7 = 4 exactly
    {"-1E100", "#", "7", "3"},
    {"1E-30", "#", "1", ".000000000000000000000000000001"},
    {"-1E-30", "#", "1", "1"},  // 1 - 1E-30 rounded to 19 digits
    {"3", "#", "1E30", "3"},
    {"-3", "#", "1E30", "1" + std::string(30, '0')},
    {"2", "**", ".5", "1.414213562373095049"},
    {"2", "**", "62", "4611686018427387904"},
    {"2", "**", "63", "9223372036854775810"},
    {"2", "**", "-1", ".5"},
    {"10", "**", "-3", ".001"},
    {"9", "**", "-135", "0"},
    {"-1", "**", "1000001", "-1"},
    {"1", "**", "-5", "1"},
    {"0", "**", "0", "0"},
    {"1.0001", "**", "1000000000000000000", "MAXNUMBER"},
    {"-1", "**", "1E30", "1"},
    {"-2", "**", "1E30", "MAXNUMBER"},
    {"-2", "**", "-1E30", "0"},
    {".5", "**", "1E30", "0"},
    {"-.5", "**", "-1E30", "MAXNUMBER"},
};

TEST(NumberArithmetic, WideMantissa) {
  // The result is either canonic text or an error code, so the MAXNUMBER entries expect a throw. A
  // mantissa holds at most 19 digits and must not exceed 9223372036854775807. 1/3 keeps 19 threes,
  // but 20/21 keeps 18 digits because 9523809523809523810 is too big. Extra digits round half away
  // from zero: 9223372036854775807 + 1 = 9223372036854775808 does not fit, so it becomes
  // 922337203685477581 with one more zero, "9223372036854775810". Note that 0**0 gives 0, and -1
  // to a huge even power gives 1.
  for (const auto& c : kWideArithmetic) {
    std::string got;
    try {
      got = Eval(c.A, c.Op, c.B);
    } catch (const MError& e) {
      got = e.Code;
    }
    EXPECT_EQ(got, c.Expected) << c.A << " " << c.Op << " " << c.B;
  }
}

TEST(NumberArithmetic, Errors) {
  // A zero divisor raises DIVIDE for "/", "\" and "#", including "" and "abc", which read as 0.
  // Results out of range raise MAXNUMBER. Zero to a negative power, and a negative base to a
  // fractional power, raise ILLEGAL VALUE.
  const OpCase cases[] = {
      {"1", "/", "0", "DIVIDE"},
      {"1", "\\", "", "DIVIDE"},
      {"1", "#", "0.0", "DIVIDE"},
      {"0", "/", "abc", "DIVIDE"},
      {"1E145", "*", "10", "MAXNUMBER"},
      {"9E145", "+", "9E145", "MAXNUMBER"},
      {"1E100", "*", "1E100", "MAXNUMBER"},
      {"1E100", "/", "1E-100", "MAXNUMBER"},
      {"0", "**", "-1", "ILLEGAL VALUE"},
      {"-8", "**", ".5", "ILLEGAL VALUE"},
      {"9", "**", "153", "MAXNUMBER"},
      {".22", "**", "-196", "MAXNUMBER"},
      {"10", "**", "1.5E150", "MAXNUMBER"},
  };
  for (const auto& c : cases) EXPECT_EQ(ErrorOf(c.A, c.Op, c.B), c.Expected) << c.A << " " << c.Op << " " << c.B;
}

// These pin the exact limits: 9**152 fits but 9**153 does not, and .22**196 underflows to 0 while
// .22**195 does not. Underflow gives 0 without an error. At the smallest step, 1E-128, half rounds
// up, so 1E-128/2 stays 1E-128 while 1E-128/3 becomes 0.
TEST(NumberArithmetic, RangeEdges) {
  EXPECT_NO_THROW(Eval("9", "**", "152"));
  EXPECT_NE(Eval("9", "**", "-134"), "0");
  EXPECT_EQ(Eval(".22", "**", "196"), "0");
  EXPECT_NE(Eval(".22", "**", "195"), "0");
  EXPECT_EQ(Eval("1E-100", "*", "1E-100"), "0");  // underflow is zero, not an error
  EXPECT_EQ(Eval("1E-128", "/", "3"), "0");
  EXPECT_EQ(Eval("1E-128", "/", "2"), NumToString(NumInterpret("1E-128")));  // half rounds up
  EXPECT_EQ(Eval("1E-128", "*", ".6"), NumToString(NumInterpret("1E-128")));
}

struct TextCase {
  const char* Text;
  std::string Canonic;
};

TEST(NumberText, Interpretation) {
  // NumInterpret reads the longest numeric prefix. Any run of signs is allowed and each minus
  // flips the sign ("--2" is 2). Then come digits and at most one point. An exponent counts only
  // if digits follow it, with at most one sign ("1E--2" stops at E). A space ends the number, so
  // "- 5" is 0. Past 19 digits the value rounds (nineteen 9s become 10^19). Values below 1E-128
  // become 0, but 5E-129 rounds up to 1E-128. The magnitude of -9223372036854775808 does not fit
  // and rounds.
  const TextCase cases[] = {
      {"", "0"},
      {"abc", "0"},
      {"3abc", "3"},
      {"--2", "2"},
      {"-+.5x", "-.5"},
      {"+-+-3", "3"},
      {"- 5", "0"},
      {"1E2", "100"},
      {"1e2", "100"},
      {"1.5E1", "15"},
      {"1.E2", "100"},
      {"1E-2", ".01"},
      {"1E+2", "100"},
      {"1E", "1"},
      {"1E+", "1"},
      {"1E--2", "1"},
      {"1E2.5", "100"},
      {".E5", "0"},
      {"0E999999", "0"},
      {".", "0"},
      {"-", "0"},
      {"-0", "0"},
      {"-0.0", "0"},
      {"007", "7"},
      {"00.100", ".1"},
      {"0.5", ".5"},
      {"-000.0500", "-.05"},
      {".5.5", ".5"},
      {"12 34", "12"},
      {"1,000", "1"},
      {"1000000000000000000000", "1000000000000000000000"},
      {"12345678901234567890123", "12345678901234567890000"},
      {"1234567890123456789012345678901234567890123", "1234567890123456789" + std::string(24, '0')},
      {"9999999999999999999", "10000000000000000000"},
      {"0.00000000000000000001", ".00000000000000000001"},
      {"1E145", "1" + std::string(145, '0')},
      {"1E-128", "." + std::string(127, '0') + "1"},
      {"1E-129", "0"},
      {"5E-129", "." + std::string(127, '0') + "1"},
      {"1E-99999999999999", "0"},
      {"9223372036854775807", "9223372036854775807"},
      {"-9223372036854775808", "-9223372036854775810"},
      {"3.14159265358979323846264", "3.141592653589793238"},
  };
  // Canonic must give the same text as formatting the parsed value, for every case.
  for (const auto& c : cases) {
    EXPECT_EQ(NumToString(NumInterpret(c.Text)), c.Canonic) << c.Text;
    EXPECT_EQ(Canonic(c.Text), c.Canonic) << c.Text;
  }
}

TEST(NumberText, TooLargeRaisesMaxNumber) {
  // Values above the largest stored one must throw. 9.3E145 and 1E146 are too big, and so is the 1
  // followed by a long run of zeros.
  for (const char* s : {"1E146", "9.3E145", "-1E146", "1E99999999999999999999", "1" "000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"}) {
    EXPECT_THROW(NumInterpret(s), MError) << s;
  }
  try {
    NumInterpret("1E200");
  } catch (const MError& e) {
    EXPECT_EQ(e.Code, "MAXNUMBER");
  }
  // 9.2E145 is still below the maximum, which is the int64 mantissa at the top exponent, as in
  // "9.223372036854775807E145" below.
  EXPECT_EQ(NumToString(NumInterpret("9.2E145")), "92" + std::string(144, '0'));
}

TEST(NumberText, IsCanonic) {
  struct Case {
    std::string Text;
    bool Canonic;
  };
  // Only text that NumToString itself would write counts as canonic: no leading or trailing zeros,
  // no plus, exponent, spaces or "-0". "12345678901234567890" passes because its trailing zero
  // sits in the exponent, while "12345678901234567891" needs 20 digits. 9223372036854775808 is too
  // wide for the mantissa. The long cases check the top and bottom limits.
  const Case cases[] = {
      {"0", true},       {"7", true},          {"-12", true},        {".5", true},
      {"-.5", true},     {"1.25", true},       {"123456789012345678", true},
      {"", false},       {"01", false},        {"1.", false},        {"+1", false},
      {"1E3", false},    {"-0", false},        {" 1", false},        {"1.50", false},
      {"0.5", false},    {"-", false},         {".", false},         {"1-", false},
      {"--1", false},    {"1 ", false},        {"12345678901234567890", true},
      {"12345678901234567891", false},       {"9223372036854775807", true},
      {"9223372036854775808", false},        {"1" + std::string(145, '0'), true},
      {"1" + std::string(146, '0'), false},  {"." + std::string(127, '0') + "1", true},
      {"." + std::string(128, '0') + "1", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsCanonic(c.Text), c.Canonic) << c.Text;
}

TEST(NumberText, CanonicIsStable) {
  // Canonic text reads back to the same number and the same text.
  for (const char* s : {"0", "1", "-1", ".1", "-.000001", "123.456", "1E50", "1E-50", "2E-128",
                        "9.223372036854775807E145", "-3.3333333333333333333"}) {
    std::string c = Canonic(s);
    EXPECT_EQ(Canonic(c), c) << s;
    EXPECT_TRUE(IsCanonic(c)) << s;
    // Parsed values are compared directly, so the canonic text must give exactly the same stored
    // MNum.
    EXPECT_EQ(NumInterpret(c), NumInterpret(s)) << s;
  }
}

TEST(NumberText, Truth) {
  // Truth is true when the numeric value is not zero. "1abc" is true, "--0" is false, "1E-200"
  // underflows to false, and leading zeros do not matter.
  const std::pair<const char*, bool> cases[] = {
      {"", false},   {"0", false},     {"1", true},       {"-1", true},     {"0.0", false},
      {"abc", false}, {"1abc", true},  {".0001", true},   {"--0", false},   {"0E5", false},
      {"1E-200", false}, {"00000000000000000000000000000000000000000000000001", true},
  };
  for (const auto& [s, t] : cases) EXPECT_EQ(Truth(s), t) << s;
  // A 1 after 200 zeros is below 1E-128, so it underflows to zero and is false.
  EXPECT_FALSE(Truth("." + std::string(200, '0') + "1"));
}

TEST(NumberValues, IntConversions) {
  // An MNum is a mantissa and a power of ten: 1200 is stored as {12, 2}, and zero is the default
  // value. NumToInt gives nullopt for fractions and for values past int64 (1E19). INT64_MIN's
  // magnitude does not fit a mantissa, so it rounds to -9223372036854775810.
  EXPECT_EQ(NumFromInt(0), MNum{});
  EXPECT_EQ(NumFromInt(1200), (MNum{12, 2}));
  EXPECT_EQ(NumToInt(NumInterpret("1200")), 1200);
  EXPECT_EQ(NumToInt(NumInterpret("-9223372036854775807")), -9223372036854775807LL);
  EXPECT_EQ(NumToInt(NumInterpret("1.5")), std::nullopt);
  EXPECT_EQ(NumToInt(NumInterpret("1E19")), std::nullopt);
  EXPECT_EQ(NumToInt(MNum{150, -1}), 15);  // a mantissa with trailing zeros still reads
  EXPECT_EQ(NumToString(NumFromInt(INT64_MIN)), "-9223372036854775810");
}

TEST(NumberValues, Compare) {
  // Compare returns -1, 0 or 1 by value, whatever the text. Each pair is also checked reversed, so
  // the sign must flip.
  const std::tuple<const char*, const char*, int> cases[] = {
      {"1", "2", -1},        {"2", "1", 1},           {"1", "1.0", 0},
      {"-1", "1", -1},       {"-2", "-1", -1},        {"0", "-0", 0},
      {"1E20", "1E19", 1},   {"1E-20", "1E-19", -1},  {".1", ".10000000001", -1},
      {"-1E100", "1E-100", -1}, {"123.45", "123.4500001", -1}, {"99", "100", -1},
      {"1E145", "9223372036854775807", 1},
  };
  for (const auto& [a, b, r] : cases) {
    EXPECT_EQ(Compare(NumInterpret(a), NumInterpret(b)), r) << a << " vs " << b;
    EXPECT_EQ(Compare(NumInterpret(b), NumInterpret(a)), -r) << b << " vs " << a;
  }
}

TEST(NumberValues, ForeignValuesAreTidied) {
  // Values built by hand, not by this library, still give sound results.
  EXPECT_EQ(NumToString(MNum{100, 0}), "100");
  EXPECT_EQ(NumToString(MNum{1500, -3}), "1.5");
  EXPECT_EQ(NumToString(Add(MNum{100, 0}, MNum{1, 2})), "200");
  EXPECT_THROW(NumToString(MNum{1, 100000}), MError);
  EXPECT_EQ(NumToString(MNum{1, -100000}), "0");
  EXPECT_EQ(NumToString(Neg(MNum{INT64_MIN, 0})), "9223372036854775810");
  EXPECT_EQ(Compare(MNum{10, 0}, MNum{1, 1}), 0);
}

TEST(NumberValues, FloatingConversions) {
  // Long doubles convert by value. Too large throws, too small gives 0, and EXPECT_DOUBLE_EQ
  // allows a few units in the last place.
  EXPECT_EQ(NumToString(NumFromLongDouble(0.5L)), ".5");
  EXPECT_EQ(NumToString(NumFromLongDouble(-2.0L)), "-2");
  EXPECT_THROW(NumFromLongDouble(1e300L), MError);
  EXPECT_EQ(NumToString(NumFromLongDouble(1e-300L)), "0");
  EXPECT_DOUBLE_EQ(static_cast<double>(NumToLongDouble(NumInterpret("1.25E10"))), 1.25e10);
  EXPECT_DOUBLE_EQ(static_cast<double>(NumToLongDouble(NumInterpret("-3E-100"))), -3e-100);
}

}  // namespace
}  // namespace zelvar::mlib
