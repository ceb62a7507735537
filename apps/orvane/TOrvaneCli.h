#pragma once
// The orvane command line: connect, switch namespace, sign on, run one command.
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace orvane::cli {

// Exit statuses.
enum TExitCode {
  ecOk = 0,
  ecFailure = 1,        // socket or protocol failure, error reply, lost connection
  ecUsage = 2,          // bad arguments, missing input
  ecSignOnRefused = 3,  // the server refused the user name and password
};

struct TCliOptions {
  std::string Host = "127.0.0.1";
  std::string Port = "5001";
  std::string NameSpace = "USER";
  std::optional<std::string> User;
  std::optional<std::string> PasswordFile;
  std::optional<std::string> Profile;
  bool SignOn = true;
  bool Help = false;
  bool Raw = false;    // keep CR LF when standard output is not a terminal
  bool Items = false;  // execute: one line per data item
  int TimeOutSeconds = 0;  // 0: no limit
  bool Tls = false;        // TLS to the server
  std::string TlsCaFile;   // authorities to trust instead of the system's
  std::string Command;
  std::vector<std::string> Arguments;
  // Set explicitly on the command line (a profile does not override them).
  bool HostGiven = false;
  bool PortGiven = false;
  bool NameSpaceGiven = false;
  bool TlsGiven = false;
};

class TOrvaneCli {
 public:
  // Where output, errors and environment come from; the program passes the real ones.
  std::function<void(const std::string&)> Out;
  std::function<void(const std::string&)> Err;
  std::function<std::optional<std::string>(const char*)> Environment;
  std::function<std::optional<std::string>(const std::string& Prompt, bool Echo)> Ask;
  // Ends the program with an error once Seconds have passed (set only with --timeout).
  std::function<void(int Seconds)> StartWatchdog;
  // Whether standard output is a terminal: elsewhere execute and terminal output gets LF line
  // ends unless --raw is given.
  bool OutputIsTerminal = true;

  static std::string Usage();
  // Parses the arguments (without the program name); on failure returns the message.
  static std::optional<std::string> Parse(const std::vector<std::string>& Arguments, TCliOptions& Options);

  int Run(const std::vector<std::string>& Arguments);

 private:
  int Fail(int Code, const std::string& Message);
  int RunCommand(const TCliOptions& Options);
};

}  // namespace orvane::cli
