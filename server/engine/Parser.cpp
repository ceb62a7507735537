// The parser: its state, source lines and routine lines, and the fragments that indirection
// parses. Commands are in ParserCommands.cpp, expressions in ParserExpressions.cpp, the name
// tables in ParserTables.cpp.
#include "server/engine/Parser.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <optional>

#include "server/engine/Operators.h"
#include "server/engine/ParserInternal.h"
#include "server/engine/Symbols.h"
#include "server/engine/mlib/MNumber.h"

namespace zelvar::engine {

using namespace parse;

Parser::Parser(Symbols& symbols, ParserOptions options) : FSymbols(symbols), FOptions(options) {}

void Parser::Error(const std::string& message) { ErrorAt(FPos, message); }

void Parser::ErrorAt(std::size_t pos, const std::string& message) {
  throw Fail{static_cast<int>(pos) + 1, message, LineOff()};
}

void Parser::Back(Mark m) {
  if (m.Index != FSrcIdx) {
    FSrcIdx = m.Index;
    FText = FSrcIdx == FSrcFirst ? FFirstText : std::string_view((*FSource)[FSrcIdx]);
  }
  FPos = m.Pos;
}

bool Parser::NextSourceLine() {
  if (!FSource || FSrcIdx + 1 >= FSource->size()) return false;
  ++FSrcIdx;
  FText = (*FSource)[FSrcIdx];
  FPos = 0;
  return true;
}

bool Parser::SkipGap(bool crossLines) {
  bool crossed = false;
  for (;;) {
    char c = Peek();
    if (c == ' ' || c == '\t') {
      ++FPos;
      continue;
    }
    if (CommentAt(FPos)) {
      FPos = FText.size();
      continue;
    }
    if (c == '/' && Peek(1) == '*') {
      std::size_t open = FPos;
      Mark start = Here();
      FPos += 2;
      for (;;) {
        std::size_t end = FText.find("*/", FPos);
        if (end != std::string_view::npos) {
          FPos = end + 2;
          break;
        }
        if (!NextSourceLine()) {
          Back(start);
          ErrorAt(open, "comment not closed with */");
        }
        crossed = true;
      }
      continue;
    }
    if (AtEnd() && crossLines) {
      Mark m = Here();
      if (!NextSourceLine()) return crossed;
      // A line inside a block carries no label: it starts with white space, or with the
      // brace or a comment.
      char first = Peek();
      if (first != ' ' && first != '\t' && first != '}' && first != ';' && first != '\0' &&
          !(first == '/' && (Peek(1) == '/' || Peek(1) == '*')) && !(first == '#' && Peek(1) == ';')) {
        Back(m);
        return crossed;
      }
      crossed = true;
      continue;
    }
    return crossed;
  }
}

void Parser::Reset(std::string_view text) {
  FText = text;
  FFirstText = text;
  FPos = 0;
  FDepth = 0;
  FBlockDepth = 0;
  FSrcIdx = FSrcFirst;
  FFirstFail.reset();
}

bool Parser::CommentAt(std::size_t pos) const {
  if (pos >= FText.size()) return false;
  char c = FText[pos];
  char n = pos + 1 < FText.size() ? FText[pos + 1] : '\0';
  return c == ';' || (c == '/' && n == '/') || (c == '#' && n == ';');
}

bool Parser::AtArgEnd() const {
  char c = Peek();
  return AtEnd() || c == ' ' || c == '\t' || c == ',' || (c == '}' && FBlockDepth > 0);
}

void Parser::Expect(char c) {
  if (Peek() != c) {
    if (AtEnd()) Error(std::string("'") + c + "' expected at end of line");
    Error(std::string("'") + c + "' expected");
  }
  ++FPos;
}

// ---------------------------------------------------------------- lines

Line Parser::ParseLine(std::string_view text, int lineNo) {
  FSource = nullptr;
  Line line = ParseLineImpl(text, lineNo);
  line.Text = std::string(text);
  return line;
}

Line Parser::ParseLineAt(const std::vector<std::string>& source, std::size_t index, int& spans) {
  FSource = &source;
  FSrcFirst = FSrcIdx = index;
  Line line = ParseLineImpl(source[index], static_cast<int>(index) + 1);
  spans = static_cast<int>(FSrcIdx - FSrcFirst);
  // A block left open fails its line alone; the lines after it are parsed as lines again.
  if (line.HasError && !FErrorInCommands) spans = 0;
  line.Spans = spans;
  FSource = nullptr;
  return line;
}

Line Parser::ParseLineImpl(std::string_view text, int lineNo) {
  // The tree keeps no views of the text, so the parse reads the caller's; the callers set
  // Text (Routine::Parse may move it there instead of copying).
  Line line;
  if (!FSource) FSrcFirst = FSrcIdx = 0;
  Reset(text);
  std::size_t refMark = FEntryRefs.size();
  FGoodCmds = 0;
  FGoodRefs = refMark;
  FErrorInCommands = false;
  try {
    char c = Peek();
    if (AtEnd()) return line;
    if (IsNameStart(c) || IsDigit(c)) {
      line.Label = ParseLabelName();
      if (Peek() == '(') {
        ++FPos;
        line.HasFormals = true;
        if (Peek() != ')') {
          for (;;) {
            if (!IsNameStart(Peek())) Error("formal parameter name expected");
            Formal f;
            f.Name = ParseName();
            if (std::any_of(line.Formals.begin(), line.Formals.end(),
                            [&](const Formal& o) { return o.Name == f.Name; }))
              Error("formal parameter " + f.Name + " given twice");
            f.Sym = Intern(f.Name);
            line.Formals.push_back(std::move(f));
            if (Peek() == ',') {
              ++FPos;
              continue;
            }
            break;
          }
        }
        Expect(')');
      }
      if (AtEnd()) return line;
      if (Peek() != ' ' && Peek() != '\t') {
        if (Peek() == ';') {  // label directly followed by a comment
          return line;
        }
        Error("space expected after label");
      }
    } else if (c == ';') {
      return line;  // a comment line written from the first column
    } else if (c == '#') {
      if (FOptions.AllowMacros || Peek(1) == ';') return line;  // preprocessor line or #; comment
      Error("invalid character at start of line");
    } else if (c != ' ' && c != '\t') {
      Error("label or space expected at start of line");
    }
    ParseLineBody(line);
  } catch (const Fail& f) {
    // The commands before the bad one stay: they run, and <SYNTAX> is raised only when
    // execution reaches the bad one, so a typo in a branch seldom taken stops nothing else.
    line.HasError = true;
    line.Error = ParseError{lineNo + f.LineOff, f.Col, f.Message};
    if (FErrorInCommands) {
      line.Cmds.resize(std::min(line.Cmds.size(), FGoodCmds));
      FEntryRefs.resize(std::max(refMark, std::min(FEntryRefs.size(), FGoodRefs)));
    } else {
      // A bad label, formal list or dot level: the line fails as soon as it runs.
      line.Cmds.clear();
      FEntryRefs.resize(refMark);
      Command bad;
      bad.Id = CmdId::Bad;
      bad.Col = f.Col;
      line.Cmds.push_back(std::move(bad));
    }
  }
  return line;
}

Line Parser::ParseCommandLine(std::string_view text) {
  FSource = nullptr;
  FSrcFirst = FSrcIdx = 0;
  Line line;
  line.Text = std::string(text);
  Reset(line.Text);
  std::size_t refMark = FEntryRefs.size();
  try {
    ParseLineBody(line);
  } catch (const Fail& f) {
    line.HasError = true;
    line.Error = ParseError{1, f.Col, f.Message};
    line.Cmds.clear();
    FEntryRefs.resize(refMark);
  }
  return line;
}

void Parser::ParseLineBody(Line& line) {
  while (Peek() == ' ' || Peek() == '\t') ++FPos;
  while (Peek() == '.') {
    ++line.Level;
    ++FPos;
    while (Peek() == ' ' || Peek() == '\t') ++FPos;
  }
  ParseCommands(line);
}

// ---------------------------------------------------------------- fragments

template <class F>
bool Parser::ParseWhole(std::string_view text, const char* what, ParseError& err, F&& parse) {
  Reset(text);
  try {
    parse();
    if (!AtEnd()) Error(std::string("unexpected text after ") + what);
    FEntryRefs.clear();
    return true;
  } catch (const Fail& f) {
    err = ParseError{1, f.Col, f.Message};
    FEntryRefs.clear();
    return false;
  }
}

ExprPtr Parser::ParseExpression(std::string_view text, ParseError& err) {
  ExprPtr e;
  if (!ParseWhole(text, "expression", err, [&] { e = ParseExpr(); })) return nullptr;
  return e;
}

ExprPtr Parser::ParseReference(std::string_view text, ParseError& err) {
  ExprPtr e;
  if (!ParseWhole(text, "variable name", err, [&] { e = ParseGlvn(); })) return nullptr;
  return e;
}

bool Parser::ParseArguments(CmdId cmd, std::string_view text, std::vector<CmdArgPtr>& out,
                            ParseError& err) {
  bool first = true;
  const bool ok = ParseWhole(text, "argument", err, [&] {
    ParseCommaList([&] {
      out.push_back(ParseArg(cmd, first));
      first = false;
    });
  });
  if (!ok) out.clear();
  return ok;
}

bool Parser::ParseEntryRef(std::string_view text, EntryRef& out, ParseError& err) {
  return ParseWhole(text, "entry reference", err, [&] { ParseEntryRefInto(out, true); });
}

}  // namespace zelvar::engine
