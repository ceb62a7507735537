// The orvane program against a real `zelvar serve`: what execute and terminal print is exactly
// what the server wrote, however the reply was cut into chunks.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <fstream>
#include <string>
#include <vector>

#include "testing/RunProgram.h"
#include "testing/TZelvarProcess.h"
#include "testing/TZelvarSuite.h"

namespace {

using TRun = orvane::testing::TProgramRun;
using orvane::testing::RunProgram;

class OrvaneServer : public orvane::testing::TZelvarSuite<OrvaneServer> {
 protected:
  void SetUpSession() override {
    ASSERT_TRUE(FHome.isValid());
    FPasswordFile = FHome.path().toStdString() + "/password";
    std::ofstream(FPasswordFile) << Zelvar->Password() << "\n";
  }

  // Runs orvane with standard output on a pipe (not a terminal).
  TRun Run(std::vector<std::string> Arguments) {
    std::vector<std::string> Argv = {"--port", std::to_string(Zelvar->Port()), "--user", Zelvar->User(),
                                     "--password-file", FPasswordFile};
    Argv.insert(Argv.end(), Arguments.begin(), Arguments.end());
    const std::string Home = FHome.path().toStdString();
    TRun Result = RunProgram(ORVANE_PROGRAM, Argv, {"HOME=" + Home, "XDG_CONFIG_HOME=" + Home, "PATH=/usr/bin:/bin"});
    if (!Result.Error.empty()) ADD_FAILURE() << Result.Error;
    return Result;
  }

  QTemporaryDir FHome;
  std::string FPasswordFile;
};

std::string Crlf(const std::string& Text) {
  std::string Result;
  for (char C : Text) {
    if (C == '\n') Result += '\r';
    Result += C;
  }
  return Result;
}

TEST_F(OrvaneServer, ExecutePrintsWhatTerminalPrintsByteForByte) {
  std::string Many;
  for (int I = 1; I <= 10000; ++I) {
    const std::string N = std::to_string(I);
    Many += std::string(8 - N.size(), ' ') + N + "\n";
  }
  const struct {
    const char* Name;
    std::string Command;
    std::string Printed;  // with LF line ends
  } Cases[] = {
      // 100,000 bytes in one WRITE: no line in it, cut into reply chunks by the server.
      {"one write", "s x=$tr($j(\"\",25000),\" \",\"a\") w x,x,x,x", std::string(100000, 'a')},
      // 100,000 bytes in 10,000 lines, each chunk boundary falling inside some line.
      {"many writes", "f i=1:1:10000 w $j(i,8),!", Many},
      {"no line end at the end", "w \"a\",!,\"b\"", "a\nb"},
  };
  for (const auto& Case : Cases) {
    for (const char* Verb : {"execute", "terminal"}) {
      const TRun Plain = Run({Verb, Case.Command});
      EXPECT_EQ(Plain.Exit, 0) << Case.Name << " " << Verb << ": " << Plain.Err;
      EXPECT_TRUE(Plain.Out == Case.Printed) << Case.Name << " " << Verb << ": " << Plain.Out.size()
                                             << " bytes, wanted " << Case.Printed.size();
      const TRun Raw = Run({"--raw", Verb, Case.Command});
      EXPECT_TRUE(Raw.Out == Crlf(Case.Printed)) << Case.Name << " " << Verb << " --raw: " << Raw.Out.size()
                                                 << " bytes";
    }
  }
  // Items of wo^%srv each on a line of their own, on request.
  const TRun Items = Run({"--items", "execute", "f i=1:1:3 d wo^%srv(\"item \"_i)"});
  EXPECT_EQ(Items.Out, "item 1\nitem 2\nitem 3\n");
}

}  // namespace
