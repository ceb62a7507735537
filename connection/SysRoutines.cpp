#include "connection/SysRoutines.h"

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "connection/TZelvarConnect.h"

namespace orvane::connection {

namespace {

constexpr std::size_t kMaxLine = 32767;

struct TRoutineText {
  std::string Name;
  std::vector<std::string> Lines;
};

// An optional "%", then letters and digits: nothing that could change the M text it goes into.
bool ValidRoutineName(const std::string& Name) {
  std::size_t I = !Name.empty() && Name[0] == '%' ? 1 : 0;
  if (I == Name.size()) return false;
  for (; I < Name.size(); ++I) {
    const char C = Name[I];
    if (!((C >= 'A' && C <= 'Z') || (C >= 'a' && C <= 'z') || (C >= '0' && C <= '9'))) return false;
  }
  return true;
}

std::vector<TRoutineText> ParseRoutineFile(const std::string& FileName) {
  std::ifstream File(FileName, std::ios::binary);
  if (!File) throw std::runtime_error("Cannot open the routine file " + FileName + ".");
  std::vector<std::string> Lines;
  std::string Line;
  while (std::getline(File, Line)) {
    if (!Line.empty() && Line.back() == '\r') Line.pop_back();
    if (Line.size() > kMaxLine)
      throw std::runtime_error("Line " + std::to_string(Lines.size() + 1) + " of " + FileName +
                               " is longer than 32767 bytes.");
    Lines.push_back(std::move(Line));
  }
  std::vector<TRoutineText> Routines;
  std::size_t I = 2;  // two header lines
  while (I < Lines.size() && !Lines[I].empty()) {
    const std::string& NameLine = Lines[I];
    const std::size_t End = NameLine.find('.') != std::string::npos ? NameLine.find('.') : NameLine.find('^');
    TRoutineText Routine;
    Routine.Name = NameLine.substr(0, End);
    if (!ValidRoutineName(Routine.Name))
      throw std::runtime_error("Line " + std::to_string(I + 1) + " of " + FileName +
                               " does not name a routine: " + NameLine);
    for (++I; I < Lines.size() && !Lines[I].empty(); ++I) Routine.Lines.push_back(Lines[I]);
    ++I;  // the empty line after the routine
    Routines.push_back(std::move(Routine));
  }
  return Routines;
}

}  // namespace

bool HaveSysRoutines(TZelvarConnect& Connection) {
  for (const char* Name : {"%srv", "%MPP", "%RSEL"})
    if (Connection.Read(std::string("$d(^$R(\"") + Name + "\"))") != "1") return false;
  return true;
}

void ImportSysRoutines(TZelvarConnect& Connection, const std::string& FileName) {
  const std::vector<TRoutineText> Routines = ParseRoutineFile(FileName);
  for (const TRoutineText& Routine : Routines) {
    const std::string Node = "^ROUTINE(\"" + Routine.Name + "\"";
    std::size_t Size = 0;
    for (std::size_t N = 0; N < Routine.Lines.size(); ++N) {
      Connection.Write(Node + "," + std::to_string(N + 1) + ")", Routine.Lines[N]);
      Size += Routine.Lines[N].size();
    }
    Connection.Execute("s " + Node + ",0)=$h");
    Connection.Execute("s " + Node + ")=\"" + std::to_string(Routine.Lines.size()) + "," +
                       std::to_string(Size) + "\"");
    if (Connection.OnTerminalOutput)
      Connection.OnTerminalOutput(Connection, "Routine " + Routine.Name + ".INT has been imported.\r\n");
    Connection.ExecuteTerminal("s tmp=$v(\"rou\",\"c\",\"" + Routine.Name + "\")");
    if (Connection.OnTerminalOutput)
      Connection.OnTerminalOutput(Connection, "Routine " + Routine.Name + ".INT has been compiled.\r\n");
  }
}

}  // namespace orvane::connection
