// Every header line, tag and end mark of the layouts, the header rule and the import filter.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "interchange/GlobalFiles.h"
#include "interchange/RoutineFiles.h"

namespace orvane::interchange {
namespace {

std::tm Time(int Hour, int Minute, int Day, int Month, int Year) {
  std::tm T{};
  T.tm_hour = Hour;
  T.tm_min = Minute;
  T.tm_mday = Day;
  T.tm_mon = Month - 1;
  T.tm_year = Year - 1900;
  return T;
}

TEST(RoutineLayout, HeaderLinesOfEachLayout) {
  TRoutineFileHeader H;
  H.LocalTime = Time(9, 5, 14, 12, 2026);
  H.HeaderText = "my header";
  H.ServerDateLine = "%RO on 14 Dec 2026  9:05AM";
  H.RoutineCount = 2;
  H.NameSpace = "USER";
  H.Layout = rlANSI;
  // In the ANSI and MSM layouts the first line is the export time followed by the format tag, and
  // the second line is the header text. The Cache layout instead puts a fixed banner with the
  // header between carets on the first line and the server's date line second.
  EXPECT_EQ(RoutineHeaderLines(H), std::make_pair(std::string("9:05 14-Dec-2026~Format=ANSI.S~"), std::string("my header")));
  H.Layout = rlMSM;
  EXPECT_EQ(RoutineHeaderLines(H).first, "9:05 14-Dec-2026~Format=MSM.S~");
  H.Layout = rlCache;
  EXPECT_EQ(RoutineHeaderLines(H), std::make_pair(std::string("Cache for Windows NT^^my header^~Format=Cache.S~"),
                                                  H.ServerDateLine));
  // With no header text, the Cache banner falls back to a routine count and namespace, here 2
  // routines from USER.
  H.HeaderText.clear();
  EXPECT_EQ(RoutineHeaderLines(H).first,
            "Cache for Windows NT^^Export 2 routines from database USER^~Format=Cache.S~");
  // A self-loading file replaces the whole first line with loader code ending in
  // ";(Self-loading)". That line carries no ~Format= tag, while the second line stays the server's
  // date line.
  H.AutoLoad = true;
  EXPECT_EQ(RoutineHeaderLines(H).first,
            "N IO,D,P,I,A,X,L S IO=$I R D U 0 W !,D,! S P=\"^\" F  U IO R A Q:A=\"\"  I $P(A,P,3) S L=$P(A,P,5) "
            "S:L X=$ZU(55,L) ZL  ZS @$P(A,P) S:L X=$ZU(55,0) U 0 W !,$P(A,P,1,2),?20,\" loaded\" ;(Self-loading)");
  EXPECT_EQ(RoutineHeaderLines(H).second, H.ServerDateLine);
  // The hour and day are not zero-padded but the minutes are, so midnight on 31 May prints as
  // "0:00 31-May-2026".
  EXPECT_EQ(RoutineFileTime(Time(23, 59, 1, 1, 2027)), "23:59 1-Jan-2027");
  EXPECT_EQ(RoutineFileTime(Time(0, 0, 31, 5, 2026)), "0:00 31-May-2026");
}

TEST(RoutineLayout, RoutineHeaderLineAndItsRuleReadBack) {
  // The Cache layout writes name^TYPE^^stamp^ with the type upper-cased, so "mac" becomes MAC.
  // Self-loading Cache and the ANSI layout write the bare name only.
  EXPECT_EQ(RoutineHeaderLine(rlCache, false, "AB", "mac", "67919,85114.637301"), "AB^MAC^^67919,85114.637301^");
  EXPECT_EQ(RoutineHeaderLine(rlCache, true, "AB", "MAC", "x"), "AB");
  EXPECT_EQ(RoutineHeaderLine(rlANSI, false, "AB", "MAC", "x"), "AB");
  // Each case pairs a header line read from a file with the name and type SplitRoutineHeader must
  // give. A missing or unknown extension such as ".txt" yields INT, and a lowercase one is
  // upper-cased.
  struct {
    const char* Line;
    const char* Name;
    const char* Type;
  } const Cases[] = {
      {"ABC", "ABC", "INT"},
      {"ABC.MAC", "ABC", "MAC"},
      {"ABC.inc", "ABC", "INC"},
      {"ABC.txt", "ABC", "INT"},
      {"ABC^MAC^^67919,85114^", "ABC", "MAC"},
      // A stamp with decimals: the "." after the first "^" is not the name's.
      {"ABC^INC^^67919,85114.637301^", "ABC", "INC"},
      {"%Z^^^", "%Z", "INT"},
  };
  for (const auto& C : Cases) {
    const TRoutineHeader H = SplitRoutineHeader(C.Line);
    EXPECT_EQ(H.Name, C.Name) << C.Line;
    EXPECT_EQ(H.Type, C.Type) << C.Line;
  }
  // Import names: "%" alone is accepted and 31 characters pass while 32 do not. An underscore or
  // an empty name is refused.
  EXPECT_TRUE(IsValidImportName("%"));
  EXPECT_TRUE(IsValidImportName(std::string(31, 'A')));
  EXPECT_FALSE(IsValidImportName(std::string(32, 'A')));
  EXPECT_FALSE(IsValidImportName("A_B"));
  EXPECT_FALSE(IsValidImportName(""));
}

TEST(RoutineLayout, TagDetectionAndWizardFields) {
  // Detection keys only on the ~Format=…~ tag, whatever precedes it on the line. Lines without a
  // tag, the loader line included, give no layout.
  EXPECT_EQ(DetectRoutineLayout("9:05 14-Dec-2026~Format=ANSI.S~"), rlANSI);
  EXPECT_EQ(DetectRoutineLayout("x~Format=MSM.S~"), rlMSM);
  EXPECT_EQ(DetectRoutineLayout("Cache for Windows NT^^h^~Format=Cache.S~"), rlCache);
  EXPECT_EQ(DetectRoutineLayout(RoutineLoaderLine), std::nullopt);
  EXPECT_EQ(DetectRoutineLayout("Fixture header"), std::nullopt);
  // For ANSI, ExportInfo is the first line without its tag and Header is the second line. For
  // Cache, Header is the text between the carets and ExportInfo is the second line.
  const TRoutineFileInfo Ansi = RoutineFileInfo(rlANSI, "9:05 14-Dec-2026~Format=ANSI.S~", "hdr");
  EXPECT_EQ(Ansi.ExportInfo, "9:05 14-Dec-2026");
  EXPECT_EQ(Ansi.Header, "hdr");
  const TRoutineFileInfo Cache = RoutineFileInfo(rlCache, "Cache for Windows NT^^hdr^~Format=Cache.S~", "%RO on x");
  EXPECT_EQ(Cache.Header, "hdr");
  EXPECT_EQ(Cache.ExportInfo, "%RO on x");
  // A Cache first line that lacks the banner shape is taken whole as the header.
  EXPECT_EQ(RoutineFileInfo(rlCache, "plain", "2").Header, "plain");
}

TEST(GlobalLayout, HeaderRecordsOfEachLayout) {
  const std::string Tag = "OrvaneRE 2026-12-14 09:05";
  // Cache layouts write header text then " ; ~Format=5.x~" first and the exporter tag second. MSM
  // layouts swap the two and use format 6; the suffix S or V marks stream or variable records.
  EXPECT_EQ(GlobalHeaderRecords(glCacheStream, false, "h", Tag), std::make_pair("h ; ~Format=5.S~" + std::string(), Tag));
  EXPECT_EQ(GlobalHeaderRecords(glCacheVariable, false, "", Tag), std::make_pair(" ; ~Format=5.V~" + std::string(), Tag));
  EXPECT_EQ(GlobalHeaderRecords(glMsmStream, false, "h", Tag), std::make_pair(Tag + "~Format=6.S~", std::string("h")));
  EXPECT_EQ(GlobalHeaderRecords(glMsmVariable, false, "h", Tag), std::make_pair(Tag + "~Format=6.V~", std::string("h")));
  // Self-loading stream files put a loader line in place of the header text. A variable layout
  // cannot be self-loading, so it throws.
  EXPECT_EQ(GlobalHeaderRecords(glCacheStream, true, "h", Tag),
            std::make_pair("n l r l f  r l q:$e(l)'=\"^\"  r @l  ; ~Format=5.S~" + std::string(), Tag));
  EXPECT_EQ(GlobalHeaderRecords(glMsmStream, true, "h", Tag).first,
            "n l r l f  r l q:$e(l)'=\"^\"  r @l  ; ~Format=6.S~");
  EXPECT_THROW(GlobalHeaderRecords(glCacheVariable, true, "", Tag), EInterchangeError);
  // GlobalFileInfo keeps the " ; " separator as part of the Cache header.
  EXPECT_EQ(GlobalFileInfo(glCacheStream, "h ; ~Format=5.S~", Tag).Header, "h ; ");
  EXPECT_EQ(GlobalFileInfo(glCacheStream, "h ; ~Format=5.S~", Tag).ExportedBy, Tag);
  EXPECT_EQ(GlobalFileInfo(glMsmVariable, Tag + "~Format=6.V~", "h").ExportedBy, Tag);
  EXPECT_EQ(GlobalFileInfo(glMsmVariable, Tag + "~Format=6.V~", "h").Header, "h");
}

TEST(GlobalLayout, DetectionFromTheFirstRecord) {
  // One temp file named by process id is rewritten for each case, and DetectGlobalLayout reads it
  // back from disk.
  const std::string Name = (std::filesystem::temp_directory_path() / ("detect-" + std::to_string(getpid()))).string();
  auto Detect = [&](const std::string& Bytes) {
    std::ofstream(Name, std::ios::binary) << Bytes;
    return DetectGlobalLayout(Name);
  };
  EXPECT_EQ(Detect("h ; ~Format=5.S~\r\ntag\r\n"), glCacheStream);
  EXPECT_EQ(Detect("tag~Format=6.S~\r\nh\r\n"), glMsmStream);
  // The variable layouts start with a two-byte count before the first record, and the tag is still
  // found inside that record.
  EXPECT_EQ(Detect(std::string("\x11\x00", 2) + "h ; ~Format=5.V~" + "\x03\x00" "tag"), glCacheVariable);
  EXPECT_EQ(Detect(std::string("\x0F\x00", 2) + "tag~Format=6.V~"), glMsmVariable);
  // A GT.M-style header with no tag gives no layout, and the caller must choose one.
  EXPECT_EQ(Detect("Fixture globals\nGT.M 15-DEC-2026\n"), std::nullopt);
  std::filesystem::remove(Name);
}

TEST(GlobalLayout, WhatStreamAndCountedRecordsCarry) {
  // Stream records may hold a bare carriage return but no line feed, and an MSM stream record may
  // not end in a carriage return. Counted records carry both, but never more than MaxRecordLength
  // bytes.
  EXPECT_TRUE(LayoutCarries(glCacheStream, "a\rb"));
  EXPECT_FALSE(LayoutCarries(glCacheStream, "a\nb"));
  EXPECT_FALSE(LayoutCarries(glMsmStream, "ab\r"));
  EXPECT_TRUE(LayoutCarries(glCacheVariable, "a\nb\r"));
  EXPECT_FALSE(LayoutCarries(glMsmVariable, std::string(MaxRecordLength + 1, 'x')));
}

TEST(ImportFilter, OnlyLiteralReferencesOutsideTheSystemGlobalsPass) {
  struct {
    const char* Reference;
    const char* NameSpace;
    bool Passes;
  } const Cases[] = {
      {"^X", "USER", true},
      {"^X(1)", "USER", true},
      {"^X(-1.5,\"a\"\"b\",1E2,.5,\"\")", "USER", true},
      {"^X(1E-3)", "USER", true},
      {"^X.Y(\"a\")", "USER", true},
      {"^X(\"a\"_$c(10)_\"b\")", "USER", true},
      {"^X($C(1,2))", "USER", true},
      {"^%Z(1)", "%SYS", true},
      {"^%Z(1)", "%sys", true},
      // hostile or not in $QUERY form
      {"^X($$EVIL^Y())", "USER", false},
      {"^X($p(\"a\",1))", "USER", false},
      {"^X($c(1)_$$F())", "USER", false},
      {"^X($c(A))", "USER", false},
      {"^X(@Y)", "USER", false},
      {"^@X", "USER", false},
      {"^X(1) k ^Y", "USER", false},
      {"^X(1):1", "USER", false},
      {"^X(\"a)", "USER", false},
      {"^X(\"a\"\")", "USER", false},
      {"^(1)", "USER", false},
      {"X(1)", "USER", false},
      {"^X(A)", "USER", false},
      {"^X(1,)", "USER", false},
      {"^X()", "USER", false},
      {"^X(1))", "USER", false},
      {"^X(1.2.3)", "USER", false},
      {"^X(1E)", "USER", false},
      {"^X(+1)", "USER", false},
      {"^|\"NS\"|X(1)", "USER", false},
      {"^ROUTINE", "USER", false},
      {"^ROUTINE(\"A\",0)", "%SYS", false},
      {"^ROUTINEX(1)", "USER", true},
      {"^rOBJ", "USER", false},
      {"^rOBJ(\"A\")", "USER", false},
      {"^mtemp", "USER", false},
      {"^mtemp1(2)", "USER", false},
      {"^%Z(1)", "USER", false},
      {"^%Z", "SAMPLES", false},
  };
  // ^% globals pass only in %SYS, matched case-insensitively. ^ROUTINE, ^rOBJ and ^mtemp-prefixed
  // names never pass, though a longer name such as ^ROUTINEX does.
  for (const auto& C : Cases)
    EXPECT_EQ(PassesImportFilter(C.Reference, C.NameSpace), C.Passes) << C.Reference << " in " << C.NameSpace;
}

}  // namespace
}  // namespace orvane::interchange
