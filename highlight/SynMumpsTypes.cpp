#include "highlight/SynMumpsTypes.h"

#include <array>

namespace orvane::highlight {

std::string_view TokenKindName(int kind) {
  static constexpr std::array<std::string_view, TtkTokenKindCount> kNames = {
      "Comment", "Function", "Identifier", "Key",   "Null",  "Number",       "Directive", "Space",
      "String",  "Symbol",   "Indirect",   "Label", "Macro", "UserFunction", "Unknown"};
  if (kind < 0 || kind >= TtkTokenKindCount) return {};
  return kNames[static_cast<std::size_t>(kind)];
}

std::string_view RangeStateName(int range) {
  static constexpr std::array<std::string_view, 6> kNames = {
      "Begin", "Dots", "CommandWord", "PostCondExpr", "Expression", "AnsiC"};
  if (range < 0 || range >= static_cast<int>(kNames.size())) return {};
  return kNames[static_cast<std::size_t>(range)];
}

}  // namespace orvane::highlight
