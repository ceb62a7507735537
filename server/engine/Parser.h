#pragma once
// Parser of M source text to the syntax tree of Ast.h. Never throws for bad text: a line
// that does not parse gets HasError with the first error's column and message, and the rest
// of the routine is still parsed, so that every bad line is reported once.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "server/engine/Ast.h"

namespace zelvar::engine {

class Symbols;

struct ParserOptions {
  // Macro source (MAC, INC): "#" directive lines and $$$name are accepted as opaque syntax.
  bool AllowMacros = false;
};

class Parser {
 public:
  explicit Parser(Symbols& symbols, ParserOptions options = {});

  // One routine line (label, formals, dot levels, commands, comment). lineNo is used in the
  // error record only.
  Line ParseLine(std::string_view text, int lineNo = 1);
  // Line index of a routine's source lines; a block may go on over the lines after it, and
  // spans tells how many it took besides its own (0 for a line without blocks). The line's
  // Text is left empty for the caller, who has the source.
  Line ParseLineAt(const std::vector<std::string>& source, std::size_t index, int& spans);
  // A command line without a label, as XECUTE and the protocol's execute run it: leading
  // spaces and dots are allowed.
  Line ParseCommandLine(std::string_view text);

  // Fragments for indirection, each of which must consume its whole text. On failure they
  // return null / false and fill err.
  ExprPtr ParseExpression(std::string_view text, ParseError& err);
  // A variable reference (local, global, ssvn), the value of name indirection @x.
  ExprPtr ParseReference(std::string_view text, ParseError& err);
  // One argument of the given command, for argument indirection (S @x, D @x, K @x, ...).
  bool ParseArguments(CmdId cmd, std::string_view text, std::vector<CmdArgPtr>& out, ParseError& err);
  // label+offset^routine for $TEXT(@x).
  bool ParseEntryRef(std::string_view text, EntryRef& out, ParseError& err);
  // A pattern for x?@y.
  bool ParsePattern(std::string_view text, mlib::Pattern& out, ParseError& err);

  // Every entry reference created by the last parse (for label resolution of a routine).
  std::vector<EntryRef*>& EntryRefs() { return FEntryRefs; }

  // Command and intrinsic name tables (also used by the highlighter-free parts of the tools).
  static bool LookupCommand(std::string_view name, CmdId& id);
  static bool LookupFunction(std::string_view name, FuncId& id);
  static bool LookupSpecialVar(std::string_view name, SvId& id);

 private:
  struct Fail {
    int Col;
    std::string Message;
    int LineOff = 0;  // source lines after the line being parsed (inside a block)
  };
  // A place in the source, to look ahead over lines and come back.
  struct Mark {
    std::size_t Index;
    std::size_t Pos;
  };
  Mark Here() const { return {FSrcIdx, FPos}; }
  void Back(Mark m);
  int LineOff() const { return static_cast<int>(FSrcIdx - FSrcFirst); }
  bool NextSourceLine();
  // Skips spaces and comments (";", "//", "#;" to the end of the line, "/* */" anywhere);
  // with crossLines also line ends, as inside a block. True when a line end was crossed.
  bool SkipGap(bool crossLines);
  // One command (bad ones in place, see ParseCommands) appended to out.
  void ParseOneCommand(std::vector<Command>& out);
  void ParseBlockBody(BlockClause& clause);
  // After a block IF's, DO's or TRY's body: the clause word that may follow it, over spaces,
  // comments and lines; the place is left after the word when found.
  bool NextClauseWord(const char* const* words, std::string& found);
  void ParseBlockCommand(Command& cmd);
  bool BlockFollows();
  [[noreturn]] void Error(const std::string& message);
  [[noreturn]] void ErrorAt(std::size_t pos, const std::string& message);

  void Reset(std::string_view text);
  char Peek(std::size_t ahead = 0) const {
    return FPos + ahead < FText.size() ? FText[FPos + ahead] : '\0';
  }
  bool AtEnd() const { return FPos >= FText.size(); }
  bool AtArgEnd() const;
  // A comment starts at pos: ";", "//" or "#;".
  bool CommentAt(std::size_t pos) const;
  void Expect(char c);
  // Consumes c when it comes next.
  bool Accept(char c) {
    if (Peek() != c) return false;
    ++FPos;
    return true;
  }
  // When c comes after the current character, moves onto it: the operator is two characters.
  bool StepOnto(char c) {
    if (Peek(1) != c) return false;
    ++FPos;
    return true;
  }
  // Items separated by commas, each parsed by item.
  template <class F>
  void ParseCommaList(F&& item) {
    do item();
    while (Accept(','));
  }
  // One item, or a list of them in parentheses: L +(^A,^B) or L +^A.
  template <class F>
  void ParseOneOrList(F&& item) {
    if (!Accept('(')) return item();
    ParseCommaList(item);
    Expect(')');
  }
  int Col() const { return static_cast<int>(FPos) + 1; }

  // Runs parse over the whole of text (a fragment for indirection); false, with err filled,
  // when it fails or leaves text after what; entry references are not kept.
  template <class F>
  bool ParseWhole(std::string_view text, const char* what, ParseError& err, F&& parse);

  Line ParseLineImpl(std::string_view text, int lineNo);
  void ParseLineBody(Line& line);
  void ParseCommands(Line& line);
  void ParseCommand(Command& cmd);
  // After a command that did not parse: to the space that ends it.
  void SkipBadCommand(std::size_t start);
  void ParseArgs(Command& cmd);
  CmdArgPtr ParseArg(CmdId id, bool first);

  // ! # ?n of WRITE and READ; false when none comes next.
  template <class A>
  bool ParseFormat(A& a);
  // The names of an exclusive KILL or NEW, K (a,b), after the "(".
  void ParseKeptNames(std::vector<int>& syms);
  CmdArgPtr ParseSetArg();
  void ParseSetTarget(SetTarget& t);
  CmdArgPtr ParseKillArg();
  CmdArgPtr ParseNewArg();
  CmdArgPtr ParseDoArg(bool isGoto);
  CmdArgPtr ParseForArg();
  CmdArgPtr ParseWriteArg(bool first);
  CmdArgPtr ParseReadArg();
  CmdArgPtr ParseLockArg();
  CmdArgPtr ParseMergeArg();
  CmdArgPtr ParseJobArg();
  CmdArgPtr ParseGenericArg(bool exprFirst);
  CmdArgPtr ParseRawArg();
  bool TryIndirectArg(CmdArgPtr& out);

  ExprPtr ParseExpr();
  ExprPtr ParseAtom();
  ExprPtr ParseNumber();
  ExprPtr ParseString();
  ExprPtr ParseDollar();
  ExprPtr ParseFunction(std::string name, int col);
  ExprPtr ParseExtrinsic(int col);
  ExprPtr ParseGlvn();  // local, global, ssvn or indirect; with object member chains
  ExprPtr ParseVariable();  // a ParseGlvn that names a variable (not a method call)
  ExprPtr ParseLocal();
  ExprPtr ParseGlobal();
  ExprPtr ParseIndirect();
  ExprPtr ParseClassCall(int col);
  ExprPtr ParseMemberChain(ExprPtr target);
  void ParseSubscripts(std::vector<ExprPtr>& subs);
  void ParseActualArgs(std::vector<ActualArg>& args);
  void ParseEntryRefInto(EntryRef& ref, bool allowOffset);
  void ParsePatternInto(MatchExpr& m);
  std::string ParseName(bool allowDot = false);
  std::string ParseLabelName();
  bool IsRefExpr(const Expr* e) const;
  int Intern(const std::string& name);
  ExprPtr Fold(ExprPtr e);

  Symbols& FSymbols;
  ParserOptions FOptions;
  std::string_view FText;
  std::size_t FPos = 0;
  int FDepth = 0;
  std::vector<EntryRef*> FEntryRefs;
  // Of the line being parsed: commands parsed whole and the entry references they hold.
  std::size_t FGoodCmds = 0;
  std::size_t FGoodRefs = 0;
  std::size_t FPostCondRefs = 0;
  std::optional<Fail> FFirstFail;  // the first bad command of the line being parsed
  // The source when parsing a routine (blocks may reach over lines), and where we are in it.
  const std::vector<std::string>* FSource = nullptr;
  std::size_t FSrcFirst = 0;
  std::size_t FSrcIdx = 0;
  std::string_view FFirstText;  // the text of the line being parsed (its own copy)
  int FBlockDepth = 0;
  int FLevel = 0;   // entry references up to the end of the last postconditional
  bool FErrorInCommands = false;   // the line's error is that of a command, kept in place
};

// True for names that are valid M local variable names (used for formals and NEW).
bool IsNameStart(char c);
bool IsNameChar(char c);

}  // namespace zelvar::engine
