#include "apps/orvane/TTerminalPrompt.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

namespace orvane::cli {

std::optional<std::string> TTerminalPrompt::Ask(const std::string& Prompt, bool Echo) {
  const int Tty = ::open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
  if (Tty < 0) return std::nullopt;
  termios Saved{};
  const bool HaveModes = ::tcgetattr(Tty, &Saved) == 0;
  // Echo goes off before the prompt shows: what is typed after the prompt is never echoed
  // and never discarded by the mode change.
  if (HaveModes && !Echo) {
    termios Quiet = Saved;
    Quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
    Quiet.c_lflag |= ECHONL;
    ::tcsetattr(Tty, TCSAFLUSH, &Quiet);
  }
  (void)!::write(Tty, Prompt.data(), Prompt.size());
  std::string Line;
  bool Ended = false;
  char C;
  for (;;) {
    const ssize_t N = ::read(Tty, &C, 1);
    if (N < 0 && errno == EINTR) continue;
    if (N <= 0) break;
    if (C == '\n') {
      Ended = true;
      break;
    }
    Line.push_back(C);
  }
  if (HaveModes && !Echo) ::tcsetattr(Tty, TCSAFLUSH, &Saved);
  ::close(Tty);
  if (!Line.empty() && Line.back() == '\r') Line.pop_back();
  if (!Ended && Line.empty()) return std::nullopt;
  return Line;
}

}  // namespace orvane::cli
