#include "mvalues/TMList.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>

using orvane::mvalues::StrToFloatDef;
using orvane::mvalues::TListValue;
using orvane::mvalues::TMList;

namespace {

// Bytes from hexadecimal text ("05 01 61").
std::string Hex(const std::string& Text) {
  std::string Bytes;
  for (std::size_t I = 0; I < Text.size();) {
    if (Text[I] == ' ') {
      ++I;
      continue;
    }
    Bytes.push_back(static_cast<char>(std::stoi(Text.substr(I, 2), nullptr, 16)));
    I += 2;
  }
  return Bytes;
}

std::string ToHex(const std::string& Bytes) {
  static const char* Digits = "0123456789ABCDEF";
  std::string Text;
  for (unsigned char C : Bytes) {
    if (!Text.empty()) Text += ' ';
    Text += Digits[C >> 4];
    Text += Digits[C & 15];
  }
  return Text;
}

TMList ListOf(const std::string& Bytes) {
  TMList List;
  List.SetAllList(Bytes);
  return List;
}

struct DecodeCase {
  const char* Name;
  std::string Bytes;
  int Index;
  std::string Expected;
};

TEST(TMList, DecodesElements) {
  const DecodeCase Cases[] = {
      {"string", Hex("05 01 61 62 63"), 1, "abc"},
      {"integer 5", Hex("03 04 05"), 1, "5"},
      {"integer 0 has no data bytes", Hex("02 04"), 1, "0"},
      {"integer 256", Hex("04 04 00 01"), 1, "256"},
      {"integer -1 has no data bytes", Hex("02 05"), 1, "-1"},
      {"integer -2", Hex("03 05 FE"), 1, "-2"},
      {"integer -256", Hex("03 05 00"), 1, "-256"},
      {"largest 64-bit integer", Hex("0A 04 FF FF FF FF FF FF FF 7F"), 1, "9223372036854775807"},
      {"smallest 64-bit integer", Hex("0A 05 00 00 00 00 00 00 00 80"), 1, "-9223372036854775808"},
      {"unsigned 64-bit integer", Hex("0A 04 FF FF FF FF FF FF FF FF"), 1, "18446744073709551615"},
      {"more than 8 integer bytes is not decoded", Hex("0B 04 01 02 03 04 05 06 07 08 09"), 1, ""},
      {"decimal 1.5", Hex("07 06 F8 80 D1 F0 08"), 1, "1.5"},
      {"decimal -1.5", Hex("07 07 F8 80 2E 0F F7"), 1, "-1.5"},
      {"decimal 0.5 has a leading zero", Hex("07 06 F8 80 F0 FA 02"), 1, "0.5"},
      {"decimal zero", Hex("03 06 F8"), 1, "0"},
      {"decimal 0.00001 is fixed", Hex("05 06 F8 E8 03"), 1, "0.00001"},
      {"decimal below 0.00001 uses an exponent", Hex("04 06 F8 64"), 1, "1E-6"},
      {"decimal -0.000001", Hex("04 07 F8 9C"), 1, "-1E-6"},
      {"decimal with a positive power", Hex("04 06 02 0F"), 1, "1500"},
      {"decimal beyond 15 integer digits", Hex("04 06 19 01"), 1, "1E25"},
      {"decimal 1.5E20", Hex("04 06 13 0F"), 1, "1.5E20"},
      {"decimal rounded to 15 digits", Hex("0A 06 F8 C0 BA 8A 3C D5 62 04"), 1, "12345678.9012346"},
      {"decimal without exponent byte", Hex("02 06"), 1, ""},
      {"empty element", Hex("01 03 01 61"), 1, ""},
      {"element after an empty one", Hex("01 03 01 61"), 2, "a"},
      {"second element", Hex("03 01 61 03 01 62"), 2, "b"},
      {"index beyond the end", Hex("03 01 61 03 01 62"), 3, ""},
      {"index 0 is outside", Hex("03 01 61"), 0, ""},
      {"negative index is outside", Hex("03 01 61"), -4, ""},
      {"long form of a short string", Hex("00 04 00 01 61 62 63"), 1, "abc"},
      {"long form with count 0", Hex("00 00 00 03 01 62"), 2, "b"},
      {"unicode type is not decoded", Hex("04 02 61 00"), 1, ""},
      {"type 8 is not decoded", Hex("03 08 01"), 1, ""},
      {"malformed list decodes nothing", Hex("03 01 61 09 01"), 1, ""},
  };
  for (const DecodeCase& Case : Cases) {
    TMList List = ListOf(Case.Bytes);
    EXPECT_EQ(List.GetList(Case.Index), Case.Expected) << Case.Name;
  }
}

TEST(TMList, DecodesLongFormStrings) {
  const std::string Text(254, 'x');
  TMList List = ListOf(Hex("00 FF 00 01") + Text + Hex("03 01 7A"));
  EXPECT_EQ(List.GetLength(), 2);
  EXPECT_EQ(List.GetList(1), Text);
  EXPECT_EQ(List.GetList(2), "z");

  const std::string Big(40000, 'y');
  const std::size_t M = Big.size() + 1;
  std::string Bytes = std::string(1, '\0') + static_cast<char>(M & 0xFF) + static_cast<char>(M >> 8) + '\x01' + Big;
  TMList BigList = ListOf(Bytes);
  EXPECT_EQ(BigList.GetLength(), 1);
  EXPECT_EQ(BigList.GetList(1), Big);
}

struct LengthCase {
  const char* Name;
  std::string Bytes;
  int Expected;
};

TEST(TMList, CountsElements) {
  const LengthCase Cases[] = {
      {"empty string", "", 0},
      {"one byte counts none", Hex("01"), 0},
      {"two empty elements", Hex("01 01"), 2},
      {"two strings", Hex("03 01 61 03 01 62"), 2},
      {"empty then string", Hex("01 03 01 61"), 2},
      {"last element claims more than remains", Hex("03 01 61 05 01 62"), 0},
      {"short form cut", Hex("05 01 61 62"), 0},
      {"long-form count cut", Hex("00 05"), 0},
      {"long-form count of one byte", Hex("03 01 61 00 05"), 0},
      {"long form claims more than remains", Hex("00 05 00 01 61"), 0},
      {"long form exactly filled", Hex("00 02 00 01 61"), 1},
      {"a lone zero byte", Hex("00"), 0},
  };
  for (const LengthCase& Case : Cases) {
    TMList List = ListOf(Case.Bytes);
    EXPECT_EQ(List.GetLength(), Case.Expected) << Case.Name;
  }
}

TEST(TMList, CountIsRecomputedWhenTheBytesChange) {
  TMList List = ListOf(Hex("03 01 61"));
  EXPECT_EQ(List.GetLength(), 1);
  List.SetAllList(Hex("03 01 61 03 01 62 01"));
  EXPECT_EQ(List.GetLength(), 3);
  List.SetList(5, "x");
  EXPECT_EQ(List.GetLength(), 5);
}

struct EncodeCase {
  const char* Name;
  std::string Actual;
  std::string Expected;
};

TEST(TMList, EncodesElements) {
  TMList L;
  const EncodeCase Cases[] = {
      {"string abc", L.MakeStringList("abc"), "05 01 61 62 63"},
      {"empty string", L.MakeStringList(""), "02 01"},
      {"integer 5", L.MakeIntList(5), "03 04 05"},
      {"integer 0", L.MakeIntList(0), "02 04"},
      {"integer 255", L.MakeIntList(255), "03 04 FF"},
      {"integer 256", L.MakeIntList(256), "04 04 00 01"},
      {"integer -1", L.MakeIntList(-1), "02 05"},
      {"integer -2", L.MakeIntList(-2), "03 05 FE"},
      {"integer -256", L.MakeIntList(-256), "03 05 00"},
      {"integer -257", L.MakeIntList(-257), "04 05 FF FE"},
      {"largest integer", L.MakeIntList(std::numeric_limits<std::int64_t>::max()), "0A 04 FF FF FF FF FF FF FF 7F"},
      {"smallest integer", L.MakeIntList(std::numeric_limits<std::int64_t>::min()), "0A 05 00 00 00 00 00 00 00 80"},
      {"decimal 1.5", L.MakeFloatList(1.5L), "07 06 F8 80 D1 F0 08"},
      {"decimal -1.5", L.MakeFloatList(-1.5L), "07 07 F8 80 2E 0F F7"},
      {"decimal 0", L.MakeFloatList(0.0L), "03 06 F8"},
      {"decimal 0.5", L.MakeFloatList(0.5L), "07 06 F8 80 F0 FA 02"},
      {"decimal keeps 8 places", L.MakeFloatList(0.000000001L), "03 06 F8"},
      {"empty element", L.MakeEmptyList(), "01"},
  };
  for (const EncodeCase& Case : Cases) EXPECT_EQ(ToHex(Case.Actual), Case.Expected) << Case.Name;
}

TEST(TMList, StringsSwitchToTheLongFormAt254Bytes) {
  TMList L;
  const std::string At253 = L.MakeStringList(std::string(253, 'a'));
  ASSERT_EQ(At253.size(), 255u);
  EXPECT_EQ(ToHex(At253.substr(0, 2)), "FF 01");
  const std::string At254 = L.MakeStringList(std::string(254, 'a'));
  ASSERT_EQ(At254.size(), 258u);
  EXPECT_EQ(ToHex(At254.substr(0, 4)), "00 FF 00 01");
  EXPECT_THROW(L.MakeStringList(std::string(65535, 'a')), std::length_error);
}

TEST(TMList, DecimalsThatDoNotFitAreRefused) {
  TMList L;
  for (long double Value : {1e11L, -1e11L, 1e300L, std::numeric_limits<long double>::infinity(),
                            std::numeric_limits<long double>::quiet_NaN()})
    EXPECT_THROW(L.MakeFloatList(Value), std::out_of_range) << static_cast<double>(Value);
  EXPECT_NO_THROW(L.MakeFloatList(92233720368.0L));
}

TEST(TMList, BuildsListsFromTypedValues) {
  TMList L;
  EXPECT_EQ(ToHex(L.lb({"a", "b"})), "03 01 61 03 01 62");
  EXPECT_EQ(ToHex(L.lb({5, std::string("x"), TListValue::Empty(), true, 'c', 1.5, -2LL})),
            "03 04 05 03 01 78 01 07 06 F8 80 D1 F0 08 03 05 FE");
  EXPECT_EQ(L.lb({}), "");
  TMList FromValues({"user", "secret", ""});
  EXPECT_EQ(FromValues.GetLength(), 3);
  EXPECT_EQ(FromValues.GetList(2), "secret");
}

TEST(TMList, BuildRefusesListsBeyond32768Bytes) {
  TMList L;
  const std::string Block(20000, 'a');
  try {
    L.lb({Block, Block});
    FAIL() << "no exception";
  } catch (const std::length_error& Error) {
    EXPECT_STREQ(Error.what(), "MAX LIST LENGTH (32768) EXCEEDED");
  }
  // 32768 bytes exactly is allowed: two long-form elements of 16384 bytes each.
  EXPECT_EQ(L.lb({std::string(16380, 'a'), std::string(16380, 'b')}).size(), 32768u);
}

struct SetListCase {
  const char* Text;
  unsigned char Type;  // type byte expected in the element, 0 for none
};

TEST(TMList, SetListChoosesTheElementTypeFromTheText) {
  const SetListCase Cases[] = {
      {"15", 4},
      {"0", 4},
      {"-7", 5},
      {"9223372036854775807", 4},
      {"-9223372036854775808", 5},
      {"1.5", 6},
      {"-0.25", 7},
      {"0.5", 6},
      {"100.25", 6},
      {"0.00001", 6},
      {"12345.12345678", 6},
      {"015", 1},
      {"+5", 1},
      {"1.50", 1},
      {".5", 1},
      {"1E3", 1},
      {"-0", 1},
      {"1.", 1},
      {"abc", 1},
      {"", 1},
      {" 5", 1},
      {"9223372036854775808", 1},
      {"0.000001", 1},              // would come back as 1E-6
      {"1.123456789", 1},           // a ninth place would be lost
      {"123456789012.5", 1},        // too large for 8 places
      {"-5000000000000.5", 1},      // ditto, negative
      {"12345678.12345678", 1},     // more than 15 significant digits
      {"1234567.12345678", 6},      // exactly 15
  };
  for (const SetListCase& Case : Cases) {
    TMList List;
    List.SetList(1, Case.Text);
    const std::string& Data = List.Data();
    ASSERT_GE(Data.size(), 2u) << Case.Text;
    const unsigned char Type = static_cast<unsigned char>(Data[0] == '\0' ? Data[3] : Data[1]);
    EXPECT_EQ(Type, Case.Type) << Case.Text;
    EXPECT_EQ(List.GetList(1), Case.Text) << "round trip of " << Case.Text;
  }
}

TEST(TMList, SetListPadsAndReplaces) {
  TMList List = ListOf(Hex("03 01 61 03 01 62"));
  List.SetList(5, "x");
  EXPECT_EQ(ToHex(List.Data()), "03 01 61 03 01 62 01 01 03 01 78");
  List.SetList(2, "longer text");
  EXPECT_EQ(List.GetLength(), 5);
  EXPECT_EQ(List.GetList(1), "a");
  EXPECT_EQ(List.GetList(2), "longer text");
  EXPECT_EQ(List.GetList(5), "x");
  List.SetIli(1, -2);
  EXPECT_EQ(ToHex(List.Data().substr(0, 3)), "03 05 FE");
  List.SetList(0, "ignored");
  EXPECT_EQ(List.GetLength(), 5);
}

TEST(TMList, ReplacingTheOnlyEmptyElementReplacesIt) {
  TMList List = ListOf(Hex("01"));
  List.SetList(1, "a");
  EXPECT_EQ(ToHex(List.Data()), "03 01 61");
  TMList Empty;
  Empty.SetList(1, "a");
  EXPECT_EQ(ToHex(Empty.Data()), "03 01 61");
}

TEST(TMList, ReadsIntegers) {
  TMList List;
  List.SetAllList(List.lb({42, "-17", "abc", 1.5, "+3", "", "99999999999999999999"}));
  const std::int64_t Expected[] = {42, -17, 0, 0, 3, 0, 0};
  for (int I = 0; I < 7; ++I) EXPECT_EQ(List.GetIli(I + 1), Expected[I]) << I + 1;
}

TEST(TMList, AsStringDoublesQuotes) {
  TMList List;
  List.SetList(1, "a\"b");
  EXPECT_EQ(List.AsString(), std::string("\x05\x01") + "a\"\"b");
  List.SetAllList("\"\"");
  EXPECT_EQ(List.AsString(), "\"\"\"\"");
}

TEST(TMList, RoundTripsRandomValues) {
  std::mt19937_64 Random(12345);
  TMList L;
  for (int I = 0; I < 2000; ++I) {
    const std::int64_t Value = static_cast<std::int64_t>(Random()) >> (Random() % 64);
    TMList List = ListOf(L.MakeIntList(Value));
    ASSERT_EQ(List.GetList(1), std::to_string(Value));
    std::string Text(Random() % 300, '\0');
    for (char& C : Text) C = static_cast<char>(Random() % 256);
    TMList Strings = ListOf(L.MakeStringList(Text) + L.MakeStringList("end"));
    ASSERT_EQ(Strings.GetLength(), 2);
    ASSERT_EQ(Strings.GetList(1), Text);
    TMList Set;
    Set.SetList(1, Text);
    ASSERT_EQ(Set.GetList(1), Text);
  }
}

struct FloatCase {
  const char* Text;
  long double Expected;  // NaN: the default is expected
};

TEST(TMList, ParsesDecimalsWhateverTheLocale) {
  const long double Default = -999;
  const FloatCase Cases[] = {
      {"1.5", 1.5L},   {"-2", -2},      {" 3 ", 3},      {"1e3", 1000},  {"1E-2", 0.01L},
      {".5", 0.5L},    {"5.", 5},       {"+4", 4},       {"abc", Default}, {"", Default},
      {"1.2.3", Default}, {"inf", Default}, {"nan", Default}, {"0x10", Default}, {"1e", Default},
      {"--1", Default}, {"1,5", Default}, {"1e99999", Default}, {"-", Default}, {".", Default},
  };
  for (const FloatCase& Case : Cases) {
    EXPECT_EQ(StrToFloatDef(Case.Text, Default), Case.Expected) << Case.Text;
    EXPECT_EQ(TMList().StrToFloatDef(Case.Text, Default), Case.Expected) << Case.Text;
  }
}

}  // namespace
