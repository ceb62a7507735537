#pragma once
// A real `zelvar serve` for tests: a temporary data directory with one account, the server on
// an ephemeral loopback port, stopped with SIGTERM and its directory removed at the end.
#include <sys/types.h>

#include <string>
#include <vector>

namespace orvane::global_editor::testing {

class TZelvarProcess {
 public:
  static constexpr const char* UserName = "tester";
  static constexpr const char* Password = "global editor";

  // Program: the zelvar executable.
  explicit TZelvarProcess(const std::string& Program);
  ~TZelvarProcess();
  TZelvarProcess(const TZelvarProcess&) = delete;
  TZelvarProcess& operator=(const TZelvarProcess&) = delete;

  // 0 when the server did not start; Error() then says why.
  int Port() const { return FPort; }
  const std::string& Error() const { return FError; }
  const std::string& DataDir() const { return FDataDir; }
  // Runs `zelvar VERB ... --data DIR` to its end; its exit status.
  int Run(const std::vector<std::string>& Arguments) const;

 private:
  std::string FProgram;
  std::string FDataDir;
  std::string FError;
  pid_t FServer = -1;
  int FPort = 0;
};

}  // namespace orvane::global_editor::testing
