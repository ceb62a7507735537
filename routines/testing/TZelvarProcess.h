#pragma once
// A real Zelvar server for integration tests: `zelvar serve` in its own process on an
// ephemeral loopback port, with a fresh data directory holding one account; stopped (SIGTERM)
// and removed when the object goes.
#include <sys/types.h>

#include <functional>
#include <string>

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

 private:
  pid_t FPid = -1;
  int FPort = 0;
  std::string FData;
  std::string FError;
};

}  // namespace orvane::testing
