// Sequential files against a scratch files root: what is written reads back byte for byte,
// the end of a file, a missing file with a time-out, every way out of the root refused, and
// two jobs appending to one file.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "server/engine/tests/TestMachine.h"

using namespace zelvar::engine;
namespace fs = std::filesystem;

namespace {

class Files : public ::testing::Test {
 protected:
  void SetUp() override {
    Root = fs::path(Tm.Dir) / "files";
    fs::create_directories(Root);
    Tm.M->SetFilesRoot(Root.string());
  }
  std::string Out(const std::string& code) {
    RunResult r = Tm.Run(code);
    EXPECT_TRUE(r.Ok) << code << ": " << r.Error;
    return Tm.Output();
  }
  std::string Error(const std::string& code) {
    RunResult r = Tm.Run(code);
    EXPECT_FALSE(r.Ok) << code;
    Tm.Output();
    Tm.Run("U 0");
    return r.Error;
  }
  std::string FileText(const std::string& name) {
    std::ifstream in(Root / name, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  TestMachine Tm;
  fs::path Root;
};

TEST_F(Files, WrittenBytesReadBack) {
  struct Case {
    const char* Write;     // M expression written as one line
    std::string Bytes;     // what the file holds for it
    const char* ReadBack;  // M expression equal to what READ gives
  } cases[] = {
      {"\"plain\"", "plain\n", "\"plain\""},
      {"\"a\"_$C(13)_\"b\"", "a\rb\n", "\"a\"_$C(13)_\"b\""},
      {"$C(128,200,255)", "\x80\xc8\xff\n", "$C(128,200,255)"},
      {"\"crlf\"_$C(13)", "crlf\r\n", "\"crlf\""},  // a CR before the LF ends the line with it
      {"\"\"", "\n", "\"\""},
  };
  std::string writes = "O \"t.txt\":\"NWS\" U \"t.txt\"";
  std::string expected;
  for (const auto& c : cases) {
    writes += " W " + std::string(c.Write) + ",!";
    expected += c.Bytes;
  }
  Out(writes + " C \"t.txt\"");
  EXPECT_EQ(FileText("t.txt"), expected);
  std::string reads = "O \"t.txt\":\"R\" U \"t.txt\" S ok=1";
  for (const auto& c : cases) reads += " R x S ok=ok&(x=(" + std::string(c.ReadBack) + "))";
  EXPECT_EQ(Out(reads + " U 0 W ok,$ZEOF C \"t.txt\""), "10");
}

TEST_F(Files, ReadPastTheEndFixedLengthAndTimeouts) {
  Out("O \"e.txt\":(\"NW\") U \"e.txt\" W \"abcdef\",!,\"last\" C \"e.txt\"");
  EXPECT_EQ(FileText("e.txt"), "abcdef\nlast");
  EXPECT_EQ(Out("O \"e.txt\":\"R\":2 W $T U \"e.txt\" R a#4,b,c U 0 W \"|\",a,\"|\",b,\"|\",c,\"|\",$ZEOF"),
            "1|abcd|ef|last|0");
  std::string err = Error("U \"e.txt\" R d");
  EXPECT_EQ(err.substr(0, 12), "<ENDOFFILE>") << err;
  EXPECT_EQ(Out("W $ZEOF C \"e.txt\""), "-1");
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Out("O \"missing.txt\":\"R\":1 W $T"), "0");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
  EXPECT_EQ(Error("O \"missing.txt\":\"R\"").substr(0, 9), "<NOTOPEN>");
}

TEST_F(Files, EveryWayOutOfTheRootIsRefused) {
  fs::path outside = fs::path(Tm.Dir) / "outside";
  fs::create_directories(outside);
  fs::create_directory_symlink(outside, Root / "link");
  fs::create_symlink(outside / "f.txt", Root / "flink.txt");
  const char* names[] = {"../escape.txt", "sub/../../escape.txt", "/etc/passwd", "/tmp/escape.txt",
                         "link/f.txt",    "flink.txt",            "."};
  for (const char* n : names) {
    std::string err = Error("O \"" + std::string(n) + "\":\"NW\"");
    EXPECT_EQ(err.substr(0, 9), "<NOTOPEN>") << n << ": " << err;
    EXPECT_NE(err.find("outside the folder for files"), std::string::npos) << n << ": " << err;
  }
  EXPECT_FALSE(fs::exists(outside / "f.txt"));
  EXPECT_FALSE(fs::exists(fs::path(Tm.Dir) / "escape.txt"));
  // An absolute path inside the root and a sub-folder are fine.
  fs::create_directories(Root / "sub");
  std::string inside = (Root / "sub" / "in.txt").string();
  EXPECT_EQ(Out("O \"" + inside + "\":\"NW\" U \"" + inside + "\" W \"x\" C \"" + inside + "\""), "");
  EXPECT_EQ(FileText("sub/in.txt"), "x");
}

TEST_F(Files, DevicesKeepTheirOwnXAndYAndCloseDeletes) {
  EXPECT_EQ(Out("W \"abc\" O \"d.txt\":\"NW\" U \"d.txt\" W \"hello\",!,\"wo\" S x=$X,y=$Y,io=$IO U 0 W \"|\",$X,\"|\",x,\"|\",y,\"|\",io"),
            "abc|4|2|1|d.txt");
  EXPECT_EQ(Out("U \"d.txt\" W \"rld\" S x=$X U 0 W x C \"d.txt\":\"D\""), "5");
  EXPECT_FALSE(fs::exists(Root / "d.txt"));
  EXPECT_EQ(Out("W $IO=$PRINCIPAL"), "1");
  EXPECT_EQ(Error("U \"d.txt\"").substr(0, 9), "<NOTOPEN>");
}

TEST_F(Files, TwoJobsAppendWholeLines) {
  constexpr int kLines = 300;
  auto append = [&](const std::string& tag) {
    BufferDevice dev;
    Job job(*Tm.M, dev, "USER");
    RunResult r = job.Execute("O \"log.txt\":\"AW\" U \"log.txt\" F i=1:1:" + std::to_string(kLines) +
                              " W \"" + tag + "-\",i,\"-" + std::string(40, 'x') + "\",!");
    EXPECT_TRUE(r.Ok) << r.Error;
    job.Execute("C \"log.txt\"");
  };
  std::thread a(append, "a"), b(append, "b");
  a.join();
  b.join();
  std::istringstream in(FileText("log.txt"));
  std::string line;
  int count = 0;
  while (std::getline(in, line)) {
    ++count;
    EXPECT_EQ(line.size() >= 44 && line.substr(line.size() - 40) == std::string(40, 'x'), true) << line;
  }
  EXPECT_EQ(count, 2 * kLines);
}

TEST_F(Files, RoutineLinesLoadFromTheCurrentDevice) {
  // A routine file read with argumentless ZLOAD (up to an empty line) and stored with ZSAVE.
  std::ofstream(Root / "rou.m", std::ios::binary) << "FROMFILE ; loaded\n W \"from file\"\n Q\n\nnot part of it\n";
  EXPECT_EQ(Out("O \"rou.m\":\"R\" U \"rou.m\" ZL  ZS FROMFILE U 0 C \"rou.m\" D ^FROMFILE"), "from file");
  EXPECT_EQ(Out("W $T(+1^FROMFILE),\"|\",$L($T(+4^FROMFILE))"), "FROMFILE ; loaded|0");
}

TEST_F(Files, WithoutARootNothingOpens) {
  Tm.M->SetFilesRoot("");
  std::string err = Error("O \"a.txt\":\"NW\"");
  EXPECT_NE(err.find("no folder for files"), std::string::npos) << err;
}

}  // namespace
