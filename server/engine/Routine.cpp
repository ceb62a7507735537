#include "server/engine/Routine.h"

#include <type_traits>

#include "server/engine/Symbols.h"

namespace zelvar::engine {

std::shared_ptr<Routine> Routine::Parse(std::string name, const std::vector<std::string>& lines,
                                        Symbols& symbols, ParserOptions options) {
  return ParseLines(std::move(name), lines, symbols, options);
}

std::shared_ptr<Routine> Routine::Parse(std::string name, std::vector<std::string>&& lines, Symbols& symbols,
                                        ParserOptions options) {
  return ParseLines(std::move(name), lines, symbols, options);
}

// Source is std::vector<std::string> (the texts are moved into the routine) or its const form
// (copied). A line's text is taken once it is parsed: no later parse looks back at it.
template <class Source>
std::shared_ptr<Routine> Routine::ParseLines(std::string name, Source& lines, Symbols& symbols, ParserOptions options) {
  auto r = std::make_shared<Routine>();
  r->FName = std::move(name);
  Parser parser(symbols, options);
  r->FLines.reserve(lines.size());
  int lastLabel = -1;
  // Commands set aside from a line in error: the parser keeps pointers to their entry
  // references until they are resolved below, so they must outlive the loop.
  std::vector<Command> setAside;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    int spans = 0;
    Line line = parser.ParseLineAt(lines, i, spans);
    if constexpr (std::is_const_v<Source>) line.Text = lines[i];
    else line.Text = std::move(lines[i]);
    if (!line.Label.empty()) {
      if (!r->FLabels.emplace(line.Label, static_cast<int>(i)).second && !line.HasError) {
        line.HasError = true;
        line.Error = ParseError{static_cast<int>(i) + 1, 1, "label " + line.Label + " defined twice"};
        for (Command& c : line.Cmds) setAside.push_back(std::move(c));
        line.Cmds.clear();
        Command bad;
        bad.Id = CmdId::Bad;
        line.Cmds.push_back(std::move(bad));
      }
      lastLabel = static_cast<int>(i);
    }
    line.LabelLine = lastLabel;
    if (line.HasError) r->FErrors.push_back(line.Error);
    const int level = line.Level;
    r->FLines.push_back(std::move(line));
    // The source lines a block took belong to the line above; the run loop steps over them.
    for (int k = 1; k <= spans && i + 1 < lines.size(); ++k) {
      Line more;
      if constexpr (std::is_const_v<Source>) more.Text = lines[++i];
      else more.Text = std::move(lines[++i]);
      more.Level = level;
      more.Continued = true;
      more.LabelLine = lastLabel;
      r->FLines.push_back(std::move(more));
    }
  }
  // Labels of this routine, resolved once: DO, GOTO, $TEXT and extrinsics without a routine.
  for (EntryRef* ref : parser.EntryRefs()) {
    if (ref->HasRoutine || ref->LabelInd) continue;
    auto it = r->FLabels.find(ref->Label);
    ref->LocalLine = it == r->FLabels.end() ? -1 : it->second;
    ref->Resolved = true;
  }
  return r;
}

std::shared_ptr<Routine> Routine::FromCommandLine(std::string_view text, Symbols& symbols) {
  auto r = std::make_shared<Routine>();
  Parser parser(symbols);
  Line line = parser.ParseCommandLine(text);
  if (line.Level > 0 && !line.HasError) {
    line.HasError = true;
    line.Error = ParseError{1, 1, "dot levels are not allowed here"};
  }
  if (line.HasError) r->FErrors.push_back(line.Error);
  r->FLines.push_back(std::move(line));
  return r;
}

int Routine::FindLabel(std::string_view label) const {
  auto it = FLabels.find(std::string(label));
  return it == FLabels.end() ? -1 : it->second;
}

std::string Routine::PlaceOf(int lineIndex) const {
  if (lineIndex < 0 || lineIndex >= static_cast<int>(FLines.size())) return "^" + FName;
  int labelLine = FLines[lineIndex].LabelLine;
  std::string place;
  if (labelLine < 0) {
    place = "+" + std::to_string(lineIndex + 1);
  } else {
    place = FLines[labelLine].Label;
    if (lineIndex != labelLine) place += "+" + std::to_string(lineIndex - labelLine);
  }
  return place + "^" + FName;
}

bool Routine::SameSource(const std::vector<std::string>& lines) const {
  if (lines.size() != FLines.size()) return false;
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (lines[i] != FLines[i].Text) return false;
  return true;
}

}  // namespace zelvar::engine
