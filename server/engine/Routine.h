#pragma once
// A parsed routine: its lines, their syntax trees, its labels resolved once. Immutable after
// Parse, so one instance is shared by every job that runs it.
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "server/engine/Ast.h"
#include "server/engine/Parser.h"

namespace zelvar::engine {

class Symbols;

class Routine {
 public:
  static std::shared_ptr<Routine> Parse(std::string name, const std::vector<std::string>& lines,
                                        Symbols& symbols, ParserOptions options = {});
  // The same, moving the text of each line into the routine instead of copying it (lines
  // are left empty).
  static std::shared_ptr<Routine> Parse(std::string name, std::vector<std::string>&& lines,
                                        Symbols& symbols, ParserOptions options = {});

  // A command line (XECUTE, direct mode) as a nameless one-line routine.
  static std::shared_ptr<Routine> FromCommandLine(std::string_view text, Symbols& symbols);

  const std::string& Name() const { return FName; }
  const std::vector<Line>& Lines() const { return FLines; }
  std::size_t LineCount() const { return FLines.size(); }
  // Index of the line that carries the label, -1 when there is none.
  int FindLabel(std::string_view label) const;
  // Parse errors, one per bad line, in line order.
  const std::vector<ParseError>& Errors() const { return FErrors; }
  // "label+offset^name" of a line index, as $ZERROR and $STACK show places.
  std::string PlaceOf(int lineIndex) const;
  // The source text (for comparing with the stored lines).
  bool SameSource(const std::vector<std::string>& lines) const;

 private:
  template <class Source>
  static std::shared_ptr<Routine> ParseLines(std::string name, Source& lines, Symbols& symbols, ParserOptions options);

  std::string FName;
  std::vector<Line> FLines;
  std::unordered_map<std::string, int> FLabels;
  std::vector<ParseError> FErrors;
};

}  // namespace zelvar::engine
