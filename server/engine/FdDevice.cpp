/*
 * Buffers output, flushing it at 8192 bytes and before every read, and reads input in chunks of up
 * to 4096 bytes that ReadLine and ReadChar both draw from through NextByte. NextByte waits with
 * poll in slices of at most 100 ms, so the interrupt flag is checked again each slice and a
 * time-out ends close to its deadline. Once poll or read fails, or read returns zero, FEof stays
 * set and later reads give EndOfFile after any bytes still buffered.
 */
#include "server/engine/FdDevice.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "server/storage/Database.h"

namespace zelvar::engine {

FdDevice::FdDevice(int inFd, int outFd, std::string name) : FIn(inFd), FOut(outFd), FName(std::move(name)) {}

FdDevice::~FdDevice() { Flush(); }

void FdDevice::Write(std::string_view bytes) {
  FOutBuf.append(bytes);
  if (FOutBuf.size() >= 8192) Flush();
}

void FdDevice::Flush() {
  // What the terminal shows may rest on any write so far: it must survive a crash first.
  if (!FOutBuf.empty()) storage::CommitPending();
  std::size_t done = 0;
  while (done < FOutBuf.size()) {
    ssize_t n = ::write(FOut, FOutBuf.data() + done, FOutBuf.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      // The loop ends and the clear below drops the unwritten rest.
      break;  // the reader went away: output is dropped, as on a closed terminal
    }
    done += static_cast<std::size_t>(n);
  }
  FOutBuf.clear();
}

ReadStatus FdDevice::NextByte(char& c, std::optional<double> timeout, const std::atomic<bool>& interrupt) {
  if (FInPos < FInBuf.size()) {
    c = FInBuf[FInPos++];
    return ReadStatus::Ok;
  }
  if (FEof) return ReadStatus::EndOfFile;
  using clock = std::chrono::steady_clock;
  // A negative time-out counts as zero; with no time-out the deadline never comes.
  auto deadline = timeout ? clock::now() + std::chrono::duration_cast<clock::duration>(
                                               std::chrono::duration<double>(*timeout < 0 ? 0 : *timeout))
                          : clock::time_point::max();
  for (;;) {
    if (interrupt.load()) return ReadStatus::Interrupted;
    int waitMs = 100;
    if (timeout) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now()).count();
      if (left <= 0) {
        // A passed deadline still polls once with zero wait, so input already there is taken
        // before Timeout is returned.
        waitMs = 0;
      } else if (left < waitMs) {
        // The last slice is cut short: with 250 ms left, the waits are 100, 100 and 50 ms.
        waitMs = static_cast<int>(left);
      }
    }
    pollfd p{FIn, POLLIN, 0};
    int r = ::poll(&p, 1, waitMs);
    // A poll cut short by a signal just goes round the loop again.
    if (r < 0 && errno != EINTR) {
      FEof = true;
      return ReadStatus::EndOfFile;
    }
    if (r > 0) {
      char buf[4096];
      ssize_t n = ::read(FIn, buf, sizeof buf);
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (n <= 0) {
        FEof = true;
        return ReadStatus::EndOfFile;
      }
      FInBuf.assign(buf, static_cast<std::size_t>(n));
      // Byte 0 is returned now, so the cursor starts after it.
      FInPos = 1;
      c = FInBuf[0];
      return ReadStatus::Ok;
    }
    if (timeout && clock::now() >= deadline) return ReadStatus::Timeout;
  }
}

ReadStatus FdDevice::ReadLine(std::string& out, std::optional<std::size_t> maxChars, std::optional<double> timeout,
                              const std::atomic<bool>& interrupt, std::string& terminator) {
  // Output such as a prompt is written before the wait begins.
  Flush();
  out.clear();
  terminator.clear();
  for (;;) {
    if (maxChars && out.size() >= *maxChars) return ReadStatus::Ok;
    char c;
    ReadStatus st = NextByte(c, timeout, interrupt);
    if (st != ReadStatus::Ok) {
      // A last line without a terminator comes back as Ok; the call after it gives EndOfFile.
      if (st == ReadStatus::EndOfFile && !out.empty()) return ReadStatus::Ok;
      return st;
    }
    // CR and LF each end a line on their own: "ab\r\n" reads as "ab" with terminator "\r", then an
    // empty line with terminator "\n".
    if (c == '\n' || c == '\r') {
      terminator.push_back(c);
      return ReadStatus::Ok;
    }
    out.push_back(c);
    // A line is cut at 32767 bytes; the rest is left for the next read.
    if (out.size() >= 32767) return ReadStatus::Ok;
  }
}

ReadStatus FdDevice::ReadChar(int& code, std::optional<double> timeout, const std::atomic<bool>& interrupt) {
  Flush();
  char c;
  ReadStatus st = NextByte(c, timeout, interrupt);
  if (st == ReadStatus::Ok) code = static_cast<unsigned char>(c);
  return st;
}

}  // namespace zelvar::engine
