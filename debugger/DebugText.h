#pragma once
// Text rules of the debugger that need no server: location texts as the server reports stack
// places, the label and offset of a routine line, and the request templates of $v("dbg",...).
#include <string>
#include <string_view>
#include <vector>

namespace orvane::debugger {

// "LABEL+OFFSET^|"NS"|ROUTINE" taken apart. Namespace is empty when the place names none.
struct TPlace {
  std::string Label;        // trimmed; may be empty
  long long Offset = 0;     // 0 when absent or not a number
  std::string Namespace;    // as written between the quotes
  std::string Routine;
};
TPlace ParsePlace(std::string_view Place);

// The 0-based line a place's label and offset name in Lines, or -1 when it names none: with an
// empty label, line Offset (1-based); else the first line whose label is Label, moved down by
// Offset.
long long PlaceLineIndex(const std::vector<std::string>& Lines, const std::string& Label, long long Offset);

// Label and offset of the 1-based line Line: the last labelled line up to Line and the count
// of lines after it. With no label up to Line the label is empty and the offset is the number
// of lines of the whole text.
struct TLabelOffsetOfLine {
  std::string Label;
  long long Offset = 0;
};
TLabelOffsetOfLine LabelOffsetOfLine(const std::vector<std::string>& Lines, long long Line);

// Whether two namespaces name the same place for a routine: equal ignoring case, or the
// routine is a "%" routine, which every namespace sees.
bool SameRoutinePlace(std::string_view NamespaceA, std::string_view NamespaceB, std::string_view Routine);

// ---- Requests ------------------------------------------------------------------------------
// $v("dbg",CODE,"P") for the codes that take only the process.
std::string ProcessRequest(int Code, long long ProcessId);
std::string SetBreakpointRequest(long long ProcessId, long long Mode, const std::string& Label, long long Offset,
                                 long long Line, const std::string& Database, const std::string& Routine);
std::string ClearBreakpointRequest(long long ProcessId, long long Line, const std::string& Database,
                                   const std::string& Routine);
std::string EvaluateRequest(long long ProcessId, const std::string& Expression);
std::string SystemVariablesCommand(long long ProcessId);
std::string StackCountCommand(long long ProcessId);
std::string StackFramesCommand(long long ProcessId);

// The system variables in request order (index 0..14).
const std::vector<std::string>& SystemVariableNames();

// Word characters of the routine editor: "%", digits, letters, "^" and the accented Latin-1
// letters.
bool IsWordChar(unsigned char C);
// The word of Line around the 0-based Column (empty when Column is not on a word character).
std::string WordAround(std::string_view Line, long long Column);

}  // namespace orvane::debugger
