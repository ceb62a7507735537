/*
 * Opens a file with flags taken from the mode letters and buffers both ways: writes collect until
 * they end in a line end or reach 8192 bytes, and reads refill an 8192-byte buffer when it runs
 * dry. Reads never wait, so the time-out is ignored, and ReadChar ignores the interrupt flag as
 * well. A failed open, or a read or write the mode does not allow, raises NOTOPEN; a failed write
 * raises DEVICE.
 */
#include "server/engine/FileDevice.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "server/engine/MError.h"
#include "server/storage/Database.h"

namespace zelvar::engine {

FileDevice::FileDevice(std::string name, const std::string& path, const std::string& mode)
    : FName(std::move(name)), FPath(path) {
  // Mode "RW" opens for reading and writing, "N" creates or truncates, "A" creates and appends;
  // with "NA" append wins and nothing is truncated.
  bool read = false, write = false, create = false, append = false;
  for (char c : mode) {
    switch (c) {
      case 'R': case 'r': read = true; break;
      case 'W': case 'w': write = true; break;
      case 'N': case 'n': create = true; write = true; break;
      case 'A': case 'a': append = true; write = true; break;
      default: break;  // S (stream), U, V, K... : one format here
    }
  }
  // An empty mode, or one of only other letters, opens for reading.
  if (!read && !write) read = true;
  // O_NOFOLLOW makes the open fail when the last part of the path is a symbolic link; the 0640
  // mode applies only when the file is created.
  int flags = O_CLOEXEC | O_NOFOLLOW;
  flags |= read && write ? O_RDWR : write ? O_WRONLY : O_RDONLY;
  if (create && !append) flags |= O_CREAT | O_TRUNC;
  if (append) flags |= O_CREAT | O_APPEND;
  FFd = ::open(path.c_str(), flags, 0640);
  if (FFd < 0) throw MError("NOTOPEN", FName + ": " + std::strerror(errno));
  FCanRead = read;
  FCanWrite = write;
}

FileDevice::~FileDevice() {
  try {
    Flush();
  } catch (const MError&) {
    // A full disk at close: what could not be written is lost, the job goes on.
  }
  if (FFd >= 0) ::close(FFd);
}

void FileDevice::Write(std::string_view bytes) {
  if (!FCanWrite) throw MError("NOTOPEN", FName + " is open for reading only");
  FOutBuf.append(bytes);
  // A buffer ending in a line end is flushed, so a file written line by line reaches the
  // descriptor at each line.
  if (!FOutBuf.empty() && (FOutBuf.back() == '\n' || FOutBuf.size() >= 8192)) Flush();
}

void FileDevice::Flush() {
  // A file written may rest on any write so far: it must survive a crash first.
  if (!FOutBuf.empty()) storage::CommitPending();
  std::size_t done = 0;
  while (done < FOutBuf.size()) {
    ssize_t n = ::write(FFd, FOutBuf.data() + done, FOutBuf.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      // The buffer is emptied before the throw so the failed bytes are not tried again by a later
      // Flush or the destructor.
      FOutBuf.clear();
      throw MError("DEVICE", FName + ": " + std::strerror(errno));
    }
    done += static_cast<std::size_t>(n);
  }
  FOutBuf.clear();
}

// Returns false at end of file and on any read error other than EINTR, so callers see both as end
// of file.
bool FileDevice::Fill() {
  char buf[8192];
  for (;;) {
    ssize_t n = ::read(FFd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    FInBuf.assign(buf, static_cast<std::size_t>(n));
    FInPos = 0;
    return true;
  }
}

ReadStatus FileDevice::ReadLine(std::string& out, std::optional<std::size_t> maxChars, std::optional<double>,
                                const std::atomic<bool>& interrupt, std::string& terminator) {
  if (!FCanRead) throw MError("NOTOPEN", FName + " is open for writing only");
  // Pending output is written before reading.
  Flush();
  out.clear();
  terminator.clear();
  bool any = false;
  for (;;) {
    if (interrupt.load()) return ReadStatus::Interrupted;
    if (maxChars && out.size() >= *maxChars) return ReadStatus::Ok;
    // Bytes read before the end come back as Ok; the next call gives EndOfFile.
    if (FInPos >= FInBuf.size() && !Fill()) return any ? ReadStatus::Ok : ReadStatus::EndOfFile;
    char c = FInBuf[FInPos++];
    any = true;
    if (c == '\n') {
      // A CR before the LF is dropped and the terminator is always "\n": "ab\r\n" gives "ab".
      if (!out.empty() && out.back() == '\r') out.pop_back();
      terminator = "\n";
      return ReadStatus::Ok;
    }
    out.push_back(c);
    // A line is cut at 32767 bytes; the rest is left for the next read.
    if (out.size() >= 32767) return ReadStatus::Ok;
  }
}

ReadStatus FileDevice::ReadChar(int& code, std::optional<double>, const std::atomic<bool>&) {
  if (!FCanRead) throw MError("NOTOPEN", FName + " is open for writing only");
  Flush();
  if (FInPos >= FInBuf.size() && !Fill()) return ReadStatus::EndOfFile;
  code = static_cast<unsigned char>(FInBuf[FInPos++]);
  return ReadStatus::Ok;
}

}  // namespace zelvar::engine
