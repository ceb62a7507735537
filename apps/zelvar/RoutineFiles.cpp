#include "apps/zelvar/RoutineFiles.h"

#include <cctype>
#include <filesystem>
#include <fstream>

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
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = path + ": cannot read the file";
    return false;
  }
  out.Lines.clear();
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() > 32767) {
      error = path + "(" + std::to_string(out.Lines.size() + 1) + "): line longer than 32767 bytes";
      return false;
    }
    out.Lines.push_back(std::move(line));
  }
  if (in.bad()) {
    error = path + ": read error";
    return false;
  }
  return true;
}

}  // namespace zelvar::app
