// orvane search against a real `zelvar serve`: grep-like output lines, the totals on stderr,
// and grep's exit statuses (0 found, 1 not found, 2 bad usage, bad expression or failure).
#include <gtest/gtest.h>

#include <QSettings>
#include <QTemporaryDir>
#include <filesystem>
#include <fstream>

#include "apps/orvane/TOrvaneCli.h"
#include "connection/ScriptedPrompter.h"
#include "connection/SignOn.h"
#include "connection/TZelvarConnect.h"
#include "routines/TRoutineStore.h"
#include "testing/ServerSession.h"
#include "testing/TZelvarProcess.h"

namespace {

using Lines = std::vector<std::string>;

// One server process serves the whole suite. If starting it, opening the session or saving the
// routines fails, SetUp fails every test with the server's error.
class OrvaneSearch : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // User "grep" with this password; the same password is written to the file the searches read.
    Zelvar = new orvane::testing::TZelvarProcess(ZELVAR_BIN, "grep", "grep-password-3");
    if (Zelvar->Port() == 0) return;
    orvane::connection::TZelvarConnect C;
    if (!orvane::testing::OpenSession(C, *Zelvar)) return;
    orvane::connection::TScriptedPrompter P;
    orvane::routines::TRoutineStore Store(C, P);
    std::string Date;
    Saved = Store.SaveRoutine("GRA", "INT", "USER", Date, {"GRA ; first", " s zz=1", " q"}) &&
            Store.SaveRoutine("GRB", "MAC", "USER", Date, {"GRB", " ; caf\xE9 ZZ", " s zz=2,zz=3"}) &&
            Store.SaveRoutine("GRC", "INC", "USER", Date, {" #define zz 4"});
    // The password file is placed beside the server's data directory rather than inside it.
    PasswordFile = Zelvar->DataDirectory() + "/../cli-password";
    std::ofstream(PasswordFile) << "grep-password-3\n";
  }
  static void TearDownTestSuite() {
    delete Zelvar;
    Zelvar = nullptr;
  }

  void SetUp() override {
    ASSERT_NE(Zelvar->Port(), 0) << Zelvar->Error();
    ASSERT_TRUE(Saved);
    ASSERT_TRUE(FConfig.isValid());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, FConfig.path());
  }

  struct TResult {
    int Exit;
    std::string Out, Err;
  };
  // Runs the command line object in this process and captures both streams. Environment and Ask
  // return nothing, so credentials come only from the options. Port 0 means the suite's server.
  TResult Search(std::vector<std::string> Arguments, int Port = 0) {
    TResult R;
    orvane::cli::TOrvaneCli Cli;
    Cli.Out = [&](const std::string& T) { R.Out += T; };
    Cli.Err = [&](const std::string& T) { R.Err += T; };
    Cli.Environment = [](const char*) { return std::optional<std::string>(); };
    Cli.Ask = [](const std::string&, bool) { return std::optional<std::string>(); };
    std::vector<std::string> All = {"--port", std::to_string(Port ? Port : Zelvar->Port()), "--user", "grep",
                                    "--password-file", PasswordFile, "search"};
    All.insert(All.end(), Arguments.begin(), Arguments.end());
    R.Exit = Cli.Run(All);
    return R;
  }

  static orvane::testing::TZelvarProcess* Zelvar;
  static bool Saved;
  static std::string PasswordFile;
  QTemporaryDir FConfig;
};

orvane::testing::TZelvarProcess* OrvaneSearch::Zelvar = nullptr;
bool OrvaneSearch::Saved = false;
std::string OrvaneSearch::PasswordFile;

TEST_F(OrvaneSearch, PrintsGrepLinesAndExitsAsGrepDoes) {
  const struct {
    const char* Name;
    std::vector<std::string> Arguments;
    int Exit;
    std::string Out;
    std::string ErrStart;
  } Cases[] = {
      {"DefaultTypesAreMacAndInc", {"GR*", "zz"}, 0,
       "GRB.MAC:2: ; caf\xE9 ZZ\nGRB.MAC:3: s zz=2,zz=3\nGRC.INC:1: #define zz 4\n",
       "Found 3 occurrence/s in 2 routine/s.\n"},
      {"AllTypesMatchCase", {"--type", "ALL", "--case", "GR?", "zz"}, 0,
       "GRA.INT:2: s zz=1\nGRB.MAC:3: s zz=2,zz=3\nGRC.INC:1: #define zz 4\n", "Found 3 occurrence/s in 3 routine/s."},
      {"OneTypeRegexWord", {"--type", "int", "--regex", "--word", "GRA", "^GR[A-Z]"}, 0, "GRA.INT:1:GRA ; first\n",
       "Found 1"},
      {"TextAfterDoubleDash", {"--type", "MAC,INC", "GR*", "--", "--nothing"}, 1, "", "Not found.\n"},
      {"NothingFound", {"--type", "INT", "GRA", "nowhere"}, 1, "", "Not found.\n"},
      {"BadRegularExpression", {"--regex", "GR*", "(zz"}, 2, "", "orvane: invalid regular expression"},
      {"BadType", {"--type", "TXT", "GR*", "zz"}, 2, "", "orvane: invalid routine type 'TXT'"},
      {"BlankText", {"GR*", "   "}, 2, "", "orvane: The search string cannot be blank."},
      {"MissingText", {"GR*"}, 2, "", "orvane: usage: orvane [options] search"},
      {"UnknownOption", {"--fast", "GR*", "zz"}, 2, "", "orvane: unknown search option --fast"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    const TResult R = Search(C.Arguments);
    EXPECT_EQ(R.Exit, C.Exit) << R.Err;
    EXPECT_EQ(R.Out, C.Out);
    // rfind with position 0 gives 0 only when Err starts with ErrStart, so only the opening of the
    // message is checked.
    EXPECT_EQ(R.Err.rfind(C.ErrStart, 0), 0u) << R.Err;
  }
}

TEST_F(OrvaneSearch, AServerThatIsNotThereIsTroubleNotNothingFound) {
  // A port nobody listens on: grep's 2, so that 1 keeps meaning "no line matched".
  const int Closed = Zelvar->Port() == 1 ? 2 : 1;
  const TResult R = Search({"GR*", "zz"}, Closed);
  EXPECT_EQ(R.Exit, 2) << R.Err;
  EXPECT_TRUE(R.Out.empty());
}

}  // namespace
