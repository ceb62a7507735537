// A scripted peer to try the routine editor by hand when no Zelvar server is at hand:
//   fake_zelvar_server [PORT_FILE]
// It answers the routine templates on an ephemeral loopback port (written to PORT_FILE when
// given, and printed), with a few sample routines in USER, and signs on user "dev" with
// password "secret". It stops on end of input.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

#include "testing/TFakeRoutineServer.h"

int main(int argc, char* argv[]) {
  orvane::testing::TFakeRoutineServer Server;
  Server.PutRoutine("USER", "HELLO.MAC",
                    {"HELLO ; greeting routine", "#define GREETING \"Hello, world\"", "START ; entry",
                     " write $$$GREETING,!", " do SUB^HELLO(1)", " quit", "SUB(X) ; a subroutine",
                     " new I", " for I=1:1:X write \"line \",I,!", " quit"});
  Server.PutRoutine("USER", "HELLO.INT",
                    {"HELLO ; greeting routine", "START ; entry", " write \"Hello, world\",!", " do SUB(1)",
                     " quit", "SUB(X) ; a subroutine", " new I", " for I=1:1:X write \"line \",I,!", " quit"});
  Server.PutRoutine("USER", "BROKEN.INT", {"BROKEN ;", " <SYNTAX> here", " quit"});
  Server.PutRoutine("USER", "DEFS.INC", {"#define ONE 1", "#define TWO 2"});
  for (int I = 1; I <= 12; ++I)
    Server.PutRoutine("USER", "ABC" + std::to_string(I) + ".INT", {"ABC" + std::to_string(I) + " ; sample", " quit"});
  std::printf("%d\n", Server.Port());
  std::fflush(stdout);
  if (argc > 1) std::ofstream(argv[1]) << Server.Port() << "\n";
  std::string Line;
  while (std::getline(std::cin, Line)) {
  }
  return 0;
}
