// The orvane program against a real `zelvar serve`: what execute and terminal print is exactly
// what the server wrote, however the reply was cut into chunks.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "testing/TZelvarProcess.h"

namespace {

using orvane::testing::TZelvarProcess;
constexpr const char* UserName = "tester";
constexpr const char* Password = "global editor";

struct TRun {
  int Exit = -1;
  std::string Out, Err;
};

class OrvaneServer : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { Process = new TZelvarProcess(ZELVAR_PROGRAM, UserName, Password); }
  static void TearDownTestSuite() {
    delete Process;
    Process = nullptr;
  }
  void SetUp() override {
    ASSERT_NE(Process->Port(), 0) << Process->Error();
    ASSERT_TRUE(FHome.isValid());
    FPasswordFile = FHome.path().toStdString() + "/password";
    std::ofstream(FPasswordFile) << Password << "\n";
  }

  // Runs orvane with standard output on a pipe (not a terminal).
  TRun Run(std::vector<std::string> Arguments) {
    std::vector<std::string> Argv = {ORVANE_PROGRAM, "--port", std::to_string(Process->Port()), "--user",
                                     UserName, "--password-file", FPasswordFile};
    Argv.insert(Argv.end(), Arguments.begin(), Arguments.end());
    std::vector<std::string> Env = {"HOME=" + FHome.path().toStdString(),
                                    "XDG_CONFIG_HOME=" + FHome.path().toStdString(), "PATH=/usr/bin:/bin"};
    std::vector<char*> A, E;
    for (auto& S : Argv) A.push_back(S.data());
    A.push_back(nullptr);
    for (auto& S : Env) E.push_back(S.data());
    E.push_back(nullptr);
    int Out[2], Err[2];
    EXPECT_EQ(::pipe2(Out, O_CLOEXEC), 0);
    EXPECT_EQ(::pipe2(Err, O_CLOEXEC), 0);
    posix_spawn_file_actions_t Actions;
    posix_spawn_file_actions_init(&Actions);
    posix_spawn_file_actions_adddup2(&Actions, Out[1], 1);
    posix_spawn_file_actions_adddup2(&Actions, Err[1], 2);
    pid_t Pid;
    const int Spawned = posix_spawn(&Pid, ORVANE_PROGRAM, &Actions, nullptr, A.data(), E.data());
    posix_spawn_file_actions_destroy(&Actions);
    ::close(Out[1]);
    ::close(Err[1]);
    TRun Result;
    if (Spawned != 0) {
      ADD_FAILURE() << "cannot start " << ORVANE_PROGRAM;
      return Result;
    }
    pollfd Fds[2] = {{Out[0], POLLIN, 0}, {Err[0], POLLIN, 0}};
    const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (int Open = 2; Open > 0 && std::chrono::steady_clock::now() < Deadline;) {
      if (::poll(Fds, 2, 200) <= 0) continue;
      for (int I = 0; I < 2; ++I) {
        if (Fds[I].fd < 0 || !(Fds[I].revents & (POLLIN | POLLHUP))) continue;
        char Buffer[65536];
        const ssize_t N = ::read(Fds[I].fd, Buffer, sizeof Buffer);
        if (N <= 0) {
          ::close(Fds[I].fd);
          Fds[I].fd = -1;
          --Open;
        } else {
          (I == 0 ? Result.Out : Result.Err).append(Buffer, static_cast<std::size_t>(N));
        }
      }
    }
    for (auto& P : Fds)
      if (P.fd >= 0) {
        ADD_FAILURE() << "orvane did not finish";
        ::kill(Pid, SIGKILL);
        ::close(P.fd);
      }
    int Status = 0;
    ::waitpid(Pid, &Status, 0);
    Result.Exit = WIFEXITED(Status) ? WEXITSTATUS(Status) : 128 + WTERMSIG(Status);
    return Result;
  }

  static TZelvarProcess* Process;
  QTemporaryDir FHome;
  std::string FPasswordFile;
};

TZelvarProcess* OrvaneServer::Process = nullptr;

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
