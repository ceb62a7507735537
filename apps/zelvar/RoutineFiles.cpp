#include "apps/zelvar/RoutineFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <filesystem>

namespace zelvar::app {

bool IsValidRoutineName(const std::string& name) {
  if (name.empty() || name.size() >= 32) return false;
  std::size_t i = name[0] == '%' ? 1 : 0;
  if (i == name.size() && i == 1) return true;
  for (; i < name.size(); ++i)
    if (!std::isalnum(static_cast<unsigned char>(name[i]))) return false;
  return true;
}

bool ReadRoutineFile(const std::string& path, RoutineFile& out, std::string& error) {
  std::filesystem::path p(path);
  std::string ext = p.extension().string();
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (ext == ".m" || ext == ".int" || ext.empty()) {
    out.Type = "INT";
    out.Global = "ROUTINE";
  } else if (ext == ".mac") {
    out.Type = "MAC";
    out.Global = "rMAC";
  } else if (ext == ".inc") {
    out.Type = "INC";
    out.Global = "rINC";
  } else {
    error = path + ": unknown routine file type " + ext + " (use .m, .int, .mac or .inc)";
    return false;
  }
  out.Name = p.stem().string();
  if (!out.Name.empty() && out.Name[0] == '_') out.Name[0] = '%';
  if (!IsValidRoutineName(out.Name)) {
    error = path + ": " + out.Name + " is not a valid routine name";
    return false;
  }
  // The whole file in one read, then cut into lines: a load reads tens of thousands of them.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = path + ": cannot read the file";
    return false;
  }
  std::string text;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && st.st_size > 0) text.reserve(static_cast<std::size_t>(st.st_size));
  char chunk[65536];
  for (;;) {
    const ssize_t got = ::read(fd, chunk, sizeof chunk);
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      error = path + ": read error";
      return false;
    }
    text.append(chunk, static_cast<std::size_t>(got));
  }
  ::close(fd);
  out.Lines.clear();
  out.Lines.reserve(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1);
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::size_t len = end - at;
    if (len > 0 && text[at + len - 1] == '\r') --len;
    if (len > 32767) {
      error = path + "(" + std::to_string(out.Lines.size() + 1) + "): line longer than 32767 bytes";
      return false;
    }
    out.Lines.emplace_back(text, at, len);
    at = end + 1;
  }
  return true;
}

}  // namespace zelvar::app
