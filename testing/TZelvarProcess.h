#pragma once
// A real Zelvar server for integration tests: `zelvar serve` in its own process on an
// ephemeral loopback port, with a fresh data directory holding one account; stopped (SIGTERM)
// and removed when the object goes. A test that cannot start it must fail, not skip: check
// Port() with ASSERT and print Error(), which carries the server's own log.
#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace orvane::testing {

class TZelvarProcess {
 public:
  TZelvarProcess(const std::string& ZelvarBin, const std::string& User, const std::string& Password);
  // Prepare runs on the new data directory before the server starts (loading routines, say);
  // false stops there (Error then says so).
  TZelvarProcess(const std::string& ZelvarBin, const std::string& User, const std::string& Password,
                 const std::function<bool(const std::string& DataDirectory)>& Prepare);
  ~TZelvarProcess();
  TZelvarProcess(const TZelvarProcess&) = delete;
  TZelvarProcess& operator=(const TZelvarProcess&) = delete;

  // 0 when the server did not start (Error says why).
  int Port() const { return FPort; }
  const std::string& Error() const { return FError; }
  const std::string& DataDirectory() const { return FData; }
  // The account the server was made with.
  const std::string& User() const { return FUser; }
  const std::string& Password() const { return FPassword; }
  // Runs `zelvar ARGUMENTS... --data DIRECTORY` to its end (an admin verb beside the running
  // server); its exit status, -1 when it did not run or end normally.
  int Run(const std::vector<std::string>& Arguments) const;

 private:
  std::string FBin;
  std::string FUser;
  std::string FPassword;
  std::string FLog;
  pid_t FPid = -1;
  int FPort = 0;
  std::string FData;
  std::string FError;
};

}  // namespace orvane::testing
