// The parser's commands: a line's commands, blocks, and the arguments of each command.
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

// Parses the line's commands one after another. After each one it records how many commands and
// entry references are whole, so that ParseLineImpl can cut back to them if the line fails. A bad
// command does not stop the loop: ParseOneCommand stores it in place and remembers its failure.
void Parser::ParseCommands(Line& line) {
  // Block bodies give their segment lines this level (see ParseBlockBody), so commands inside
  // braces run at the dot level of the line that opened them.
  FLevel = line.Level;
  for (;;) {
    // Only this line's spaces and comments are skipped. A comment runs to the end of the line, so
    // AtEnd follows it.
    SkipGap(false);
    if (AtEnd()) break;
    ParseOneCommand(line.Cmds);
    FGoodCmds = line.Cmds.size();
    FGoodRefs = FEntryRefs.size();
  }
  // The first failure is thrown only after the whole line is read, with FErrorInCommands set.
  // ParseLineImpl then keeps the commands and reports that first error's column, not a later
  // one's.
  if (FFirstFail) {
    FErrorInCommands = true;
    throw *FFirstFail;
  }
}

// On success, one parsed command is appended to out. On failure, a Bad command with the same start
// is appended instead, and parsing state is rolled back to the values saved below.
void Parser::ParseOneCommand(std::vector<Command>& out) {
  const std::size_t start = FPos;
  // A full mark, not only a position, because a failing block body may have moved the parse onto a
  // later source line.
  const Mark startMark = Here();
  const std::size_t refMark = FEntryRefs.size();
  const int blockDepth = FBlockDepth;
  Command cmd;
  // Nonzero only for a command that sits on a later source line inside a block reaching over
  // lines.
  cmd.LineOff = LineOff();
  // Room for a typical line's commands at once, rather than growing one by one.
  if (out.capacity() == 0) out.reserve(4);
  try {
    // A command starts with a letter; a digit or a sign here makes a bad command.
    if (!IsAlpha(Peek())) Error("command expected");
    ParseCommand(cmd);
    if (!AtEnd() && Peek() != ' ' && Peek() != '\t' && !(FBlockDepth > 0 && Peek() == '}') &&
        !(Peek() == '/' && Peek(1) == '*'))
      Error("space expected after command argument");
    out.push_back(std::move(cmd));
  } catch (const Fail& f) {
    // The bad command stays in its place (with its postconditional, when that parsed) and
    // raises <SYNTAX> when it runs; parsing goes on after it, as GT.M compiles such lines.
    // A block that is not closed cannot be passed over: that fails the whole line.
    if (f.Message.rfind("block not closed", 0) == 0) throw;
    // Only the first failure's message is kept; later bad commands still get their Bad entries.
    if (!FFirstFail) FFirstFail = f;
    // The throw leaves the expression and block depths wherever the error happened. The block
    // depth goes back to its value at the command's start.
    FDepth = 0;
    FBlockDepth = blockDepth;
    Command bad;
    bad.Id = CmdId::Bad;
    bad.Name = cmd.Name;
    bad.Col = static_cast<int>(start) + 1;
    bad.LineOff = cmd.LineOff;
    // A postconditional that parsed whole is kept. Its entry references end at FPostCondRefs,
    // which ParseCommand sets right after the postconditional; those of the failed argument are
    // dropped.
    if (cmd.PostCond) {
      bad.PostCond = std::move(cmd.PostCond);
      FEntryRefs.resize(FPostCondRefs);
    } else {
      FEntryRefs.resize(refMark);
    }
    // SkipBadCommand scans from the start on the command's own line, even when the error was met
    // lines later.
    Back(startMark);
    SkipBadCommand(start);
    // The end column is one-based, just past the skipped text.
    bad.EndCol = Col();
    out.push_back(std::move(bad));
  }
}

// Skips the command in two parts, each ending at a space outside strings and parentheses. For
// "S:X=1 Y=(1 2) W", part 0 stops after "S:X=1" and part 1 runs over "Y=(1 2)", since its space is
// inside parentheses; FPos is left on "W".
void Parser::SkipBadCommand(std::size_t start) {
  // The command word with its postconditional, then its argument: each ends at a space
  // outside strings and parentheses.
  FPos = start;
  for (int part = 0; part < 2 && !AtEnd(); ++part) {
    int depth = 0;
    bool inStr = false;
    for (; !AtEnd(); ++FPos) {
      char ch = Peek();
      // A doubled quote inside a string toggles twice, so the scan stays inside the string.
      if (ch == '"') inStr = !inStr;
      if (inStr) continue;
      if (ch == '(') ++depth;
      else if (ch == ')' && depth > 0) --depth;
      else if ((ch == ' ' || ch == '\t') && depth == 0) break;
      else if (ch == '}' && depth == 0 && FBlockDepth > 0) return;
    }
    if (AtEnd()) return;
    ++FPos;  // the space after the word or the argument
    // A second space or a comment right after the word means an argumentless command. FPos stays
    // on that character for the command loop.
    if (part == 0 && (Peek() == ' ' || Peek() == '\t' || CommentAt(FPos))) return;  // no argument
  }
}

namespace {
// Commands that may open a block right after their word (DO {, FOR {, TRY {).
bool OpensBlockArgless(CmdId id) {
  // ELSE is included so that "ELSE {" reaches ParseBlockCommand. There it fails, because a block
  // IF takes its own ELSE clause.
  return id == CmdId::Do || id == CmdId::For || id == CmdId::Try || id == CmdId::Else;
}
}  // namespace

// Reads the command word and an optional ":" postconditional. It then decides among the
// argumentless form, a block, or arguments, and sets EndCol to where the command word and its
// arguments end.
void Parser::ParseCommand(Command& cmd) {
  cmd.Col = Col();
  std::size_t start = FPos;
  while (IsAlpha(Peek())) ++FPos;
  // The word is upper-cased so that lower-case words match the command table.
  std::string word = Upper(FText.substr(start, FPos - start));
  cmd.Name = word;
  if (!LookupCommand(word, cmd.Id)) {
    // An unknown word starting with Z is kept as ZUnknown; any other unknown word fails. word is
    // never empty here, because ParseOneCommand checked for a letter first.
    if (word[0] != 'Z') ErrorAt(start, "unknown command " + word);
    cmd.Id = CmdId::ZUnknown;
  }
  // ELSEIF and CATCH are valid only as clause words read by ParseBlockCommand. Met as commands of
  // their own, they fail.
  if (cmd.Id == CmdId::ElseIf) ErrorAt(start, "ELSEIF without a block IF before it");
  if (cmd.Id == CmdId::Catch) ErrorAt(start, "CATCH without a TRY block before it");
  if (Peek() == ':') {
    ++FPos;
    cmd.PostCond = ParseExpr();
    // Recorded here so that ParseOneCommand can keep this postconditional's references if the rest
    // of the command fails.
    FPostCondRefs = FEntryRefs.size();
  }
  // The command ends the line, so it takes no argument. DO and TRY may still open a block on a
  // later line, because BlockFollows crosses lines.
  if (AtEnd()) {
    cmd.EndCol = Col();
    if ((cmd.Id == CmdId::Try || cmd.Id == CmdId::Do) && BlockFollows()) ParseBlockCommand(cmd);
    else if (cmd.Id == CmdId::Try) Error("'{' expected after TRY");
    if (cmd.Id == CmdId::While) Error("WHILE needs a condition");
    return;
  }
  char c = Peek();
  // A "{" right after the word, as in "DO{".
  if (c == '{' && OpensBlockArgless(cmd.Id)) {
    ParseBlockCommand(cmd);
    return;
  }
  // A "}" right after the word inside a block: an argumentless command. The brace is left for
  // ParseBlockBody.
  if (c == '}' && FBlockDepth > 0) {
    cmd.EndCol = Col();
    if (cmd.Id == CmdId::Try || cmd.Id == CmdId::While) Error("'{' expected");
    return;
  }
  // For example, "SET(" fails here.
  if (c != ' ' && c != '\t') Error("space expected after command " + word);
  char n = Peek(1);
  if (FPos + 1 >= FText.size() || n == ' ' || n == '\t' || CommentAt(FPos + 1) ||
      (n == '/' && Peek(2) == '*') || (n == '}' && FBlockDepth > 0) || n == '{') {
    // Argumentless. Two spaces end it; one space before a comment does too, and that space
    // stays for the command loop, which then sees the comment.
    if (!CommentAt(FPos + 1) && n != '/' && n != '}') ++FPos;
    cmd.EndCol = Col();
    if (OpensBlockArgless(cmd.Id) && BlockFollows()) {
      ParseBlockCommand(cmd);
      return;
    }
    // For example, "S {": SET has no block form.
    if (n == '{') Error(word + " opens no block");
    if (cmd.Id == CmdId::Hang) Error("HANG needs an argument");
    if (cmd.Id == CmdId::Try) Error("'{' expected after TRY");
    if (cmd.Id == CmdId::While) Error("WHILE needs a condition");
    return;
  }
  ++FPos;
  // Only the single letter H changes meaning with an argument. "HALT 5" stays HALT and fails on
  // the next line.
  if (cmd.Id == CmdId::Halt && word == "H") cmd.Id = CmdId::Hang;  // H with an argument
  if (cmd.Id == CmdId::Halt) Error("HALT takes no argument");
  if (cmd.Id == CmdId::Else) Error("ELSE takes no argument");
  if (cmd.Id == CmdId::Continue) Error("CONTINUE takes no argument");
  if (cmd.Id == CmdId::Try) Error("'{' expected after TRY");
  ParseArgs(cmd);
  cmd.EndCol = Col();
  // IF, FOR and WHILE with arguments may be followed by a block, on this line or on lines after
  // it. WHILE has no line form, so it must have one.
  if ((cmd.Id == CmdId::If || cmd.Id == CmdId::For || cmd.Id == CmdId::While) && BlockFollows()) {
    ParseBlockCommand(cmd);
    return;
  }
  if (cmd.Id == CmdId::While) Error("'{' expected after the condition of WHILE");
}

// Looks past spaces, comments and lines without labels for "{". On true, FPos is left on the
// brace, perhaps on a later line, as ParseBlockBody expects. On false, the position is restored.
bool Parser::BlockFollows() {
  Mark m = Here();
  SkipGap(true);
  if (Peek() == '{') return true;
  Back(m);
  return false;
}

// All the letters after the gap are read and upper-cased, then compared whole against the
// null-terminated list, so "ELSEX" does not match ELSE. On no match the position returns to the
// mark.
bool Parser::NextClauseWord(const char* const* words, std::string& found) {
  Mark m = Here();
  SkipGap(true);
  std::size_t start = FPos;
  while (IsAlpha(Peek())) ++FPos;
  std::string word = Upper(FText.substr(start, FPos - start));
  for (const char* const* w = words; *w; ++w) {
    if (word == *w) {
      found = word;
      return true;
    }
  }
  Back(m);
  return false;
}

// Turns a command standing at "{" into its block form: the first clause, then the ELSEIF/ELSE,
// WHILE or CATCH clauses that may follow.
void Parser::ParseBlockCommand(Command& cmd) {
  // At the "{" of the first body.
  auto conditions = [&](std::vector<ExprPtr>& conds) {
    // ParseArg builds ExprArgs for IF and WHILE, so each argument's Value is moved into the first
    // clause's conditions.
    for (auto& a : cmd.Args) {
      if (a->Indirect) ErrorAt(static_cast<std::size_t>(a->Col - 1), "argument indirection before a block");
      conds.push_back(std::move(static_cast<ExprArg&>(*a).Value));
    }
    cmd.Args.clear();
  };
  // Reads the comma-separated conditions of ELSEIF and of DO's trailing WHILE.
  auto conditionList = [&](std::vector<ExprPtr>& conds) {
    while (Peek() == ' ' || Peek() == '\t') ++FPos;
    for (;;) {
      conds.push_back(ParseExpr());
      if (Peek() != ',') break;
      ++FPos;
    }
  };
  // The brace may stand on a later line.
  auto expectBrace = [&](const char* after) {
    SkipGap(true);
    if (Peek() != '{') Error(std::string("'{' expected after ") + after);
  };
  BlockClause first;
  switch (cmd.Id) {
    case CmdId::If: cmd.Id = CmdId::BlockIf; conditions(first.Conds); break;
    case CmdId::While: conditions(first.Conds); break;
    case CmdId::For: cmd.Id = CmdId::BlockFor; break;
    case CmdId::Do: cmd.Id = CmdId::BlockDo; break;
    case CmdId::Try: break;
    // Reached by "ELSE {" that does not follow a block IF.
    default: Error("ELSE { without a block IF before it");
  }
  first.Kind = cmd.Id;
  ParseBlockBody(first);
  cmd.Clauses.push_back(std::move(first));
  std::string word;
  // Any number of ELSEIF clauses may follow. At most one ELSE may follow, and it ends the chain.
  if (cmd.Id == CmdId::BlockIf) {
    static const char* const kWords[] = {"ELSEIF", "ELSE", nullptr};
    for (;;) {
      Mark beforeWord = Here();
      if (!NextClauseWord(kWords, word)) break;
      BlockClause clause;
      if (word == "ELSEIF") {
        clause.Kind = CmdId::ElseIf;
        if (Peek() != ' ' && Peek() != '\t') Error("space expected after ELSEIF");
        conditionList(clause.Conds);
        expectBrace("the condition of ELSEIF");
      } else {
        Mark afterWord = Here();
        SkipGap(true);
        // ELSE without a brace: the parse goes back before the word, so ELSE is parsed later as a
        // separate command.
        if (Peek() != '{') {
          // A line-oriented ELSE after the block: a command of its own.
          (void)afterWord;
          Back(beforeWord);
          break;
        }
        clause.Kind = CmdId::Else;
      }
      ParseBlockBody(clause);
      bool last = clause.Kind == CmdId::Else;
      cmd.Clauses.push_back(std::move(clause));
      if (last) break;
    }
  } else if (cmd.Id == CmdId::BlockDo) {
    // "DO { } WHILE c": the conditions go onto the first clause.
    static const char* const kWords[] = {"WHILE", nullptr};
    if (NextClauseWord(kWords, word)) {
      if (Peek() != ' ' && Peek() != '\t') Error("space expected after WHILE");
      conditionList(cmd.Clauses[0].Conds);
    }
  } else if (cmd.Id == CmdId::Try) {
    static const char* const kWords[] = {"CATCH", nullptr};
    if (!NextClauseWord(kWords, word)) Error("CATCH expected after the TRY block");
    BlockClause clause;
    clause.Kind = CmdId::Catch;
    // Only spaces and comments on this line are skipped: a catch variable must be on the CATCH
    // line. The brace may come later, because expectBrace crosses lines.
    SkipGap(false);
    if (Peek() != '{') {
      if (!IsNameStart(Peek())) Error("'{' or a variable expected after CATCH");
      clause.CatchVar = ParseGlvn();
      // ParseGlvn also takes globals and other references; only a plain local is kept.
      if (clause.CatchVar->Kind != ExprKind::Local) Error("a local variable expected after CATCH");
    }
    expectBrace("CATCH");
    ParseBlockBody(clause);
    cmd.Clauses.push_back(std::move(clause));
  }
  // The end column is taken after the last "}", which may be on a later line.
  cmd.EndCol = Col();
}

// Expects FPos on "{". Commands are grouped into segment Lines, and a new segment starts whenever
// SkipGap crosses a line end. So "{ S X=1 W X" with "Q }" on the next line gives two segments,
// [S,W] and [Q].
void Parser::ParseBlockBody(BlockClause& clause) {
  const std::size_t openPos = FPos;
  const int openOff = LineOff();
  // Deeper text is refused, not recursed, as for expressions.
  if (FBlockDepth >= kMaxDepth) Error("blocks nested too deeply");
  ++FPos;
  ++FBlockDepth;
  std::shared_ptr<Line> segment;
  for (;;) {
    if (SkipGap(true)) segment.reset();
    // Running out of source throws with the "{"'s column and line offset. ParseOneCommand rethrows
    // this message, so the whole line fails.
    if (AtEnd()) {
      --FBlockDepth;
      throw Fail{static_cast<int>(openPos) + 1, "block not closed: '}' expected for this '{'", openOff};
    }
    // Nested bodies consume their own braces, so this "}" closes this body.
    if (Accept('}')) break;
    if (!segment) {
      segment = std::make_shared<Line>();
      segment->Level = FLevel;
      clause.Body.push_back(segment);
    }
    ParseOneCommand(segment->Cmds);
  }
  --FBlockDepth;
}

// Reads comma-separated arguments. For WRITE and READ, an argument after "!" or "#" also needs no
// comma: "W !!?5,x" gives "!", "!", "?5", then x. "?5" is a tab, so it does not chain.
void Parser::ParseArgs(Command& cmd) {
  cmd.Argless = false;
  cmd.Args.reserve(4);
  bool first = true;
  for (;;) {
    cmd.Args.push_back(ParseArg(cmd.Id, first));
    first = false;
    if (Accept(',')) continue;
    // Format controls of WRITE and READ follow each other without commas: W !!?5,x
    if ((cmd.Id == CmdId::Write || cmd.Id == CmdId::Read) && (Peek() == '!' || Peek() == '#' || Peek() == '?')) {
      const CmdArg* last = cmd.Args.back().get();
      bool isFormat = false;
      if (auto* w = dynamic_cast<const WriteArg*>(last)) isFormat = w->K == WriteArg::NewLine || w->K == WriteArg::FormFeed;
      if (auto* r = dynamic_cast<const ReadArg*>(last)) isFormat = r->K == ReadArg::NewLine || r->K == ReadArg::FormFeed;
      if (isFormat) continue;
    }
    break;
  }
}

// Dispatches on the command. Every argument, indirect ones included, gets the column where it
// starts.
CmdArgPtr Parser::ParseArg(CmdId id, bool first) {
  int col = Col();
  CmdArgPtr arg;
  switch (id) {
    case CmdId::Set: arg = ParseSetArg(); break;
    case CmdId::Kill: case CmdId::ZKill: arg = ParseKillArg(); break;
    case CmdId::New: arg = ParseNewArg(); break;
    case CmdId::Do: arg = ParseDoArg(false); break;
    case CmdId::Goto: case CmdId::ZGoto: arg = ParseDoArg(true); break;
    case CmdId::For:
      // ParseForArg takes the commas after "=" as range separators.
      if (!first) Error("FOR takes one argument");
      arg = ParseForArg();
      break;
    case CmdId::Write: arg = ParseWriteArg(first); break;
    case CmdId::Read: arg = ParseReadArg(); break;
    case CmdId::Lock: arg = ParseLockArg(); break;
    case CmdId::Merge: arg = ParseMergeArg(); break;
    case CmdId::Job: arg = ParseJobArg(); break;
    case CmdId::Quit: case CmdId::Return: {
      if (!first) Error("QUIT takes one argument");
      auto q = std::make_unique<QuitArg>();
      q->Value = ParseExpr();
      arg = std::move(q);
      break;
    }
    case CmdId::If: case CmdId::Hang: case CmdId::ZNspace: case CmdId::ZTrap: case CmdId::While:
    case CmdId::Throw:
    case CmdId::TCommit: case CmdId::TRollback: case CmdId::ZQuit: case CmdId::ZHalt: {
      auto a = std::make_unique<ExprArg>();
      a->Value = ParseExpr();
      arg = std::move(a);
      break;
    }
    // The postconditional after ":" is read only when the argument is not whole-argument
    // indirection.
    case CmdId::Xecute: {
      auto a = std::make_unique<ExprArg>();
      if (!TryIndirectArg(arg)) {
        a->Value = ParseExpr();
        if (Accept(':')) a->PostCond = ParseExpr();
        arg = std::move(a);
      }
      break;
    }
    case CmdId::ZWrite: {
      auto a = std::make_unique<GenericArg>();
      a->Value = ParseGlvn();
      arg = std::move(a);
      break;
    }
    case CmdId::Open: case CmdId::Use: case CmdId::Close: case CmdId::ZLoad:
    case CmdId::ZSave: case CmdId::ZPrint: case CmdId::ZInsert: case CmdId::ZRemove:
      arg = ParseGenericArg(true);
      break;
    // Unlisted commands get raw text (see ParseRawArg).
    default:  // BREAK, VIEW, TSTART, ZBREAK and Z commands of other systems
      arg = ParseRawArg();
      break;
  }
  arg->Col = col;
  return arg;
}

// Succeeds only when the atom after "@" ends the argument. Otherwise FPos and the entry references
// go back, so the caller parses the "@" again. "S @X" is whole-argument indirection; "S @X=1"
// rewinds and ParseSetTarget reads @X as a name.
bool Parser::TryIndirectArg(CmdArgPtr& out) {
  // @expr standing for a whole argument: "@" atom followed by the end of the argument.
  if (Peek() != '@') return false;
  std::size_t save = FPos;
  std::size_t refMark = FEntryRefs.size();
  ++FPos;
  ExprPtr target = ParseAtom();
  // Followed by ":" (a timeout, a postconditional, device parameters) the "@" is name or
  // value indirection inside the argument: L @X:2, R @X:5, X @X:C, O @D::1.
  if (AtArgEnd()) {
    auto a = std::make_unique<CmdArg>();
    a->Indirect = std::move(target);
    out = std::move(a);
    return true;
  }
  FPos = save;
  FEntryRefs.resize(refMark);
  return false;
}

// "S (A,B)=1" gives two targets sharing one value.
CmdArgPtr Parser::ParseSetArg() {
  CmdArgPtr ind;
  if (TryIndirectArg(ind)) return ind;
  auto a = std::make_unique<SetArg>();
  ParseOneOrList([&] {
    SetTarget t;
    ParseSetTarget(t);
    a->Targets.push_back(std::move(t));
  });
  Expect('=');
  a->Value = ParseExpr();
  return a;
}

// A target is one of three things: $PIECE, $EXTRACT or $LIST with a variable, a special variable
// from the list below, or any variable reference.
void Parser::ParseSetTarget(SetTarget& t) {
  if (Peek() == '$') {
    std::size_t start = FPos;
    ++FPos;
    if (Peek() == '$') ErrorAt(start, "an extrinsic cannot be set");
    std::string name = Upper(ParseName());
    if (Peek() == '(') {
      FuncId fid;
      if (!LookupFunction(name, fid)) ErrorAt(start, "unknown function $" + name);
      ++FPos;
      if (fid == FuncId::Piece) t.K = SetTarget::Piece;
      else if (fid == FuncId::Extract) t.K = SetTarget::Extract;
      else if (fid == FuncId::List) t.K = SetTarget::List;
      else ErrorAt(start, "$" + name + " cannot be set");
      t.Ref = ParseGlvn();
      // $PIECE needs its delimiter; the other two take optional positions. "S $P(X,",",2)=Y" gives
      // Ref X, A2 "," and A3 2.
      if (t.K == SetTarget::Piece) {
        Expect(',');
        t.A2 = ParseExpr();
        if (Accept(',')) t.A3 = ParseExpr();
        if (Accept(',')) t.A4 = ParseExpr();
      } else {
        if (Accept(',')) t.A2 = ParseExpr();
        if (Accept(',')) t.A3 = ParseExpr();
      }
      Expect(')');
      return;
    }
    SvId sv;
    if (!LookupSpecialVar(name, sv)) {
      // Unknown Z special variables become ZUnknown, which the list below allows to be set.
      if (name[0] != 'Z') ErrorAt(start, "unknown special variable $" + name);
      sv = SvId::ZUnknown;
    }
    switch (sv) {
      case SvId::X: case SvId::Y: case SvId::ECode: case SvId::ETrap: case SvId::ZTrap:
      case SvId::ZError: case SvId::Key: case SvId::Test: case SvId::ZNspace:
      case SvId::Namespace: case SvId::Device: case SvId::ZUnknown: case SvId::Horolog:
      case SvId::ZTimezone: case SvId::ZMode: case SvId::ZReference: case SvId::Roles:
        break;
      default:
        ErrorAt(start, "$" + name + " cannot be set");
    }
    t.K = SetTarget::SVar;
    t.Sv = sv;
    auto e = std::make_unique<SVarExpr>(static_cast<int>(start) + 1);
    e->Id = sv;
    e->Name = name;
    t.Ref = std::move(e);
    return;
  }
  t.Ref = ParseGlvn();
  // A property reference becomes a Prop target.
  if (t.Ref->Kind == ExprKind::Prop) t.K = SetTarget::Prop;
  else if (t.Ref->Kind == ExprKind::MethodCall) Error("a method call cannot be set");
}

// Expects FPos after "(". It reads interned local names up to ")".
void Parser::ParseKeptNames(std::vector<int>& syms) {
  ParseCommaList([&] {
    if (!IsNameStart(Peek())) Error("local name expected");
    syms.push_back(Intern(ParseName()));
  });
  Expect(')');
}

CmdArgPtr Parser::ParseKillArg() {
  CmdArgPtr ind;
  if (TryIndirectArg(ind)) return ind;
  auto a = std::make_unique<KillArg>();
  // "K (A,B)" kills every local except A and B; NEW's form is handled the same way.
  if (Accept('(')) {
    a->Exclusive = true;
    ParseKeptNames(a->KeepSyms);
    return a;
  }
  a->Ref = ParseVariable();
  return a;
}

CmdArgPtr Parser::ParseNewArg() {
  CmdArgPtr ind;
  if (TryIndirectArg(ind)) return ind;
  auto a = std::make_unique<NewArg>();
  if (Accept('(')) {
    a->Exclusive = true;
    ParseKeptNames(a->KeepSyms);
    return a;
  }
  // Only the special variables listed below can be newed. Their name is kept with its "$".
  if (Peek() == '$') {
    std::size_t start = FPos;
    ++FPos;
    std::string name = Upper(ParseName());
    SvId sv;
    if (!LookupSpecialVar(name, sv)) ErrorAt(start, "unknown special variable $" + name);
    switch (sv) {
      case SvId::ETrap: case SvId::EStack: case SvId::ZTrap: case SvId::Test:
      case SvId::Roles: case SvId::Namespace: case SvId::ZNspace:
        break;
      default:
        ErrorAt(start, "$" + name + " cannot be newed");
    }
    a->IsSvar = true;
    a->Sv = sv;
    a->Name = "$" + name;
    return a;
  }
  if (!IsNameStart(Peek())) Error("local name expected");
  a->Name = ParseName();
  a->Sym = Intern(a->Name);
  if (Peek() == '(') Error("NEW of a subscripted name");
  return a;
}

// Handles several forms: "@" indirection, "##" class calls, $SYSTEM. calls, object method calls,
// and entry references with actual arguments; a postconditional may follow.
CmdArgPtr Parser::ParseDoArg(bool isGoto) {
  auto a = std::make_unique<DoArg>();
  int col = Col();
  if (Peek() == '@') {
    // Whole-argument indirection, or indirection of the label only (D @L^R, D @L(1)).
    std::size_t save = FPos;
    std::size_t refMark = FEntryRefs.size();
    ++FPos;
    ExprPtr target = ParseAtom();
    // "D @X@(1,2)": the arguments are parsed as subscripts of the indirection.
    if (Peek() == '@' && Peek(1) == '(') {
      // D @x@(args): the label's name with the actual list given as subscripts.
      auto ind = std::make_unique<IndirectExpr>(col);
      ind->Target = std::move(target);
      ind->HasSubs = true;
      ++FPos;
      ParseSubscripts(ind->Subs);
      target = std::move(ind);
    }
    // Otherwise, as in "D @L^R", the parse rewinds and ParseEntryRefInto reads the label
    // indirection.
    if (AtArgEnd() || Peek() == ':') {
      a->Indirect = std::move(target);
      if (Accept(':')) a->PostCond = ParseExpr();
      return a;
    }
    FPos = save;
    FEntryRefs.resize(refMark);
  }
  if (Peek() == '#' && Peek(1) == '#') {
    if (isGoto) Error("GOTO of a method");
    a->Call = ParseClassCall(col);
    a->Call = ParseMemberChain(std::move(a->Call));
  } else if (Peek() == '$' && FText.size() - FPos > 8 && Upper(FText.substr(FPos, 8)) == "$SYSTEM.") {
    if (isGoto) Error("GOTO of a method");
    a->Call = ParseDollar();
  } else if (Peek() == '.' && Peek(1) == '.') {
    Error("relative method calls are not supported");
  } else {
    // A label followed by "." and a name is an object method call: d rou.WriteLine(x)
    std::size_t save = FPos;
    if (IsNameStart(Peek())) {
      // The scan looks ahead without moving FPos. For "D x(1).Go()", p stops at "(", q reaches the
      // matching ")", and since "." and a name start follow, p moves to the ".".
      std::size_t p = FPos + 1;
      while (p < FText.size() && IsNameChar(FText[p])) ++p;
      if (p < FText.size() && FText[p] == '(') {
        // x(1).Method(): a subscripted local as the target
        int depth = 0;
        std::size_t q = p;
        bool inStr = false;
        for (; q < FText.size(); ++q) {
          char ch = FText[q];
          if (ch == '"') inStr = !inStr;
          if (inStr) continue;
          if (ch == '(') ++depth;
          if (ch == ')' && --depth == 0) break;
        }
        if (q + 1 < FText.size() && FText[q + 1] == '.' && q + 2 < FText.size() &&
            IsNameStart(FText[q + 2]))
          p = q + 1;
      }
      if (p < FText.size() && FText[p] == '.' && p + 1 < FText.size() && IsNameStart(FText[p + 1])) {
        if (isGoto) Error("GOTO of a method");
        a->Call = ParseGlvn();
        if (a->Call->Kind != ExprKind::MethodCall) ErrorAt(save, "method call expected");
      }
    }
    // Without a method call this is an entry reference. GOTO takes no actual arguments, and an
    // offset cannot take them either.
    if (!a->Call) {
      ParseEntryRefInto(a->Ref, true);
      if (Peek() == '(') {
        if (isGoto) Error("GOTO takes no parameters");
        if (a->Ref.Offset) Error("parameters with an offset");
        ++FPos;
        a->HasArgs = true;
        ParseActualArgs(a->Args);
      }
    }
  }
  if (Accept(':')) a->PostCond = ParseExpr();
  return a;
}

// Reads var=start[:incr[:limit]] with comma-separated ranges. "F I=1:1:10,20" gives two ranges;
// the second has only a start.
CmdArgPtr Parser::ParseForArg() {
  auto a = std::make_unique<ForArg>();
  if (Peek() == '@') {
    a->Var = ParseIndirect();
  } else {
    if (!IsNameStart(Peek())) Error("local variable expected after FOR");
    a->Var = ParseLocal();
  }
  Expect('=');
  for (;;) {
    ForRange r;
    r.Start = ParseExpr();
    if (Peek() == ':') {
      ++FPos;
      r.Incr = ParseExpr();
      if (Accept(':')) r.Limit = ParseExpr();
    }
    a->Ranges.push_back(std::move(r));
    if (!Accept(',')) break;
  }
  return a;
}

// "!" is a new line and "?expr" is a tab. "#" is a form feed unless "##" follows, which begins a
// class call.
template <class A>
bool Parser::ParseFormat(A& a) {
  const char c = Peek();
  if (c == '!' || (c == '#' && Peek(1) != '#')) {
    ++FPos;
    a.K = c == '!' ? A::NewLine : A::FormFeed;
    return true;
  }
  if (!Accept('?')) return false;
  a.K = A::Tab;
  a.E = ParseExpr();
  return true;
}

CmdArgPtr Parser::ParseWriteArg(bool) {
  // Format characters are separate arguments with no comma between them: W !!?5,"x"
  auto a = std::make_unique<WriteArg>();
  if (ParseFormat(*a)) return a;
  const char c = Peek();
  if (c == '*') {
    ++FPos;
    a->K = WriteArg::Char;
    a->E = ParseExpr();
    return a;
  }
  // The control name is upper-cased. Its arguments are optional and may be empty parentheses.
  if (c == '/') {
    // /NAME or /NAME(args): a device control; whether the device knows it shows at run time.
    ++FPos;
    if (!IsAlpha(Peek())) Error("device control name expected after /");
    a->K = WriteArg::Control;
    std::size_t start = FPos;
    while (IsNameChar(Peek())) ++FPos;
    a->ControlName = Upper(FText.substr(start, FPos - start));
    if (Peek() == '(') {
      ++FPos;
      if (Peek() != ')') {
        for (;;) {
          a->ControlArgs.push_back(ParseExpr());
          if (Peek() != ',') break;
          ++FPos;
        }
      }
      Expect(')');
    }
    return a;
  }
  // Indirection is tried only after the format, "*" and "/" forms have not matched.
  CmdArgPtr ind;
  if (TryIndirectArg(ind)) return ind;
  a->E = ParseExpr();
  return a;
}

// The forms are: a prompt string literal, format controls, indirection, "*var" for one character,
// and "var#len"; each variable form may take ":timeout".
CmdArgPtr Parser::ParseReadArg() {
  auto a = std::make_unique<ReadArg>();
  if (ParseFormat(*a)) return a;
  const char c = Peek();
  if (c == '"') {
    a->K = ReadArg::Prompt;
    a->E = ParseString();
    return a;
  }
  CmdArgPtr ind;
  if (TryIndirectArg(ind)) return ind;
  if (c == '*') {
    ++FPos;
    a->K = ReadArg::CharVar;
  }
  a->E = ParseVariable();
  // The "#" length is read only for a plain variable, not after "*".
  if (a->K == ReadArg::Var && Peek() == '#') {
    ++FPos;
    a->MaxLen = ParseExpr();
  }
  if (Accept(':')) a->Timeout = ParseExpr();
  return a;
}

CmdArgPtr Parser::ParseLockArg() {
  auto a = std::make_unique<LockArg>();
  if (Peek() == '+' || Peek() == '-') a->Mode = FText[FPos++];
  if (Peek() == '@') {
    std::size_t save = FPos;
    CmdArgPtr ind;
    // With a "+" or "-" mode, "@" is read by ParseVariable as name indirection.
    if (a->Mode == 0 && TryIndirectArg(ind)) return ind;
    FPos = save;
  }
  ParseOneOrList([&] {
    a->Refs.push_back(ParseVariable());
  });
  if (Accept(':')) a->Timeout = ParseExpr();
  return a;
}

// Exactly one target, then "=" and the source.
CmdArgPtr Parser::ParseMergeArg() {
  CmdArgPtr ind;
  if (TryIndirectArg(ind)) return ind;
  auto a = std::make_unique<MergeArg>();
  a->Targets.push_back(ParseVariable());
  Expect('=');
  a->Source = ParseVariable();
  return a;
}

// The entry reference takes no offset. A ":" may bring one parameter expression or a parenthesized
// colon list, where empty slots are null; a second ":" brings the timeout. "J ^R::5" has no
// parameters and a timeout of 5.
CmdArgPtr Parser::ParseJobArg() {
  CmdArgPtr ind;
  if (TryIndirectArg(ind)) return ind;
  auto a = std::make_unique<JobArg>();
  ParseEntryRefInto(a->Ref, false);
  if (Peek() == '(') {
    ++FPos;
    a->HasArgs = true;
    ParseActualArgs(a->Args);
  }
  if (Peek() == ':') {
    ++FPos;
    if (Peek() != ':') {
      if (Peek() == '(') {
        ++FPos;
        for (;;) {
          if (Peek() == ':' || Peek() == ')') a->Params.push_back(nullptr);
          else a->Params.push_back(ParseExpr());
          if (!Accept(':')) break;
        }
        Expect(')');
      } else {
        a->Params.push_back(ParseExpr());
      }
    }
    if (Accept(':')) a->Timeout = ParseExpr();
  }
  return a;
}

// Reads an optional leading expression, then colon-separated parameters. Raw keeps the whole
// argument's text.
CmdArgPtr Parser::ParseGenericArg(bool exprFirst) {
  CmdArgPtr ind;
  if (TryIndirectArg(ind)) return ind;
  auto a = std::make_unique<GenericArg>();
  std::size_t start = FPos;
  if (exprFirst) a->Value = ParseExpr();
  while (Peek() == ':') {
    ++FPos;
    if (Peek() == '(') {
      // Device parameters (mode:...): the first, an expression, is kept (OPEN's mode letters,
      // CLOSE's "D"); keyword forms such as (/PARAM=1) are skipped balanced.
      std::size_t save = FPos;
      std::size_t refMark = FEntryRefs.size();
      try {
        ++FPos;
        // Only the first parameter is kept; the rest are parsed for syntax and dropped.
        ExprPtr first = Peek() == ':' ? nullptr : ParseExpr();
        while (Peek() == ':') {
          ++FPos;
          if (Peek() != ':' && Peek() != ')') ParseExpr();
        }
        Expect(')');
        a->Params.push_back(std::move(first));
        continue;
      } catch (const Fail&) {
        // A thrown Fail leaves FDepth where the expression broke, so it is reset before the
        // balanced skip.
        FPos = save;
        FDepth = 0;
        FEntryRefs.resize(refMark);
      }
      int depth = 0;
      bool inStr = false;
      for (; !AtEnd(); ++FPos) {
        char ch = Peek();
        if (ch == '"') inStr = !inStr;
        if (inStr) continue;
        if (ch == '(') ++depth;
        else if (ch == ')' && --depth == 0) {
          ++FPos;
          break;
        }
      }
      if (depth != 0 || inStr) Error("unbalanced device parameters");
      a->Params.push_back(nullptr);
    } else if (Peek() == ':' || AtArgEnd()) {
      a->Params.push_back(nullptr);
    } else if (Peek() == '/') {
      while (!AtArgEnd() && Peek() != ':') ++FPos;
      a->Params.push_back(nullptr);
    } else {
      a->Params.push_back(ParseExpr());
    }
  }
  a->Raw = std::string(FText.substr(start, FPos - start));
  return a;
}

// A top-level comma also ends the argument, so ParseArgs reads the next one. An unmatched ")"
// fails at once.
CmdArgPtr Parser::ParseRawArg() {
  // Arguments of commands we accept as syntax only: skip to the end of the argument,
  // keeping strings and parentheses balanced.
  auto a = std::make_unique<GenericArg>();
  std::size_t start = FPos;
  int depth = 0;
  bool inStr = false;
  for (; !AtEnd(); ++FPos) {
    char ch = Peek();
    if (ch == '"') {
      inStr = !inStr;
      continue;
    }
    if (inStr) continue;
    if (ch == '(') ++depth;
    else if (ch == ')') {
      if (--depth < 0) Error("unbalanced parenthesis");
    } else if ((ch == ' ' || ch == '\t' || ch == ',') && depth == 0) {
      break;
    }
  }
  if (inStr) Error("unterminated string");
  if (depth != 0) Error("unbalanced parenthesis");
  a->Raw = std::string(FText.substr(start, FPos - start));
  return a;
}

}  // namespace zelvar::engine
