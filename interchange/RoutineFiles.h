#pragma once
// The routine interchange layouts (ANSI, MSM, Caché) and the self-loading variant: their
// header lines, routine header lines, the header rule that reads a routine header back, and
// the tag detection of the import wizard. Lines of a routine file use the line encoding.
#include <ctime>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace orvane::interchange {

// The order is the order of the wizard's radio group ("ANSI", "MSM", "Cache").
enum TRoutineLayout { rlANSI, rlMSM, rlCache };

// "ANSI", "MSM", "Cache" (the save dialog's and the wizard's names).
std::string RoutineLayoutName(TRoutineLayout Layout);
// From a name as the save dialog or the command line gives it ("ANSI", "msm", "cache", "Caché").
std::optional<TRoutineLayout> RoutineLayoutFromName(const std::string& Name);

// The first line of a self-loading routine file.
extern const char* const RoutineLoaderLine;
// The expression read from the server for line 2 of Caché and self-loading files (after
// "D INT^%T" has set %TIM).
extern const char* const ServerDateLineExpression;

// Local time as "h:nn d-mmm-yyyy", for example 9:05 14-Dec-2026.
std::string RoutineFileTime(const std::tm& LocalTime);

struct TRoutineFileHeader {
  TRoutineLayout Layout = rlANSI;
  bool AutoLoad = false;
  std::string HeaderText;      // as typed; may be empty
  std::tm LocalTime{};         // ANSI and MSM line 1
  std::string ServerDateLine;  // Caché and self-loading line 2
  std::size_t RoutineCount = 0;  // for the default Caché header text
  std::string NameSpace;         // for the default Caché header text
};
// The two header lines of the file.
std::pair<std::string, std::string> RoutineHeaderLines(const TRoutineFileHeader& Header);
// The routine header line: name^TYPE^^stamp^ in the Caché layout (not self-loading), else the name.
std::string RoutineHeaderLine(TRoutineLayout Layout, bool AutoLoad, const std::string& Name,
                              const std::string& Type, const std::string& DateStamp);

// The layout a file's first line names by its format tag, none when it has no known tag.
std::optional<TRoutineLayout> DetectRoutineLayout(const std::string& FirstLine);

struct TRoutineFileInfo {
  std::string Header;       // "Routines exported with header:"
  std::string ExportInfo;   // "Export information:"
};
TRoutineFileInfo RoutineFileInfo(TRoutineLayout Layout, const std::string& Line1, const std::string& Line2);

struct TRoutineHeader {
  std::string Name;
  std::string Type;  // "INT", "MAC" or "INC"
  std::string Item() const { return Name + "." + Type; }
};
// The header rule: split at "." when the line has one before any "^", else at "^"; piece 1 the
// name, piece 2 normalised to the type.
TRoutineHeader SplitRoutineHeader(const std::string& HeaderLine);
// An optional leading "%", then ASCII letters and digits; 1 to 31 characters in all.
bool IsValidImportName(const std::string& Name);

}  // namespace orvane::interchange
