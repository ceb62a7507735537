/*
 * Serves both reads from the one cursor FPos, so ReadLine and ReadChar can be mixed; the time-out
 * is ignored because the buffer never grows while a read waits.
 */
#include "server/engine/BufferDevice.h"

namespace zelvar::engine {

ReadStatus BufferDevice::ReadLine(std::string& out, std::optional<std::size_t> maxChars,
                                  std::optional<double>, const std::atomic<bool>& interrupt,
                                  std::string& terminator) {
  out.clear();
  terminator.clear();
  if (interrupt.load()) return ReadStatus::Interrupted;
  // No input will ever arrive beyond the buffer: a time-out ends at once, an unlimited wait
  // is an end of file.
  if (FPos >= FInput.size()) return ReadStatus::EndOfFile;
  while (FPos < FInput.size()) {
    char c = FInput[FPos];
    if (c == '\r' || c == '\n') {
      ++FPos;
      terminator.push_back(c);
      // A CR followed by LF counts as one terminator: input "ab\r\ncd" gives "ab" with terminator
      // "\r\n", then "cd" with an empty terminator and Ok.
      if (c == '\r' && FPos < FInput.size() && FInput[FPos] == '\n') {
        ++FPos;
        terminator.push_back('\n');
      }
      return ReadStatus::Ok;
    }
    // The limit is checked before a byte is taken, so that byte starts the next read.
    if (maxChars && out.size() >= *maxChars) return ReadStatus::Ok;
    out.push_back(c);
    ++FPos;
  }
  return ReadStatus::Ok;
}

ReadStatus BufferDevice::ReadChar(int& code, std::optional<double>, const std::atomic<bool>& interrupt) {
  if (interrupt.load()) return ReadStatus::Interrupted;
  if (FPos >= FInput.size()) return ReadStatus::EndOfFile;
  // Line-end bytes come back here as ordinary codes.
  code = static_cast<unsigned char>(FInput[FPos++]);
  return ReadStatus::Ok;
}

}  // namespace zelvar::engine
