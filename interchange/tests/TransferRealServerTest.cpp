// The four transfers against a real `zelvar serve`: files of GT.M, round trips in every layout,
// the import filter as a security boundary, values a layout cannot carry, cancel, failures.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "connection/SignOn.h"
#include "connection/TZelvarConnect.h"
#include "interchange/Transfer.h"
#include "mvalues/TMList.h"
#include "testing/ServerSession.h"
#include "testing/TZelvarProcess.h"
#include "testing/TZelvarSuite.h"

namespace orvane::interchange {
namespace {

using connection::TZelvarConnect;
using TNodes = std::map<std::string, std::string>;  // reference as $QUERY gives it -> value

// Credentials for the private server that the lost-connection test starts.
const char* const kUser = "dev";
const char* const kPassword = "dev-password-1";

// Reads the whole file as raw bytes for byte-for-byte comparisons.
std::string Slurp(const std::string& Name) {
  std::ifstream In(Name, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
}

// getline splits on line feeds only, so any carriage return stays at the end of its line.
std::vector<std::string> FileLines(const std::string& Name) {
  std::vector<std::string> Lines;
  std::ifstream In(Name, std::ios::binary);
  for (std::string Line; std::getline(In, Line);) Lines.push_back(Line);
  return Lines;
}

class TransferRealServer : public orvane::testing::TZelvarSuite<TransferRealServer> {
 protected:
  void SetUpSession() override {
    // ASSERT here stops the test when no session opens. The directory name carries the test name
    // so tests do not share files.
    ASSERT_TRUE(testing::OpenSession(Connection, *Zelvar));
    Dir = std::filesystem::temp_directory_path() /
          ("interchange-" + std::to_string(getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(Dir);
  }
  void TearDown() override { std::filesystem::remove_all(Dir); }

  std::string Path(const std::string& Name) const { return (Dir / Name).string(); }

  // Imports File in the layout it is found to have, which must be Expected.
  TTransferResult ImportDetected(const std::string& File, TGlobalLayout Expected) {
    TGlobalImportOptions Options;
    // If detection finds nothing the import falls back to glCacheStream, and the EXPECT fails
    // unless that was the expected layout.
    Options.Layout = DetectGlobalLayout(File).value_or(glCacheStream);
    EXPECT_EQ(Options.Layout, Expected);
    return ImportGlobals(Connection, File, Options);
  }

  // Every node of the global with data, the top node included, read through $QUERY.
  TNodes Nodes(const std::string& Global) {
    TNodes Result;
    mvalues::TMList List;
    // The server sends each node as a $LB of reference and value, and the handler stores them
    // keyed by reference. It is cleared after the walk so later calls do not feed this map.
    Connection.OnGroupRead = [&](TZelvarConnect&, const std::string& Chunk, bool&) {
      List.SetAllList(Chunk);
      Result[List.GetList(1)] = List.GetList(2);
    };
    // tn holds the global name. The top node is sent only if it has data ($d odd), then the $q
    // loop walks every later node until $q returns "".
    Connection.Write("tn", Global);
    Connection.Execute("i $d(@tn)#2 d wo^%srv($lb(tn,@tn))");
    Connection.Execute("f  s tn=$q(@tn) q:tn=\"\"  d wo^%srv($lb(tn,@tn))");
    Connection.OnGroupRead = nullptr;
    return Result;
  }
  // Sets each node by its reference (the server reads the reference, the value is data).
  void SetNodes(const std::vector<std::pair<std::string, std::string>>& Nodes) {
    // The reference is the target of the set and the value goes as data, never as code.
    for (const auto& [Reference, Value] : Nodes) Connection.Write(Reference, Value);
  }
  std::vector<std::string> RoutineLines(const std::string& Item) {
    std::vector<std::string> Lines;
    // Every line is sent with a leading "-" so an empty line still makes a non-empty chunk, and
    // substr(1) strips it.
    Connection.OnGroupRead = [&](TZelvarConnect&, const std::string& Chunk, bool&) { Lines.push_back(Chunk.substr(1)); };
    Connection.Execute("k lines s x=$$ROUTINE^%R(\"" + Item +
                       "\",.lines,.errs,\"L\",,,$znspace),i=\"\" f  s i=$o(lines(i)) q:i=\"\"  d wo^%srv(\"-\"_lines(i))");
    Connection.OnGroupRead = nullptr;
    return Lines;
  }
  void SaveRoutine(const std::string& Item, const std::vector<std::string>& Lines) {
    Connection.Kill("line");
    // $i(line) numbers the lines from 1, which is the order the $o loop writes them into the
    // routine.
    for (const std::string& L : Lines) Connection.Write("line($i(line))", L);
    // A %Routine object is filled line by line and saved; the save status is kept in status but
    // not checked here.
    Connection.Execute("k rou s rou=##class(%Routine).%New(\"" + Item +
                       "\") s line=0 f  s line=$o(line(line)) q:line=\"\"  d rou.WriteLine(line(line))");
    Connection.Execute("s status=rou.Save() d rou.%Close() k rou");
  }
  bool RoutineExists(const std::string& Item) {
    // A result of "0" from $$EXIST^%R means the routine is absent.
    return Connection.Read("$$EXIST^%R(\"" + Item + "\",$znspace)") != "0";
  }

  TZelvarConnect Connection;
  std::filesystem::path Dir;
};

// ---- Files written by GT.M -----------------------------------------------------------------

TEST_F(TransferRealServer, RoutineFileOfGtmPercentROImportsLineForLine) {
  const std::string File = std::string(FIXTURES_DIR) + "/xro.rou";
  const TRoutineFilePreview Preview = PreviewRoutineFile(File);
  EXPECT_EQ(Preview.Detected, std::nullopt);  // no tag: the wizard leaves "ANSI"
  // The file is listed as ANSI, the layout left in place when no tag is detected.
  const TRoutineFileList List = ListRoutineFile(File, rlANSI);
  ASSERT_EQ(List.Routines.size(), 2u);
  EXPECT_EQ(List.Routines[0].Item(), "XFIXA.INT");
  TRoutineImportOptions Options;
  Options.Compile = false;
  std::vector<std::string> Log;
  const TTransferResult Result =
      ImportRoutines(Connection, File, Options, [&](const std::string& T) { Log.push_back(T); });
  EXPECT_EQ(Result.Items, 2u);
  EXPECT_EQ(Log.back(), "All done.");
  // Each imported routine must match its GT.M source file line for line.
  EXPECT_EQ(RoutineLines("XFIXA.INT"), FileLines(std::string(FIXTURES_DIR) + "/XFIXA.m"));
  EXPECT_EQ(RoutineLines("XFIXB.INT"), FileLines(std::string(FIXTURES_DIR) + "/XFIXB.m"));
}

TEST_F(TransferRealServer, GlobalFilesOfGtmPercentGOAndMupipExtractImportNodeForNode) {
  // The keys are $QUERY spellings, so the quote in a subscript is doubled and control characters
  // appear as $c(1,9).
  const TNodes Expected = {
      {"^XFIXG", "top"},
      {"^XFIXG(-1.5)", "neg"},
      {"^XFIXG(1)", "one"},
      {"^XFIXG(100)", "hundred"},
      {"^XFIXG(\"01\")", "string 01"},
      {"^XFIXG(\"a\"\"b\")", "quote\"d"},
      {"^XFIXG(\"ctl\"_$c(1,9))", "tab\tx"},
      {"^XFIXG(\"empty\")", ""},
      {"^XFIXG(\"hi\",\"\xE9\")", "\xC8\xFF\x80"},
  };
  // The %GO file and the mupip extract both detect as Cache stream. Each holds ten nodes: nine of
  // ^XFIXG and one of ^XFIXH.
  for (const char* Name : {"xgo.go", "xext.go"}) {
    SCOPED_TRACE(Name);
    const std::string File = std::string(FIXTURES_DIR) + "/" + Name;
    Connection.Kill("^XFIXG");
    Connection.Kill("^XFIXH");
    const TTransferResult Result = ImportDetected(File, glCacheStream);
    EXPECT_EQ(Result.Items, 10u);
    EXPECT_EQ(Result.Skipped, 0u);
    EXPECT_EQ(Nodes("^XFIXG"), Expected);
    EXPECT_EQ(Nodes("^XFIXH"), (TNodes{{"^XFIXH(1,2,3)", "deep"}}));
  }
}

// ---- Round trips ----------------------------------------------------------------------------

std::vector<std::pair<std::string, std::string>> TrickyNodes(const std::string& G, bool TopValue, bool ForStream) {
  std::string High;
  for (int B = 128; B < 256; ++B) High += char(B);
  std::string Controls;
  // Line feed and carriage return are left out here. The value below adds a carriage return alone,
  // which stream records can carry.
  for (int B = 0; B < 32; ++B)
    if (B != 10 && B != 13) Controls += char(B);
  mvalues::TMList List;
  const std::string ListValue = List.lb({mvalues::TListValue("a\"b"), mvalues::TListValue(std::string(300, 'z'))});
  std::vector<std::pair<std::string, std::string>> Nodes = {
      {G + "(1)", "one"},
      {G + "(\"01\")", "zero one"},
      {G + "(1E2)", "hundred"},
      {G + "(\"1E2\")", "string 1E2"},
      {G + "(-0.5)", "neg"},
      {G + "(\"q\"\"uote\")", "\"\"\""},
      {G + "(\"empty\")", ""},
      {G + "(\"\"_$c(1)_\"x\"_$c(10)_\"y\")", "control subscript"},
      {G + "(\"high\",$c(200,255))", High},
      {G + "(\"controls\")", Controls + "\rmid"},
      {G + "(\"list\")", ListValue},
      {G + "(\"long\")", std::string(32000, 'L')},
      {G + "(\"deep\",1,2,\"x\")", "d"},
  };
  if (!ForStream) Nodes.push_back({G + "(\"lf\")", "line\nfeed\r"});
  if (TopValue) Nodes.push_back({G, "top"});
  return Nodes;
}

TEST_F(TransferRealServer, GlobalsRoundTripInEveryLayoutByteForByte) {
  for (const TGlobalLayout Layout : {glCacheStream, glMsmStream, glCacheVariable, glMsmVariable}) {
    for (const bool AutoLoad : {false, true}) {
      // Self-loading is tried only for the stream layouts, since a variable layout throws when
      // asked for it.
      if (AutoLoad && !IsStreamLayout(Layout)) continue;
      SCOPED_TRACE(GlobalLayoutName(Layout) + (AutoLoad ? " self-loading" : ""));
      Connection.Kill("^RTA");
      Connection.Kill("^RTB");
      SetNodes(TrickyNodes("^RTA", true, IsStreamLayout(Layout)));
      SetNodes(TrickyNodes("^RTB", false, IsStreamLayout(Layout)));
      // The snapshot taken before export is the expected state after reimport. ^RTA has a top node
      // and ^RTB has none.
      const TNodes A = Nodes("^RTA"), B = Nodes("^RTB");
      ASSERT_EQ(A.count("^RTA"), 1u);
      ASSERT_EQ(B.count("^RTB"), 0u);
      TGlobalExportOptions Options;
      Options.Layout = Layout;
      Options.AutoLoad = AutoLoad;
      Options.HeaderText = "round trip";
      const std::string File = Path("g.out");
      TTransferResult Out = ExportGlobals(Connection, File, {"^RTA", "^RTB"}, Options);
      // Items counts every node with data across both globals, the top node included.
      EXPECT_EQ(Out.Items, A.size() + B.size());
      // One request per step writes the same bytes (the walk of the Parts' algorithm).
      Options.BatchNodes = 1;
      ExportGlobals(Connection, Path("g.one"), {"^RTA", "^RTB"}, Options);
      Options.BatchNodes = 3;
      ExportGlobals(Connection, Path("g.three"), {"^RTA", "^RTB"}, Options);
      const std::string Bytes = Slurp(File);
      EXPECT_EQ(Slurp(Path("g.one")), Bytes);
      EXPECT_EQ(Slurp(Path("g.three")), Bytes);
      // The top node of ^RTA is its first node, the global name its reference; ^RTB has none.
      TRecordReader Reader(File, GlobalLayoutEncoding(Layout));
      // Skips the two header records.
      Reader.Next();
      Reader.Next();
      EXPECT_EQ(Reader.Next(), "^RTA");
      EXPECT_EQ(Reader.Next(), "top");
      // End marks.
      const std::string Tail = IsMsmLayout(Layout) ? (IsStreamLayout(Layout) ? "*\r\n*\r\n**\r\n**\r\n"
                                                                           : std::string("\x01\x00*\x01\x00*\x02\x00**\x02\x00**", 14))
                                                   : (IsStreamLayout(Layout) ? "\r\n\r\n" : std::string(4, '\0'));
      EXPECT_EQ(Bytes.substr(Bytes.size() - Tail.size()), Tail);
      Connection.Kill("^RTA");
      Connection.Kill("^RTB");
      // The globals are killed first, so only the import can recreate the nodes.
      const TTransferResult Back = ImportDetected(File, Layout);
      EXPECT_EQ(Back.Items, A.size() + B.size());
      EXPECT_EQ(Nodes("^RTA"), A);
      EXPECT_EQ(Nodes("^RTB"), B);
    }
  }
}

TEST_F(TransferRealServer, RoutinesRoundTripInEveryLayout) {
  std::string High;
  for (int B = 128; B < 256; ++B) High += char(B);
  // The lines cover quotes, tabs, control and high bytes, a single space, a lone "." and a
  // 31000-byte line.
  const std::vector<std::string> Int = {"RTRIPA ; round trip", " S X=\"a\"\"b\" ; quotes", "\tS Y=1\t; tabs",
                                        " ; controls \x01\x02\x1b", " ; high " + High, " ", ".", " ; long " + std::string(31000, 'w'), " Q"};
  const std::vector<std::string> Mac = {"RTRIPM ; macro", "#define X 1", " Q $$$X"};
  for (const TRoutineLayout Layout : {rlANSI, rlMSM, rlCache}) {
    for (const bool AutoLoad : {false, true}) {
      // Only ANSI is exported self-loading.
      if (AutoLoad && Layout != rlANSI) continue;
      SCOPED_TRACE(RoutineLayoutName(Layout) + (AutoLoad ? " self-loading" : ""));
      SaveRoutine("RTRIPA.INT", Int);
      SaveRoutine("RTRIPM.MAC", Mac);
      std::vector<TRoutineItem> Items = {{"RTRIPA", "INT"}};
      // Only the Cache layout also exports the MAC routine.
      if (Layout == rlCache) Items.push_back({"RTRIPM", "MAC"});
      TRoutineExportOptions Options;
      Options.Layout = Layout;
      Options.AutoLoad = AutoLoad;
      const std::string File = Path("r.rou");
      const TTransferResult Out = ExportRoutines(Connection, File, Items, Options);
      EXPECT_EQ(Out.Items, Items.size());
      const std::string Bytes = Slurp(File);
      EXPECT_EQ(Bytes.substr(Bytes.size() - 8), "\r\n\r\n\r\n\r\n");  // the routine's empty line and three more
      EXPECT_NE(Bytes.find("\r\n \r\n"), std::string::npos);     // the " " line stays one space
      const TRoutineFilePreview Preview = PreviewRoutineFile(File);
      // A self-loading ANSI file has no format tag, so a missing detection counts as ANSI.
      EXPECT_EQ(Preview.Detected.value_or(rlANSI), Layout);
      // The "." line: the Caché reading drops it, so read the ANSI and MSM files as written.
      Connection.Execute("d ##class(%Routine).Delete(\"RTRIPA.INT\",0),##class(%Routine).Delete(\"RTRIPM.MAC\",0)");
      // ASSERT stops here if the routine survived deletion, since the import would then prove
      // nothing.
      ASSERT_FALSE(RoutineExists("RTRIPA.INT"));
      TRoutineImportOptions In;
      In.Layout = Preview.Detected.value_or(rlANSI);
      In.Compile = false;
      std::vector<std::string> Log;
      const TTransferResult Back = ImportRoutines(Connection, File, In, [&](const std::string& T) { Log.push_back(T); });
      EXPECT_EQ(Back.Items, Items.size());
      std::vector<std::string> Expected = Int;
      // Index 6 is the "." line, the one the Cache reading drops.
      if (Layout == rlCache) Expected.erase(Expected.begin() + 6);
      EXPECT_EQ(RoutineLines("RTRIPA.INT"), Expected);
      if (Layout == rlCache) {
        EXPECT_EQ(RoutineLines("RTRIPM.MAC"), Mac);
      }
      EXPECT_EQ(Log.front(), "Routine RTRIPA.INT has been imported.");
    }
  }
}

TEST_F(TransferRealServer, ImportReplacesARoutineWithoutDeletingItFirstAndHonoursTheOverwritePolicy) {
  SaveRoutine("RTREP.INT", {"RTREP ; old", " S A=1", " S B=2", " Q"});
  const std::string File = Path("rep.rou");
  // Each routine is a name line, its body and an empty line. The ANSI tag and an empty header come
  // before them, and extra empty lines end the file.
  std::ofstream(File, std::ios::binary) << "h~Format=ANSI.S~\r\n\r\nRTREP\r\nRTREP ; new\r\n Q\r\n\r\n"
                                           "RTREP2\r\nRTREP2 ; two\r\n\r\n\r\n\r\n";
  TRoutineImportOptions Options;
  Options.Compile = false;
  // With opDontOverwrite the existing RTREP is kept and counted as skipped, while the new RTREP2
  // is imported.
  Options.Overwrite = opDontOverwrite;
  std::vector<std::string> Log;
  TTransferResult R = ImportRoutines(Connection, File, Options, [&](const std::string& T) { Log.push_back(T); });
  EXPECT_EQ(R.Skipped, 1u);
  EXPECT_EQ(RoutineLines("RTREP.INT").front(), "RTREP ; old");
  Options.Overwrite = opAsk;
  std::vector<std::string> Asked;
  // Answering oaCancel at the first prompt stops the import, so the log holds only "All done.".
  Options.AskOverwrite = [&](const std::string& Item) {
    Asked.push_back(Item);
    return oaCancel;
  };
  Log.clear();
  R = ImportRoutines(Connection, File, Options, [&](const std::string& T) { Log.push_back(T); });
  EXPECT_EQ(Asked, (std::vector<std::string>{"RTREP.INT"}));
  EXPECT_EQ(Log, (std::vector<std::string>{"All done."}));
  Options.Overwrite = opOverwriteAll;
  // Selected limits the import to the named items. RTREP2 is deleted first so its absence shows it
  // was not imported.
  Options.Selected = {"RTREP.INT"};
  Connection.Execute("d ##class(%Routine).Delete(\"RTREP2.INT\",0)");
  R = ImportRoutines(Connection, File, Options, [&](const std::string&) {});
  EXPECT_EQ(RoutineLines("RTREP.INT"), (std::vector<std::string>{"RTREP ; new", " Q"}));
  EXPECT_FALSE(RoutineExists("RTREP2.INT"));  // not selected
}

TEST_F(TransferRealServer, ARoutineTheServerCannotHoldIsLoggedAndTheStoredOneKept) {
  SaveRoutine("RTKEEP.INT", {"RTKEEP ; stored", " Q"});
  const std::string File = Path("keep.rou");
  // RTKEEP's second line is a space plus 32767 bytes, 32768 in all: the file reader accepts it but
  // the server refuses it. The import logs the failure, keeps the stored routine and goes on to
  // RTKEEP2.
  std::ofstream(File, std::ios::binary) << "h~Format=ANSI.S~\r\n\r\nRTKEEP\r\nRTKEEP ; new\r\n "
                                        << std::string(32767, 'x') << "\r\n\r\nRTKEEP2\r\nRTKEEP2 ; ok\r\n\r\n\r\n";
  TRoutineImportOptions Options;
  Options.Compile = false;
  std::vector<std::string> Log;
  const TTransferResult R = ImportRoutines(Connection, File, Options, [&](const std::string& T) { Log.push_back(T); });
  EXPECT_EQ(R.Failed, 1u);
  EXPECT_EQ(R.Items, 1u);
  ASSERT_EQ(Log.size(), 3u);
  EXPECT_NE(Log[0].find("RTKEEP.INT was not imported"), std::string::npos) << Log[0];
  EXPECT_EQ(Log[1], "Routine RTKEEP2.INT has been imported.");
  EXPECT_EQ(RoutineLines("RTKEEP.INT"), (std::vector<std::string>{"RTKEEP ; stored", " Q"}));
}

// ---- The import filter ------------------------------------------------------------------

TEST_F(TransferRealServer, HostileReferencesAreSkippedAndTheirNeighboursImported) {
  const std::vector<std::string> Hostile = {
      "^HX($i(^PWNED))",          // a function call in a subscript
      "^HX($$EVIL^PWN())",        // an extrinsic
      "^HX(@\"^PWNED\")",         // indirection
      "^@\"PWNED\"",              // indirection of the name
      "^HX(1) s ^PWNED=1",        // a trailing command
      "^HX(1),^PWNED(1)",         // a second reference
      "^HX(\"open)",              // an unbalanced quote
      "^(1)",                     // a naked reference
      "lcl(1)",                   // a local name
      "^ROUTINE(\"PWN\",0)",
      "^rOBJ(\"PWN\")",
      "^mtempPWN(1)",
      "^%PWN(1)",                 // a "%" global outside %SYS
  };
  std::string Body;
  int N = 0;
  for (const std::string& H : Hostile) {
    if (H[0] != '^') continue;  // a line without "^" ends the file: tested below on its own
    // A good node ^HX(N) precedes each hostile one, so N counts the good nodes written so far.
    Body += "^HX(" + std::to_string(++N) + ")\r\ngood\r\n" + H + "\r\nbad\r\n";
  }
  // Literal, so it passes the filter, but the server refuses an empty subscript: the nodes
  // sent with it are still set.
  Body += "^HX(\"\")\r\nbad\r\n";
  Body += "^HX(" + std::to_string(++N) + ")\r\nlast\r\n";
  Connection.Kill("^HX");
  Connection.Kill("^PWNED");
  const std::string File = Path("hostile.gsa");
  std::ofstream(File, std::ios::binary) << " ; ~Format=5.S~\r\ntag\r\n" << Body << "\r\n\r\n";
  const TTransferResult R = ImportGlobals(Connection, File, {glCacheStream, 64});
  // Twelve hostile references start with "^", so N reaches 13 with the last node. Items is 14 with
  // the refused ^HX(""), and 12 references are skipped.
  EXPECT_EQ(R.Items, static_cast<std::size_t>(N) + 1);  // sent, the refused one included
  EXPECT_EQ(R.Skipped, Hostile.size() - 1);
  const TNodes Got = Nodes("^HX");
  EXPECT_EQ(Got.size(), static_cast<std::size_t>(N));
  // Every "bad" value was sent with a skipped or refused reference, so none may appear among the
  // stored nodes.
  for (const auto& [Reference, Value] : Got) EXPECT_NE(Value, "bad") << Reference;
  // None of the hostile references may leave a side effect on the server.
  EXPECT_EQ(Connection.Read("$d(^PWNED)"), "0");
  EXPECT_EQ(Connection.Read("$d(^ROUTINE(\"PWN\"))"), "0");
  EXPECT_EQ(Connection.Read("$d(^rOBJ(\"PWN\"))"), "0");
  EXPECT_EQ(Connection.Read("$d(^mtempPWN)"), "0");
  EXPECT_EQ(Connection.Read("$d(^%PWN)"), "0");
  // A reference without "^" ends the nodes, as the MSM end marks do.
  std::ofstream(File, std::ios::binary) << " ; ~Format=5.S~\r\ntag\r\n^HY(1)\r\na\r\nlcl(1)\r\nbad\r\n^HY(2)\r\nb\r\n";
  Connection.Kill("^HY");
  EXPECT_EQ(ImportGlobals(Connection, File, {glCacheStream, 64}).Items, 1u);
  EXPECT_EQ(Connection.Read("$d(lcl)"), "0");
}

// ---- What a layout cannot carry, and records too long ----------------------------------------

TEST_F(TransferRealServer, ALineFeedStopsAStreamExportNamingTheNode) {
  Connection.Kill("^LFX");
  SetNodes({{"^LFX(1)", "fine"}, {"^LFX(2)", "two\nlines"}, {"^LFX(3)", "after"}});
  TGlobalExportOptions Options;
  Options.Layout = glCacheStream;
  try {
    // The stream export throws with the offending node's reference in the message.
    ExportGlobals(Connection, Path("lf.gsa"), {"^LFX"}, Options);
    FAIL() << "a value with a line feed was written to a stream file";
  } catch (const EInterchangeError& Error) {
    EXPECT_NE(std::string(Error.what()).find("^LFX(2)"), std::string::npos) << Error.what();
  }
  Options.Layout = glCacheVariable;
  // A variable layout carries the line feed, so all three nodes are exported.
  EXPECT_EQ(ExportGlobals(Connection, Path("lf.gsa"), {"^LFX"}, Options).Items, 3u);
  // A subscript with a line feed is spelled with $c by $QUERY: any layout carries it.
  Connection.Kill("^LFX");
  SetNodes({{"^LFX(\"a\"_$c(10))", "v"}});
  Options.Layout = glMsmStream;
  EXPECT_EQ(ExportGlobals(Connection, Path("lf.gsa"), {"^LFX"}, Options).Items, 1u);
}

TEST_F(TransferRealServer, ARecordLongerThanReadersAcceptIsReportedOnImport) {
  const std::string File = Path("long.gsa");
  // The fourth line, the value, is 40000 bytes. The reader throws before any node of ^LONG is set.
  std::ofstream(File, std::ios::binary) << " ; ~Format=5.S~\r\ntag\r\n^LONG(1)\r\n" << std::string(40000, 'x')
                                        << "\r\n\r\n\r\n";
  Connection.Kill("^LONG");
  try {
    ImportGlobals(Connection, File, {glCacheStream, 64});
    FAIL();
  } catch (const EInterchangeError& Error) {
    EXPECT_NE(std::string(Error.what()).find("Line 4 of " + File + " is longer than 32768 bytes"), std::string::npos)
        << Error.what();
  }
  EXPECT_EQ(Connection.Read("$d(^LONG)"), "0");
}

// ---- Cancel, files that cannot be opened, a lost connection -------------------------------

TEST_F(TransferRealServer, CancelStopsAtTheNextItemAndLeavesWhatWasDone) {
  Connection.Kill("^CX");
  // 500 nodes with batches of 100. Stop is raised once 200 are reported, and the export is
  // expected to end with exactly 200 written.
  Connection.Execute("f i=1:1:500 s ^CX(i)=i");
  TGlobalExportOptions Options;
  Options.Layout = glMsmStream;
  Options.BatchNodes = 100;
  bool Stop = false;
  TTransferControl Control;
  Control.OnProgress = [&](const std::string&, std::size_t Done) { Stop = Done >= 200; };
  Control.Cancelled = [&] { return Stop; };
  const TTransferResult Out = ExportGlobals(Connection, Path("c.go"), {"^CX"}, Options, Control);
  EXPECT_TRUE(Out.Cancelled);
  EXPECT_EQ(Out.Items, 200u);
  const std::string Bytes = Slurp(Path("c.go"));
  // A cancelled export has no end marks and ends on the last node written, ^CX(200).
  EXPECT_EQ(Bytes.find("*\r\n"), std::string::npos);  // no end marks
  const std::string Last = "^CX(200)\r\n200\r\n";
  EXPECT_EQ(Bytes.substr(Bytes.size() - Last.size()), Last);
  // The import keeps the nodes written before the cancel.
  Connection.Kill("^CX");
  Stop = false;
  Control.OnProgress = [&](const std::string&, std::size_t Done) { Stop = Done >= 50; };
  // The import of the cut file, in batches of 50, is cancelled after 50 nodes: ^CX(50) is set and
  // ^CX(51) is not.
  const TTransferResult In = ImportGlobals(Connection, Path("c.go"), {glMsmStream, 50}, Control);
  EXPECT_TRUE(In.Cancelled);
  EXPECT_EQ(In.Items, 50u);
  EXPECT_EQ(Connection.Read("$d(^CX(50))"), "1");
  EXPECT_EQ(Connection.Read("$d(^CX(51))"), "0");
  // A cancelled routine import says so in its log.
  SaveRoutine("RTCAN.INT", {"RTCAN ; c", " Q"});
  ExportRoutines(Connection, Path("c.rou"), {{"RTCAN", "INT"}}, {});
  std::vector<std::string> Log;
  TTransferControl Now;
  // Cancelled returns true from the start, so the routine import logs only the interrupt message.
  Now.Cancelled = [] { return true; };
  const TTransferResult R = ImportRoutines(Connection, Path("c.rou"), {}, [&](const std::string& T) { Log.push_back(T); }, Now);
  EXPECT_TRUE(R.Cancelled);
  EXPECT_EQ(Log, (std::vector<std::string>{"Routine import interrupted."}));
  // And a cancelled routine export has no closing empty lines.
  const TTransferResult E = ExportRoutines(Connection, Path("d.rou"), {{"RTCAN", "INT"}}, {}, Now);
  EXPECT_TRUE(E.Cancelled);
  // Only the two header lines remain: no routine and no closing empty lines.
  EXPECT_EQ(FileLines(Path("d.rou")).size(), 2u);
}

TEST_F(TransferRealServer, FilesThatCannotBeOpenedNameThePathAndTheSystemError) {
  const std::string Missing = Path("no/such/dir/x.gsa");
  // Each transfer is tried with a path under directories that do not exist. Each must throw with
  // that path and the system message.
  for (int Which = 0; Which < 4; ++Which) {
    try {
      switch (Which) {
        case 0: ExportGlobals(Connection, Missing, {"^CX"}, {}); break;
        case 1: ImportGlobals(Connection, Missing, {}); break;
        case 2: ExportRoutines(Connection, Missing, {{"RTCAN", "INT"}}, {}); break;
        default: ImportRoutines(Connection, Missing, {}, nullptr); break;
      }
      FAIL() << Which;
    } catch (const EInterchangeError& Error) {
      EXPECT_NE(std::string(Error.what()).find(Missing + ": No such file or directory"), std::string::npos)
          << Error.what();
    }
  }
}

TEST_F(TransferRealServer, ALostConnectionEndsTheTransferWithAnErrorAndTheFileClosed) {
  // A private server, so the test can stop it without touching the shared Connection.
  auto Own = std::make_unique<testing::TZelvarProcess>(ZELVAR_BIN, kUser, kPassword);
  ASSERT_NE(Own->Port(), 0) << Own->Error();
  TZelvarConnect Other;
  ASSERT_TRUE(testing::OpenSession(Other, *Own));
  Other.Execute("k ^LOST f i=1:1:3000 s ^LOST(i)=i");
  TGlobalExportOptions Options;
  Options.BatchNodes = 500;
  TTransferControl Control;
  // The first progress report destroys the TZelvarProcess, so the next request to it fails.
  Control.OnProgress = [&](const std::string&, std::size_t) { Own.reset(); };  // the server goes away
  EXPECT_ANY_THROW(ExportGlobals(Other, Path("lost.gsa"), {"^LOST"}, Options, Control));
  // After the failure the connection reports itself inactive.
  EXPECT_FALSE(Other.Active());
  // What was written before is in the file, and the file can be opened and removed.
  EXPECT_GT(std::filesystem::file_size(Path("lost.gsa")), 500u);
  EXPECT_TRUE(std::filesystem::remove(Path("lost.gsa")));
  // The program goes on: another connection works.
  EXPECT_EQ(Connection.Read("1+1"), "2");
}

}  // namespace
}  // namespace orvane::interchange
