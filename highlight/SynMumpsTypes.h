#pragma once
// Token kinds and per-line scanner states shared by the four M highlighters.
// The numeric values are part of the contract: token kinds are reported through
// GetTokenKind(), line states are kept per line by the editor (GetRange/SetRange).
#include <string_view>

namespace orvane::highlight {

// Order matters: the value is the number GetTokenKind() reports.
enum TtkTokenKind : int {
  tkComment = 0,
  tkFunction = 1,
  tkIdentifier = 2,
  tkKey = 3,
  tkNull = 4,  // end of line
  tkNumber = 5,
  tkDirective = 6,
  tkSpace = 7,
  tkString = 8,
  tkSymbol = 9,
  tkIndirect = 10,
  tkLabel = 11,
  tkMacro = 12,
  tkUserFunction = 13,
  tkUnknown = 14,
};
inline constexpr int TtkTokenKindCount = 15;

// Order matters: the value is what GetRange() returns and the editor stores per line.
enum TRangeState : int {
  rsBegin = 0,         // start of line: label field
  rsDots = 1,          // leading white space of a line whose body begins with a dot
  rsCommandWord = 2,   // a command word is expected
  rsPostCondExpr = 3,  // after a command word: its post-condition, up to the separating space
  rsExpression = 4,    // the command's argument
  rsAnsiC = 5,         // inside a /* */ comment (Caché highlighters only); survives line ends
};

// "Comment", "Function", ... : the kind's name without its prefix; "" for an unknown value.
std::string_view TokenKindName(int kind);
// "Begin", "Dots", ... ; "" for an unknown value.
std::string_view RangeStateName(int range);

}  // namespace orvane::highlight
