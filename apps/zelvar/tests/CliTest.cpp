// The zelvar program as a user runs it: verbs, exit statuses, output.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

// Status is the exit code, or -1 when the child did not exit normally (for example, it was killed
// by a signal). Out holds stdout and stderr interleaved as the program wrote them.
struct Result {
  int Status;
  std::string Out;
};

// Each test gets a fresh temporary directory with the data directory at Dir/data. Tests share no
// globals or routines, but the successive Run calls within one test do.
class Cli : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the XXXXXX in place, so the template must be a writable array. Its result
    // is copied into Dir before tmpl goes out of scope.
    char tmpl[] = "/tmp/zelvar-cli-test-XXXXXX";
    Dir = ::mkdtemp(tmpl);
  }
  void TearDown() override {
    std::error_code ec;
    // The error_code overload is used so that TearDown does not throw when the directory is
    // already partly gone.
    fs::remove_all(Dir, ec);
  }
  // Runs zelvar with the data directory of this test; stdout and stderr together.
  Result Run(const std::string& args, const std::string& input = "") {
    // The input is written to a file and redirected as stdin. The program therefore reads from a
    // file, not a terminal, and sees end of file once the text runs out; an empty input gives an
    // empty stdin.
    std::string inFile = Dir + "/stdin";
    std::ofstream(inFile) << input;
    // The command passes through the shell, which is why the tests quote M code in single quotes.
    // --data is appended after the caller's arguments, so every verb sees this test's data
    // directory.
    std::string cmd = std::string(ZELVAR_BIN) + " " + args + " --data " + Dir + "/data <" + inFile + " 2>&1";
    FILE* p = ::popen(cmd.c_str(), "r");
    std::string out;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    int st = ::pclose(p);
    // The status decoded from pclose is the child's own exit code only when it exited normally.
    return {WIFEXITED(st) ? WEXITSTATUS(st) : -1, out};
  }
  // Only what it printed.
  std::string Out(const std::string& args, const std::string& input = "") { return Run(args, input).Out; }
  std::string Write(const std::string& name, const std::string& text) {
    std::string path = Dir + "/" + name;
    std::ofstream(path) << text;
    return path;
  }
  std::string Dir;
};

// ^X is set by one process and read by the next, which shows that globals persist in the data
// directory between runs.
TEST_F(Cli, RunPrintsOutputAndKeepsGlobals) {
  Result r = Run("run -x 'W 1+2,! S ^X=5'");
  EXPECT_EQ(r.Status, 0);
  EXPECT_EQ(r.Out, "3\n");
  EXPECT_EQ(Out("run -x 'W ^X,!'"), "5\n");
  EXPECT_EQ(Out("run -x 'W $ZNSPACE,!' -nspace %SYS"), "%SYS\n");
}

// An M error gives status 1 after the output written so far, while an unknown namespace or a
// missing -x gives 2. H halts, so "W 2" never runs and "1" is printed without a newline.
TEST_F(Cli, RunReportsErrorsWithStatus) {
  Result r = Run("run -x 'W \"a\",! W X'");
  EXPECT_EQ(r.Status, 1);
  EXPECT_EQ(r.Out, "a\n<UNDEFINED> *X\n");
  r = Run("run -x 'S X=(1'");
  EXPECT_EQ(r.Status, 1);
  EXPECT_NE(r.Out.find("<SYNTAX>"), std::string::npos);
  r = Run("run -x 'W 1 H  W 2'");
  EXPECT_EQ(r.Status, 0);
  EXPECT_EQ(r.Out, "1");
  r = Run("run -nspace NOSUCH -x 'W 1'");
  EXPECT_EQ(r.Status, 2);
  r = Run("run");
  EXPECT_EQ(r.Status, 2);
}

TEST_F(Cli, RunReadsFromTheTerminal) {
  // stdin is at end of file after "hello", so the read with a 1-second timeout gets nothing and $T
  // is 0.
  Result r = Run("run -x 'R X W \"[\",X,\"]\",! R Y:1 W $T,!'", "hello\n");
  EXPECT_EQ(r.Out, "[hello]\n0\n");
}

TEST_F(Cli, LoadStoresRoutinesThatRunAndList) {
  // A leading underscore in a file name stands for %, so _ZLIB.int stores routine %ZLIB. The first
  // comma piece of ^ROUTINE(name) is the line count, here 4.
  std::string a = Write("HELLO.m", "HELLO ; greet\n W \"hi \",$$N(),!\n Q\nN() Q 42\n");
  std::string b = Write("_ZLIB.int", "%ZLIB ;\nTWICE(X) Q X*2\n");
  std::string c = Write("MAC1.mac", "#define X 1\nMAC1 W $$$X\n");
  Result r = Run("load " + a + " " + b + " " + c);
  EXPECT_EQ(r.Status, 0) << r.Out;
  EXPECT_EQ(Out("run -x 'D ^HELLO W $$TWICE^%ZLIB(21),!'"), "hi 42\n42\n");
  EXPECT_EQ(Out("run -x 'W $D(^ROUTINE(\"HELLO\")),\" \",$D(^rMAC(\"MAC1\")),\" \",$D(^$R(\"%ZLIB\")),!'"), "11 11 1\n");
  EXPECT_EQ(Out("run -x 'W ^ROUTINE(\"HELLO\"),\" \",^ROUTINE(\"HELLO\",2),!'"), "4,39  W \"hi \",$$N(),!\n");
}

TEST_F(Cli, LoadRefusesBadNames) {
  std::string a = Write("bad-name.m", " Q\n");
  Result r = Run("load " + a + " " + Dir + "/missing.m");
  EXPECT_EQ(r.Status, 1);
  EXPECT_NE(r.Out.find("not a valid routine name"), std::string::npos);
  EXPECT_NE(r.Out.find("cannot read"), std::string::npos);
}

TEST_F(Cli, LoadOfAFileThatCannotBeReadStoresNothingOfIt) {
  // A directory named like a routine file opens but cannot be read; the routine stored
  // before under that name stays as it was, and the readable files around it are loaded.
  std::string old = Write("KEEP.m", "KEEP ; old\n Q\n");
  ASSERT_EQ(Run("load " + old).Status, 0);
  fs::remove(old);
  // A directory now sits where KEEP.m was, so opening succeeds but reading fails.
  fs::create_directory(Dir + "/KEEP.m");
  std::string a = Write("FIRST.m", "FIRST ;\n Q\n");
  std::string b = Write("LAST.mac", "LAST ;\n S X=\n");
  Result r = Run("load " + a + " " + Dir + "/KEEP.m " + Dir + "/GONE.int " + b);
  EXPECT_EQ(r.Status, 1);
  EXPECT_NE(r.Out.find("KEEP.m"), std::string::npos) << r.Out;
  EXPECT_NE(r.Out.find("GONE.int: cannot read"), std::string::npos) << r.Out;
  // The report keeps the order of the files: each loaded line, its parse errors after it.
  std::size_t first = r.Out.find("FIRST.INT loaded into USER (2 lines)");
  std::size_t last = r.Out.find("LAST.MAC loaded into USER (2 lines)");
  std::size_t parse = r.Out.find("LAST.MAC(2) : ");
  ASSERT_NE(first, std::string::npos) << r.Out;
  ASSERT_NE(last, std::string::npos) << r.Out;
  ASSERT_NE(parse, std::string::npos) << r.Out;
  EXPECT_LT(first, r.Out.find("GONE.int"));
  EXPECT_LT(r.Out.find("GONE.int"), last);
  EXPECT_LT(last, parse);
  // KEEP keeps its old text, GONE is absent, and LAST is stored ($D 11) despite its parse error.
  EXPECT_EQ(Out("run -x 'W ^ROUTINE(\"KEEP\"),\" \",^ROUTINE(\"KEEP\",1),\" \",$D(^ROUTINE(\"GONE\")),\" \",$D(^rMAC(\"LAST\")),!'"), "2,12 KEEP ; old 0 11\n");
}

// The namespace is refused with status 2 before any file is read. Even the % routine, which would
// go to %SYS, is not stored.
TEST_F(Cli, LoadIntoANamespaceThatDoesNotExistStoresNothing) {
  std::string a = Write("NOWHERE.m", "NOWHERE ;\n Q\n");
  std::string p = Write("_ZNOWHERE.m", "%ZNOWHERE ;\n Q\n");
  Result r = Run("load -nspace NOSUCH " + a + " " + p);
  EXPECT_EQ(r.Status, 2);
  EXPECT_NE(r.Out.find("no namespace NOSUCH"), std::string::npos) << r.Out;
  EXPECT_EQ(r.Out.find("loaded"), std::string::npos) << r.Out;
  EXPECT_EQ(Out("run -x 'W $D(^ROUTINE(\"NOWHERE\")),$D(^$R(\"%ZNOWHERE\")),!'"), "00\n");
}

TEST_F(Cli, LoadOfManyRoutinesStoresEachWholeAndReportsInOrder) {
  // More text than one store transaction takes, so the load spans several; % routines go
  // to %SYS on the way.
  std::string args;
  const int count = 60;
  std::string body;
  // 1200 lines of about 90 bytes make roughly 108 KB per routine. With the header and " Q", each
  // routine has 1202 lines.
  for (int i = 0; i < 1200; ++i) body += " S X(" + std::to_string(i) + ")=\"" + std::string(80, 'x') + "\"\n";
  for (int i = 0; i < count; ++i) {
    // i % 10 == 3 picks i = 3, 13, ..., 53: six % routines, written as _ZM3.m and so on, which
    // load into %SYS.
    std::string name = (i % 10 == 3 ? "%ZM" : "M") + std::to_string(i);
    args += " " + Write((name[0] == '%' ? "_" + name.substr(1) : name) + ".m", name + " ;\n" + body + " Q\n");
  }
  Result r = Run("load" + args);
  ASSERT_EQ(r.Status, 0) << r.Out.substr(0, 2000);
  std::size_t at = 0;
  for (int i = 0; i < count; ++i) {
    std::string name = (i % 10 == 3 ? "%ZM" : "M") + std::to_string(i);
    std::string line = name + ".INT loaded into " + (i % 10 == 3 ? "%SYS" : "USER") + " (1202 lines)\n";
    // Each search starts after the previous match, so this checks the report order as well as the
    // presence of each line.
    std::size_t found = r.Out.find(line, at);
    ASSERT_NE(found, std::string::npos) << line;
    at = found + line.size();
  }
  // Every routine whole: its line count at the top and its last line in place.
  const std::string countWhole =
      "run -x 'S N=\"\",C=0 F  S N=$O(^ROUTINE(N)) Q:N=\"\"  I $P(^ROUTINE(N),\",\")=1202,$G(^ROUTINE(N,1202))=\" Q\" S C=C+1' -x 'W C,!'";
  EXPECT_EQ(Run(countWhole).Out, "60\n");  // the % routines of %SYS are listed too
  // F I=3:10:59 visits 3, 13, 23, 33, 43 and 53, the six % routines, so 6 means every one is whole
  // in %SYS.
  EXPECT_EQ(Out("run -nspace %SYS -x 'S C=0 F I=3:10:59 S N=\"%ZM\"_I I $P(^ROUTINE(N),\",\")=1202,$G(^ROUTINE(N,1202))=\" Q\" S C=C+1' -x 'W C,!'"), "6\n");
}

TEST_F(Cli, CheckReportsEveryBadLine) {
  std::string a = Write("GOOD.m", "GOOD ;\n S X=1\n Q\n");
  std::string b = Write("BAD.m", "BAD ;\n S X=\n W 1\n S Y=(\n");
  Result r = Run("check " + a);
  EXPECT_EQ(r.Status, 0);
  EXPECT_EQ(r.Out, "");
  r = Run("check " + a + " " + b);
  EXPECT_EQ(r.Status, 1);
  EXPECT_NE(r.Out.find("BAD.INT(2) : "), std::string::npos) << r.Out;
  EXPECT_NE(r.Out.find("BAD.INT(4) : "), std::string::npos) << r.Out;
  EXPECT_EQ(r.Out.find("BAD.INT(3)"), std::string::npos) << r.Out;
}

TEST_F(Cli, CheckTakesBlocksAndPointsAtTheBadTokenInside) {
  std::string good = Write("BLK.m",
                           "BLK ;\n I X=0 { W \"zero\" } ELSEIF X=1 { W \"one\" } ELSE { W \"other\" }\n"
                           " F I=1:1:3 {\n  W I // a comment\n  /* over\n  lines */\n }\n"
                           " WHILE I<3 { S I=I+1 }\n DO { S I=I-1 } WHILE I>0\n"
                           " TRY { S X=1/0 } CATCH E { W E.Name }\n Q\n");
  Result r = Run("check " + good);
  EXPECT_EQ(r.Status, 0) << r.Out;
  EXPECT_EQ(r.Out, "");
  std::string bad = Write("BLB.m", "BLB ;\n IF X {\n   W 1\n   S Y=\n }\n W 2\n F I=1:1:2 {\n");
  r = Run("check " + bad);
  EXPECT_EQ(r.Status, 1);
  EXPECT_NE(r.Out.find("BLB.INT(4) : "), std::string::npos) << r.Out;
  EXPECT_NE(r.Out.find("at column 8"), std::string::npos) << r.Out;
  EXPECT_NE(r.Out.find("BLB.INT(7) : block not closed"), std::string::npos) << r.Out;
  EXPECT_EQ(r.Out.find("BLB.INT(6)"), std::string::npos) << r.Out;
}

TEST_F(Cli, RunWritesFilesUnderTheDataDirectoryOnly) {
  // A relative path in OPEN resolves under data/files, the default files root.
  Result r = Run("run -x 'O \"out.txt\":\"NW\" U \"out.txt\" W \"hi\",! C \"out.txt\" W \"ok\",!'");
  EXPECT_EQ(r.Status, 0) << r.Out;
  std::ifstream in(Dir + "/data/files/out.txt");
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line, "hi");
  // A path that climbs out of the files root is refused with <NOTOPEN> and a nonzero status, and
  // no file appears outside it.
  r = Run("run -x 'O \"../escape.txt\":\"NW\"'");
  EXPECT_NE(r.Status, 0);
  EXPECT_NE(r.Out.find("<NOTOPEN>"), std::string::npos) << r.Out;
  EXPECT_FALSE(fs::exists(Dir + "/data/escape.txt"));
}

TEST_F(Cli, ServeHelpDocumentsTheDeadlineAndTheFilesRoot) {
  Result r = Run("serve --help");
  EXPECT_EQ(r.Status, 0);
  EXPECT_NE(r.Out.find("--sign-on-deadline S"), std::string::npos) << r.Out;
  EXPECT_NE(r.Out.find("default 10"), std::string::npos) << r.Out;
  EXPECT_NE(r.Out.find("--files-root DIR"), std::string::npos) << r.Out;
}

TEST_F(Cli, UnknownVerbShowsUsage) {
  Result r = Run("frobnicate");
  EXPECT_EQ(r.Status, 2);
  EXPECT_NE(r.Out.find("usage: zelvar"), std::string::npos);
}

}  // namespace

// The program itself refuses an open door off loopback before it touches the data directory.
TEST_F(Cli, ServeRefusesNoAuthOffLoopback) {
  // Run still appends --data. The refusal comes before that directory is created, which the check
  // on Dir/data confirms.
  Result r = Run("serve --address 0.0.0.0 --port 0 --no-auth");
  EXPECT_EQ(r.Status, 2);
  EXPECT_NE(r.Out.find("--allow-unauthenticated-remote"), std::string::npos) << r.Out;
  EXPECT_FALSE(fs::exists(Dir + "/data"));
}
