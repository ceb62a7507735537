#pragma once
// A real Zelvar server for integration tests: `zelvar serve` in its own process on an
// ephemeral loopback port, with a fresh data directory holding one account (none when User is
// empty: a store nobody can sign on to, quicker to make); stopped (SIGTERM)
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
  // false stops there (Error then says so). ServeArguments go after `serve --data D --port 0`
  // (TLS files, another address).
  TZelvarProcess(const std::string& ZelvarBin, const std::string& User, const std::string& Password,
                 const std::function<bool(const std::string& DataDirectory)>& Prepare,
                 const std::vector<std::string>& ServeArguments = {});
  ~TZelvarProcess();
  TZelvarProcess(const TZelvarProcess&) = delete;
  TZelvarProcess& operator=(const TZelvarProcess&) = delete;

  // 0 when the server did not start (Error says why).
  int Port() const { return FPort; }
  const std::string& Error() const { return FError; }
  const std::string& DataDirectory() const { return FData; }
  // The server's first line of output ("listening on ..."), and what it wrote on its error
  // output so far (warnings at start, the reason it did not start).
  const std::string& FirstLine() const { return FFirstLine; }
  std::string ErrorOutput() const;
  // Stops the server (SIGTERM) and waits for it: its exit status, 128 + the signal when a
  // signal ended it, -1 when it was not running or had to be killed. The destructor calls it.
  int Stop();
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
  std::string FServeLog;
  std::string FFirstLine;
  pid_t FPid = -1;
  int FPort = 0;
  std::string FData;
  std::string FError;
};

}  // namespace orvane::testing
