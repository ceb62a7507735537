#include "routines/OutputEntries.h"

#include "routines/RoutineIdentity.h"

namespace orvane::routines {

namespace {
std::string_view Before(std::string_view Text, char Delimiter) {
  return Text.substr(0, Text.find(Delimiter));
}
// Piece Index (from 0) of Text split at Delimiter; empty when there are fewer pieces.
std::string_view Piece(std::string_view Text, char Delimiter, int Index) {
  for (int I = 0; I < Index; ++I) {
    const std::size_t At = Text.find(Delimiter);
    if (At == std::string_view::npos) return {};
    Text.remove_prefix(At + 1);
  }
  return Before(Text, Delimiter);
}
}  // namespace

TSourceRef ParseCompileEntry(std::string_view Entry) {
  TSourceRef Ref;
  if (Entry.empty()) return Ref;
  const std::string_view P = Before(Entry, ')');
  const std::string_view R = Before(P, '(');
  Ref.Name = std::string(Before(R, '.'));
  Ref.Type = std::string(Piece(R, '.', 1));
  Ref.Line = StrToIntDef(Piece(P, '(', 1), 0);
  return Ref;
}

TSourceRef ParseSearchEntry(std::string_view Entry) {
  TSourceRef Ref;
  const std::string E = Trim(Entry);
  if (E.empty() || Before(E, ' ') != "File") return Ref;
  const std::string_view Text = E;
  Ref.Name = std::string(Piece(Before(Text, '.'), ' ', 1));
  Ref.Type = std::string(Piece(Before(Text, ','), '.', 1));
  Ref.Line = StrToIntDef(Piece(Before(Text, ':'), ' ', 3), 0);
  return Ref;
}

}  // namespace orvane::routines
