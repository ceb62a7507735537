#pragma once
// Routine source files as M developers keep them in version control: one file per routine,
// the routine's name from the file name (a leading "_" stands for "%"), its type from the
// extension (.m and .int: INT, .mac: MAC, .inc: INC).
#include <string>
#include <vector>

namespace zelvar::app {

struct RoutineFile {
  std::string Name;    // ROUTINE, %ZSTU
  std::string Type;    // INT, MAC or INC
  std::string Global;  // ROUTINE, rMAC or rINC
  std::vector<std::string> Lines;
};

// Reads path; false with error set for an unreadable file or a name that is not a routine name.
bool ReadRoutineFile(const std::string& path, RoutineFile& out, std::string& error);
// An optional "%", then letters and digits, 1 to 31 characters in all.
bool IsValidRoutineName(const std::string& name);

}  // namespace zelvar::app
