/*
 * Pure string helpers the debugger uses without a server. They split the place texts of stack
 * frames into label, offset, namespace and routine, and map between a label-plus-offset and a line
 * of routine text in both directions. They also build the $v("dbg",...) requests and the server
 * commands whose chunks the debugger reads back. The builders only format text; the debugger
 * interprets the replies.
 */
#include "debugger/DebugText.h"

#include <algorithm>

#include "global_editor/Geutils.h"
#include "routines/RoutineIdentity.h"
#include "routines/RoutineText.h"

namespace orvane::debugger {

using routines::FormatTemplate;
using routines::MQuoted;

TPlace ParsePlace(std::string_view Place) {
  TPlace Result;
  // Everything before the first caret is the label part. With no caret, substr gives the whole
  // text as Left and Right stays empty, so the place has a label and offset but no routine.
  const std::size_t Caret = Place.find('^');
  const std::string_view Left = Place.substr(0, Caret);
  std::string_view Right = Caret == std::string_view::npos ? std::string_view() : Place.substr(Caret + 1);
  // |"NS"|ROUTINE: the namespace between the quotes, the routine after the second bar.
  if (Right.size() >= 2 && Right[0] == '|' && Right[1] == '"') {
    // The search starts after the opening bar and quote. For |"USER"|ABC it finds Close 6, giving
    // Namespace "USER" and Routine "ABC". With no closing quote and bar, the whole right part is
    // taken as the routine, bars included.
    const std::size_t Close = Right.find("\"|", 2);
    if (Close != std::string_view::npos) {
      Result.Namespace = std::string(Right.substr(2, Close - 2));
      Right = Right.substr(Close + 2);
    }
  }
  Result.Routine = std::string(Right);
  // Examples: "LOOP+3" gives label LOOP and offset 3. "+2" gives an empty label and offset 2.
  // "LOOP+x" keeps offset 0 through the StrToIntDef default. With no plus, the whole left part is
  // trimmed into the label.
  const std::size_t Plus = Left.find('+');
  Result.Label = routines::Trim(Left.substr(0, Plus));
  if (Plus != std::string_view::npos)
    Result.Offset = routines::StrToIntDef(routines::Trim(Left.substr(Plus + 1)), 0);
  return Result;
}

long long PlaceLineIndex(const std::vector<std::string>& Lines, const std::string& Label, long long Offset) {
  // With no label the offset counts 1-based lines from the top. Offset 1 gives index 0, and offset
  // 0 gives -1, the same as a negative offset: no line.
  if (Label.empty()) return Offset < 0 ? -1 : Offset - 1;
  for (std::size_t I = 0; I < Lines.size(); ++I)
    if (routines::LabelOfLine(Lines[I]) == Label) return static_cast<long long>(I) + Offset;
  return -1;
}

TLabelOffsetOfLine LabelOffsetOfLine(const std::vector<std::string>& Lines, long long Line) {
  TLabelOffsetOfLine Result;
  long long LabelLine = 0;
  const long long Last = std::min<long long>(Line, static_cast<long long>(Lines.size()));
  for (long long I = 1; I <= Last; ++I) {
    std::string Label = routines::LabelOfLine(Lines[static_cast<std::size_t>(I - 1)]);
    if (!Label.empty()) {
      Result.Label = std::move(Label);
      LabelLine = I;
    }
  }
  Result.Offset = LabelLine > 0 ? Line - LabelLine : static_cast<long long>(Lines.size());
  return Result;
}

bool SameRoutinePlace(std::string_view NamespaceA, std::string_view NamespaceB, std::string_view Routine) {
  return (!Routine.empty() && Routine[0] == '%') || routines::SameText(NamespaceA, NamespaceB);
}

std::string ProcessRequest(int Code, long long ProcessId) {
  // The code goes in as a bare number, while the process id goes in as a quoted string.
  return "$v(\"dbg\"," + std::to_string(Code) + ",\"" + std::to_string(ProcessId) + "\")";
}

std::string SetBreakpointRequest(long long ProcessId, long long Mode, const std::string& Label, long long Offset,
                                 long long Line, const std::string& Database, const std::string& Routine) {
  // Names go inside their literals with quotes doubled: a name can never end its literal.
  return FormatTemplate("$v(\"dbg\",1004,%s,%s,\"%s\",%s,%s,\"%s\",\"%s\")",
                        {std::to_string(ProcessId), std::to_string(Mode), MQuoted(Label), std::to_string(Offset),
                         std::to_string(Line), MQuoted(Database), MQuoted(Routine)});
}

std::string ClearBreakpointRequest(long long ProcessId, long long Line, const std::string& Database,
                                   const std::string& Routine) {
  return FormatTemplate("$v(\"dbg\",1005,%s,%s,\"%s\",\"%s\")",
                        {std::to_string(ProcessId), std::to_string(Line), MQuoted(Database), MQuoted(Routine)});
}

std::string EvaluateRequest(long long ProcessId, const std::string& Expression) {
  // This request puts the process id in quotes and passes the expression through DoubleQuotas
  // rather than MQuoted, unlike the breakpoint requests.
  return "$v(\"dbg\",1006,\"" + std::to_string(ProcessId) + "\",\"" + global_editor::DoubleQuotas(Expression) + "\")";
}

// The loop runs i from 0 to 14, one request per entry of SystemVariableNames. Replies are matched
// to names by position only.
std::string SystemVariablesCommand(long long ProcessId) {
  // Each value goes as a one-element $LIST: the connection hands no empty chunk to its reader,
  // so a bare empty value would shift every later name onto the wrong value.
  return "f i=0:1:14 s tmp=$v(\"dbg\",1007,\"" + std::to_string(ProcessId) + "\",i) d wo^%srv($lb($g(dbg)))";
}

std::string StackCountCommand(long long ProcessId) {
  // This is run as a command, not a read. The frame count is left in the server variable count for
  // StackFramesCommand, and the reply is left in tmp, which the debugger reads afterwards.
  return "s tmp=$v(\"dbg\",1008,\"" + std::to_string(ProcessId) + "\",-1) s count=dbg";
}

std::string StackFramesCommand(long long ProcessId) {
  // The loop runs 0..count inclusive, so it relies on count being set by StackCountCommand on the
  // same connection. Each frame goes out through wo^%srv as one chunk.
  return "f i=0:1:count s tmp=$v(\"dbg\",1008,\"" + std::to_string(ProcessId) + "\",i) d wo^%srv(dbg)";
}

const std::vector<std::string>& SystemVariableNames() {
  static const std::vector<std::string> Names = {"$ECODE",  "$ESTACK", "$ETRAP",     "$IO",   "$JOB",
                                                 "$KEY",    "$PRINCIPAL", "$QUIT",  "$REFERENCE", "$STACK",
                                                 "$TEST",   "$TLEVEL", "$X",         "$Y",    "$ZERROR"};
  return Names;
}

bool IsWordChar(unsigned char C) {
  // The byte values 215 and 247 are left out of the upper ranges, so they end a word.
  return C == '%' || C == '^' || (C >= '0' && C <= '9') || (C >= 'A' && C <= 'Z') || (C >= 'a' && C <= 'z') ||
         (C >= 192 && C <= 214) || (C >= 216 && C <= 246) || C >= 248;
}

std::string WordAround(std::string_view Line, long long Column) {
  // A column at or past the end gives an empty word; so does any column of an empty line.
  if (Column < 0 || Column >= static_cast<long long>(Line.size())) return {};
  std::size_t Start = static_cast<std::size_t>(Column);
  if (!IsWordChar(static_cast<unsigned char>(Line[Start]))) return {};
  // The word grows both ways from the column, and End stops one past the last word character. In
  // "s x=^G(1)", column 5 gives "^G".
  std::size_t End = Start;
  while (Start > 0 && IsWordChar(static_cast<unsigned char>(Line[Start - 1]))) --Start;
  while (End < Line.size() && IsWordChar(static_cast<unsigned char>(Line[End]))) ++End;
  return std::string(Line.substr(Start, End - Start));
}

}  // namespace orvane::debugger
