// The orvane transfer verbs end to end: the program against a real `zelvar serve`.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "connection/SignOn.h"
#include "connection/TZelvarConnect.h"
#include "testing/ServerSession.h"
#include "testing/TZelvarProcess.h"

namespace {

struct TRun {
  int Exit = -1;
  std::string Out, Err;
};

std::string Slurp(const std::string& Name) {
  std::ifstream In(Name, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
}

std::string Quote(const std::string& Text) {
  std::string Q = "'";
  for (char C : Text) Q += C == '\'' ? std::string("'\\''") : std::string(1, C);
  return Q + "'";
}

class TransferVerbs : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { Zelvar = new orvane::testing::TZelvarProcess(ZELVAR_BIN, "dev", "dev-password-1"); }
  static void TearDownTestSuite() {
    delete Zelvar;
    Zelvar = nullptr;
  }
  void SetUp() override {
    ASSERT_NE(Zelvar->Port(), 0) << Zelvar->Error();
    Dir = std::filesystem::temp_directory_path() / ("orvane-verbs-" + std::to_string(getpid()) + "-" +
                                                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(Dir);
    std::ofstream(Path("pw")) << "dev-password-1\n";
    ASSERT_TRUE(orvane::testing::OpenSession(Connection, *Zelvar));
  }
  void TearDown() override { std::filesystem::remove_all(Dir); }
  std::string Path(const std::string& Name) const { return (Dir / Name).string(); }

  TRun Run(const std::vector<std::string>& Arguments) {
    std::string Command = std::string(ORVANE_PROGRAM) + " --port " + std::to_string(Zelvar->Port()) +
                          " --user dev --password-file " + Quote(Path("pw"));
    for (const std::string& A : Arguments) Command += " " + Quote(A);
    Command += " >" + Quote(Path("out")) + " 2>" + Quote(Path("err")) + " </dev/null";
    TRun Result;
    const int Status = std::system(Command.c_str());
    Result.Exit = WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
    Result.Out = Slurp(Path("out"));
    Result.Err = Slurp(Path("err"));
    return Result;
  }

  static orvane::testing::TZelvarProcess* Zelvar;
  orvane::connection::TZelvarConnect Connection;
  std::filesystem::path Dir;
};

orvane::testing::TZelvarProcess* TransferVerbs::Zelvar = nullptr;

TEST_F(TransferVerbs, BadArgumentsAreUsageErrors) {
  const std::vector<std::vector<std::string>> Cases = {
      {"export-routines", Path("f")},
      {"export-routines", "--layout", "zip", Path("f"), "A"},
      {"import-routines", "--overwrite", "some", Path("f")},
      {"import-globals", Path("f"), "extra"},
      {"export-globals", "--autoload", "--layout", "cache-variable", Path("f"), "X"},
      {"export-globals", "--no-compile", Path("f"), "X"},
  };
  for (const auto& Case : Cases) {
    const TRun R = Run(Case);
    EXPECT_EQ(R.Exit, 2) << Case[0] << " " << R.Err;
    EXPECT_FALSE(std::filesystem::exists(Path("f")));
  }
}

TEST_F(TransferVerbs, GlobalsGoOutAndComeBackWithTheLayoutFromTheTag) {
  Connection.Kill("^VRA");
  Connection.Kill("^VRB");
  Connection.Execute("s ^VRA=\"top\",^VRA(1)=\"a\",^VRA(\"01\",2)=\"q\"\"\",^VRB(-1)=\"\"");
  for (const char* Layout : {"cache-stream", "msm-stream", "cache-variable", "msm-variable"}) {
    SCOPED_TRACE(Layout);
    TRun R = Run({"export-globals", "--layout", Layout, "--header", "verbs", Path("g"), "VRA", "^VR?"});
    ASSERT_EQ(R.Exit, 0) << R.Err;
    EXPECT_NE(R.Err.find("export-globals: 7 nodes of 3 globals"), std::string::npos) << R.Err;
    Connection.Kill("^VRA");
    Connection.Kill("^VRB");
    R = Run({"import-globals", Path("g")});
    ASSERT_EQ(R.Exit, 0) << R.Err;
    EXPECT_EQ(Connection.Read("^VRA_^VRA(1)_^VRA(\"01\",2)_$d(^VRB(-1))"), "topaq\"1");
  }
  const TRun Missing = Run({"import-globals", Path("none.gsa")});
  EXPECT_EQ(Missing.Exit, 1);
  EXPECT_NE(Missing.Err.find(Path("none.gsa") + ": No such file or directory"), std::string::npos) << Missing.Err;
  const TRun NoMatch = Run({"export-globals", Path("g"), "NOSUCHGLOBAL*"});
  EXPECT_EQ(NoMatch.Exit, 1);
}

TEST_F(TransferVerbs, RoutinesGoOutAndComeBackWithTheirLog) {
  auto Save = [&](const std::string& Item, const std::vector<std::string>& Lines) {
    Connection.Kill("line");
    for (const std::string& L : Lines) Connection.Write("line($i(line))", L);
    Connection.Execute("k rou s rou=##class(%Routine).%New(\"" + Item +
                       "\") s line=0 f  s line=$o(line(line)) q:line=\"\"  d rou.WriteLine(line(line))");
    Connection.Execute("s status=rou.Save() d rou.%Close() k rou");
  };
  Save("VRTA.INT", {"VRTA ; a", " Q"});
  Save("VRTB.INT", {"VRTB ; b", " Q"});
  Save("VRTM.MAC", {"VRTM ; m", " Q"});
  TRun R = Run({"export-routines", "--layout", "cache", Path("r.rou"), "VRT?", "VRTM.MAC"});
  ASSERT_EQ(R.Exit, 0) << R.Err;
  const std::string File = Slurp(Path("r.rou"));
  EXPECT_EQ(File.rfind("Cache for Windows NT^^Export 3 routines from database USER^~Format=Cache.S~\r\n", 0), 0u);
  EXPECT_NE(File.find("\r\nVRTM^MAC^^"), std::string::npos);
  R = Run({"import-routines", "--overwrite", "none", "--no-compile", Path("r.rou")});
  EXPECT_EQ(R.Exit, 0) << R.Err;
  EXPECT_EQ(R.Out, "All done.\n");
  EXPECT_NE(R.Err.find("0 imported, 3 skipped"), std::string::npos) << R.Err;
  Connection.Execute("d ##class(%Routine).Delete(\"VRTB.INT\",0)");
  R = Run({"import-routines", Path("r.rou")});
  EXPECT_EQ(R.Exit, 0) << R.Err;
  EXPECT_NE(R.Out.find("Routine VRTB.INT has been imported."), std::string::npos) << R.Out;
  EXPECT_NE(R.Out.find("All done.\n"), std::string::npos) << R.Out;
  EXPECT_EQ(Run({"export-routines", Path("x.rou"), "NOSUCHROUTINE"}).Exit, 1);
}

}  // namespace
