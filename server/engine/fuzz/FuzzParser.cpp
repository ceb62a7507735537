// libFuzzer target: arbitrary bytes as routine text, as a command line and as the fragments
// indirection parses. The parser must return errors as data and never crash, hang or
// recurse without bound.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "server/engine/Parser.h"
#include "server/engine/Routine.h"
#include "server/engine/Symbols.h"

using namespace zelvar::engine;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Symbols symbols;
  std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == '\n') {
      lines.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  auto rou = Routine::Parse("FUZZ", lines, symbols);
  for (int i = 0; i < static_cast<int>(rou->LineCount()); ++i) (void)rou->PlaceOf(i);
  ParserOptions macros;
  macros.AllowMacros = true;
  Routine::Parse("FUZZ", lines, symbols, macros);
  Parser p(symbols);
  ParseError err;
  p.ParseCommandLine(text);
  p.ParseExpression(text, err);
  p.ParseReference(text, err);
  EntryRef ref;
  p.ParseEntryRef(text, ref, err);
  zelvar::mlib::Pattern pat;
  p.ParsePattern(text, pat, err);
  for (CmdId id : {CmdId::Set, CmdId::Do, CmdId::Kill, CmdId::New, CmdId::Write, CmdId::Read, CmdId::Lock,
                   CmdId::Merge, CmdId::Goto, CmdId::Xecute, CmdId::Job}) {
    std::vector<CmdArgPtr> args;
    p.ParseArguments(id, text, args, err);
  }
  return 0;
}
