// orvane: one command on an M server from the command line.
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "apps/orvane/TOrvaneCli.h"
#include "apps/orvane/TTerminalPrompt.h"

namespace {

// Unbuffered: terminal output is shown as it arrives.
void WriteAll(int Fd, const std::string& Text) {
  // The loop keeps writing because write may take only part of the text. A write interrupted by a
  // signal is retried. Any other error, or a write of zero bytes, drops the rest without a report.
  std::size_t Done = 0;
  while (Done < Text.size()) {
    const ssize_t N = ::write(Fd, Text.data() + Done, Text.size() - Done);
    if (N < 0 && errno == EINTR) continue;
    if (N <= 0) return;
    Done += static_cast<std::size_t>(N);
  }
}

// The timeout message is built before the alarm is armed, so the signal handler only reads a
// finished string and never has to allocate.
std::string GTimeOutMessage;

// _exit ends the process at once with the failure status, so no atexit handlers run and no stdio
// buffers are flushed.
void TimedOut(int) {
  // Only async-signal-safe calls here.
  (void)!::write(STDERR_FILENO, GTimeOutMessage.data(), GTimeOutMessage.size());
  ::_exit(orvane::cli::ecFailure);
}

}  // namespace

int main(int argc, char** argv) {
  orvane::cli::TOrvaneCli Cli;
  Cli.Out = [](const std::string& Text) { WriteAll(STDOUT_FILENO, Text); };
  // Checked once at start-up and handed to the command line object as a flag.
  Cli.OutputIsTerminal = ::isatty(STDOUT_FILENO) == 1;
  Cli.Err = [](const std::string& Text) { WriteAll(STDERR_FILENO, Text); };
  Cli.Environment = [](const char* Name) -> std::optional<std::string> {
    const char* Value = std::getenv(Name);
    if (!Value) return std::nullopt;
    return std::string(Value);
  };
  Cli.Ask = [](const std::string& Prompt, bool Echo) { return orvane::cli::TTerminalPrompt::Ask(Prompt, Echo); };
  // The message is filled in before the handler is installed and the alarm is armed. With Seconds
  // 1 it reads "orvane: no result within 1 seconds", which is the text the timeout test expects.
  Cli.StartWatchdog = [](int Seconds) {
    GTimeOutMessage = "orvane: no result within " + std::to_string(Seconds) + " seconds\n";
    struct sigaction Action {};
    Action.sa_handler = TimedOut;
    ::sigaction(SIGALRM, &Action, nullptr);
    ::alarm(static_cast<unsigned>(Seconds));
  };
  // argv + 1 skips the program name, so Run sees only the options and the command.
  return Cli.Run(std::vector<std::string>(argv + 1, argv + argc));
}
