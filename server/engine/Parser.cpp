#include "engine/Parser.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <optional>

#include "engine/Operators.h"
#include "engine/Symbols.h"
#include "engine/mlib/MNumber.h"

namespace zelvar::engine {

namespace {

constexpr int kMaxDepth = 160;  // nesting of expressions; deeper text is refused, not recursed

std::string Upper(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return r;
}

bool IsAlpha(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

struct NameEntry {
  const char* Full;
  const char* Abbrev;  // may be null
  int Id;
};

const NameEntry kCommands[] = {
    {"BREAK", "B", (int)CmdId::Break},       {"CLOSE", "C", (int)CmdId::Close},
    {"DO", "D", (int)CmdId::Do},             {"ELSE", "E", (int)CmdId::Else},
    {"FOR", "F", (int)CmdId::For},           {"GOTO", "G", (int)CmdId::Goto},
    {"HALT", "H", (int)CmdId::Halt},         {"HANG", nullptr, (int)CmdId::Hang},
    {"IF", "I", (int)CmdId::If},             {"JOB", "J", (int)CmdId::Job},
    {"KILL", "K", (int)CmdId::Kill},         {"LOCK", "L", (int)CmdId::Lock},
    {"MERGE", "M", (int)CmdId::Merge},       {"NEW", "N", (int)CmdId::New},
    {"OPEN", "O", (int)CmdId::Open},         {"QUIT", "Q", (int)CmdId::Quit},
    {"RETURN", "RET", (int)CmdId::Return},   {"READ", "R", (int)CmdId::Read},
    {"ELSEIF", nullptr, (int)CmdId::ElseIf}, {"WHILE", nullptr, (int)CmdId::While},
    {"TRY", nullptr, (int)CmdId::Try},       {"CATCH", nullptr, (int)CmdId::Catch},
    {"THROW", nullptr, (int)CmdId::Throw},   {"CONTINUE", nullptr, (int)CmdId::Continue},
    {"SET", "S", (int)CmdId::Set},           {"TCOMMIT", "TC", (int)CmdId::TCommit},
    {"TROLLBACK", "TRO", (int)CmdId::TRollback}, {"TSTART", "TS", (int)CmdId::TStart},
    {"USE", "U", (int)CmdId::Use},           {"VIEW", "V", (int)CmdId::View},
    {"WRITE", "W", (int)CmdId::Write},       {"XECUTE", "X", (int)CmdId::Xecute},
    {"ZBREAK", "ZB", (int)CmdId::ZBreak},    {"ZKILL", "ZK", (int)CmdId::ZKill},
    {"ZLOAD", "ZL", (int)CmdId::ZLoad},      {"ZNSPACE", "ZN", (int)CmdId::ZNspace},
    {"ZPRINT", "ZP", (int)CmdId::ZPrint},    {"ZQUIT", "ZQ", (int)CmdId::ZQuit},
    {"ZSAVE", "ZS", (int)CmdId::ZSave},      {"ZINSERT", "ZI", (int)CmdId::ZInsert},
    {"ZREMOVE", "ZR", (int)CmdId::ZRemove},  {"ZTRAP", "ZT", (int)CmdId::ZTrap},
    {"ZWRITE", "ZW", (int)CmdId::ZWrite},    {"ZWR", nullptr, (int)CmdId::ZWrite},
    {"ZHALT", "ZH", (int)CmdId::ZHalt},      {"ZGOTO", "ZG", (int)CmdId::ZGoto},
};

const NameEntry kFunctions[] = {
    {"ASCII", "A", (int)FuncId::Ascii},
    {"BIT", nullptr, (int)FuncId::Bit},
    {"BITCOUNT", nullptr, (int)FuncId::BitCount},
    {"CASE", nullptr, (int)FuncId::Case},
    {"CHAR", "C", (int)FuncId::Char},
    {"DATA", "D", (int)FuncId::Data},
    {"EXTRACT", "E", (int)FuncId::Extract},
    {"FIND", "F", (int)FuncId::Find},
    {"FNUMBER", "FN", (int)FuncId::FNumber},
    {"GET", "G", (int)FuncId::Get},
    {"INCREMENT", "I", (int)FuncId::Increment},
    {"ISOBJECT", nullptr, (int)FuncId::IsObject},
    {"ISVALIDNUM", nullptr, (int)FuncId::IsValidNum},
    {"JUSTIFY", "J", (int)FuncId::Justify},
    {"LENGTH", "L", (int)FuncId::Length},
    {"LISTBUILD", "LB", (int)FuncId::ListBuild},
    {"LIST", "LI", (int)FuncId::List},
    {"LISTDATA", "LD", (int)FuncId::ListData},
    {"LISTFIND", "LF", (int)FuncId::ListFind},
    {"LISTGET", "LG", (int)FuncId::ListGet},
    {"LISTLENGTH", "LL", (int)FuncId::ListLength},
    {"LISTNEXT", nullptr, (int)FuncId::ListNext},
    {"LISTSAME", "LS", (int)FuncId::ListSame},
    {"LISTTOSTRING", "LTS", (int)FuncId::ListToString},
    {"LISTFROMSTRING", "LFS", (int)FuncId::ListFromString},
    {"LISTVALID", "LV", (int)FuncId::ListValid},
    {"NAME", "NA", (int)FuncId::Name},
    {"NEXT", "N", (int)FuncId::Next},
    {"NUMBER", "NUM", (int)FuncId::Number},
    {"ORDER", "O", (int)FuncId::Order},
    {"PIECE", "P", (int)FuncId::Piece},
    {"QLENGTH", "QL", (int)FuncId::QLength},
    {"QSUBSCRIPT", "QS", (int)FuncId::QSubscript},
    {"QUERY", "Q", (int)FuncId::Query},
    {"RANDOM", "R", (int)FuncId::Random},
    {"REVERSE", "RE", (int)FuncId::Reverse},
    {"SELECT", "S", (int)FuncId::Select},
    {"STACK", "ST", (int)FuncId::Stack},
    {"TEXT", "T", (int)FuncId::Text},
    {"TRANSLATE", "TR", (int)FuncId::Translate},
    {"VIEW", "V", (int)FuncId::View},
    {"ZABS", nullptr, (int)FuncId::ZAbs},
    {"ZBOOLEAN", "ZB", (int)FuncId::ZBoolean},
    {"ZCONVERT", "ZCVT", (int)FuncId::ZConvert},
    {"ZDATE", "ZD", (int)FuncId::ZDate},
    {"ZDATEH", "ZDH", (int)FuncId::ZDateH},
    {"ZDATETIME", "ZDT", (int)FuncId::ZDateTime},
    {"ZDATETIMEH", "ZDTH", (int)FuncId::ZDateTimeH},
    {"ZHEX", "ZH", (int)FuncId::ZHex},
    {"ZSTRIP", nullptr, (int)FuncId::ZStrip},
    {"ZTIME", "ZT", (int)FuncId::ZTime},
    {"ZTIMEH", "ZTH", (int)FuncId::ZTimeH},
    {"ZUTIL", "ZU", (int)FuncId::ZUtil},
    {"ZSQR", nullptr, (int)FuncId::ZSqr},
    {"ZPOWER", nullptr, (int)FuncId::ZPower},
    {"ZNAME", nullptr, (int)FuncId::ZName},
    {"ZSEARCH", "ZSE", (int)FuncId::ZSearch},
    {"CLASSMETHOD", nullptr, (int)FuncId::ClassMethod},
    {"ZOBJCLASSMETHOD", "ZOBJCLASSMETHOD", (int)FuncId::ClassMethod},
    {"METHOD", nullptr, (int)FuncId::Method},
    {"ZOBJMETHOD", nullptr, (int)FuncId::Method},
    {"PROPERTY", nullptr, (int)FuncId::Property},
    {"ZOBJPROPERTY", nullptr, (int)FuncId::Property},
    {"NOW", nullptr, (int)FuncId::Now},
    {"ZVERSION", "ZV", (int)FuncId::ZVersion},
};

const NameEntry kSpecialVars[] = {
    {"DEVICE", "D", (int)SvId::Device},      {"ECODE", "EC", (int)SvId::ECode},
    {"ESTACK", "ES", (int)SvId::EStack},     {"ETRAP", "ET", (int)SvId::ETrap},
    {"HOROLOG", "H", (int)SvId::Horolog},    {"IO", "I", (int)SvId::IO},
    {"JOB", "J", (int)SvId::Job},            {"KEY", "K", (int)SvId::Key},
    {"PRINCIPAL", "P", (int)SvId::Principal}, {"QUIT", "Q", (int)SvId::Quit},
    {"REFERENCE", "R", (int)SvId::Reference}, {"STACK", "ST", (int)SvId::Stack},
    {"STORAGE", "S", (int)SvId::Storage},    {"SYSTEM", "SY", (int)SvId::System},
    {"TEST", "T", (int)SvId::Test},          {"TLEVEL", "TL", (int)SvId::TLevel},
    {"X", nullptr, (int)SvId::X},            {"Y", nullptr, (int)SvId::Y},
    {"ZA", nullptr, (int)SvId::ZA},          {"ZB", nullptr, (int)SvId::ZB},
    {"ZCHILD", "ZC", (int)SvId::ZChild},     {"ZEOF", nullptr, (int)SvId::ZEof},
    {"ZERROR", "ZE", (int)SvId::ZError},     {"ZHOROLOG", "ZH", (int)SvId::ZHorolog},
    {"ZIO", "ZI", (int)SvId::ZIO},           {"ZJOB", "ZJ", (int)SvId::ZJob},
    {"ZMODE", "ZM", (int)SvId::ZMode},       {"ZNAME", "ZN", (int)SvId::ZName},
    {"ZNSPACE", nullptr, (int)SvId::ZNspace}, {"ZPARENT", "ZP", (int)SvId::ZParent},
    {"ZPI", nullptr, (int)SvId::ZPi},        {"ZREFERENCE", "ZR", (int)SvId::ZReference},
    {"ZSTORAGE", "ZS", (int)SvId::ZStorage}, {"ZTIMESTAMP", "ZTS", (int)SvId::ZTimestamp},
    {"ZTIMEZONE", "ZTZ", (int)SvId::ZTimezone}, {"ZTRAP", "ZT", (int)SvId::ZTrap},
    {"ZVERSION", "ZV", (int)SvId::ZVersion}, {"NAMESPACE", nullptr, (int)SvId::Namespace},
    {"USERNAME", nullptr, (int)SvId::Username}, {"ROLES", nullptr, (int)SvId::Roles},
};

template <std::size_t N>
bool Lookup(const NameEntry (&table)[N], std::string_view name, int& id) {
  std::string u = Upper(name);
  for (const auto& e : table) {
    if (u == e.Full || (e.Abbrev && u == e.Abbrev)) {
      id = e.Id;
      return true;
    }
  }
  return false;
}

// Functions whose first argument must be a variable reference.
bool TakesReference(FuncId id) {
  switch (id) {
    case FuncId::Data: case FuncId::Get: case FuncId::Increment: case FuncId::Name:
    case FuncId::Next: case FuncId::Order: case FuncId::Query:
      return true;
    default:
      return false;
  }
}

// Pure functions that may be computed at parse time when every argument is a literal.
bool IsFoldable(FuncId id) {
  switch (id) {
    case FuncId::Ascii: case FuncId::Char: case FuncId::Extract: case FuncId::Find:
    case FuncId::Justify: case FuncId::Length: case FuncId::Piece: case FuncId::Reverse:
    case FuncId::Translate: case FuncId::ListBuild:
      return true;
    default:
      return false;
  }
}

bool MayHaveSideEffects(const Expr* e) { return e && e->SideEffects; }

}  // namespace

bool IsNameStart(char c) { return IsAlpha(c) || c == '%'; }
bool IsNameChar(char c) { return IsAlpha(c) || IsDigit(c); }

bool Parser::LookupCommand(std::string_view name, CmdId& id) {
  int v;
  if (!Lookup(kCommands, name, v)) return false;
  id = static_cast<CmdId>(v);
  return true;
}
bool Parser::LookupFunction(std::string_view name, FuncId& id) {
  int v;
  if (!Lookup(kFunctions, name, v)) return false;
  id = static_cast<FuncId>(v);
  return true;
}
bool Parser::LookupSpecialVar(std::string_view name, SvId& id) {
  int v;
  if (!Lookup(kSpecialVars, name, v)) return false;
  id = static_cast<SvId>(v);
  return true;
}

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
  return ParseLineImpl(text, lineNo);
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
  Line line;
  line.Text = std::string(text);
  if (!FSource) FSrcFirst = FSrcIdx = 0;
  Reset(line.Text);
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

void Parser::ParseCommands(Line& line) {
  FLevel = line.Level;
  for (;;) {
    SkipGap(false);
    if (AtEnd()) break;
    ParseOneCommand(line.Cmds);
    FGoodCmds = line.Cmds.size();
    FGoodRefs = FEntryRefs.size();
  }
  if (FFirstFail) {
    FErrorInCommands = true;
    throw *FFirstFail;
  }
}

void Parser::ParseOneCommand(std::vector<Command>& out) {
  const std::size_t start = FPos;
  const Mark startMark = Here();
  const std::size_t refMark = FEntryRefs.size();
  const int blockDepth = FBlockDepth;
  Command cmd;
  cmd.LineOff = LineOff();
  try {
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
    if (!FFirstFail) FFirstFail = f;
    FDepth = 0;
    FBlockDepth = blockDepth;
    Command bad;
    bad.Id = CmdId::Bad;
    bad.Name = cmd.Name;
    bad.Col = static_cast<int>(start) + 1;
    bad.LineOff = cmd.LineOff;
    if (cmd.PostCond) {
      bad.PostCond = std::move(cmd.PostCond);
      FEntryRefs.resize(FPostCondRefs);
    } else {
      FEntryRefs.resize(refMark);
    }
    Back(startMark);
    SkipBadCommand(start);
    bad.EndCol = Col();
    out.push_back(std::move(bad));
  }
}

void Parser::SkipBadCommand(std::size_t start) {
  // The command word with its postconditional, then its argument: each ends at a space
  // outside strings and parentheses.
  FPos = start;
  for (int part = 0; part < 2 && !AtEnd(); ++part) {
    int depth = 0;
    bool inStr = false;
    for (; !AtEnd(); ++FPos) {
      char ch = Peek();
      if (ch == '"') inStr = !inStr;
      if (inStr) continue;
      if (ch == '(') ++depth;
      else if (ch == ')' && depth > 0) --depth;
      else if ((ch == ' ' || ch == '\t') && depth == 0) break;
      else if (ch == '}' && depth == 0 && FBlockDepth > 0) return;
    }
    if (AtEnd()) return;
    ++FPos;  // the space after the word or the argument
    if (part == 0 && (Peek() == ' ' || Peek() == '\t' || CommentAt(FPos))) return;  // no argument
  }
}

namespace {
// Commands that may open a block right after their word (DO {, FOR {, TRY {).
bool OpensBlockArgless(CmdId id) {
  return id == CmdId::Do || id == CmdId::For || id == CmdId::Try || id == CmdId::Else;
}
}  // namespace

void Parser::ParseCommand(Command& cmd) {
  cmd.Col = Col();
  std::size_t start = FPos;
  while (IsAlpha(Peek())) ++FPos;
  std::string word = Upper(FText.substr(start, FPos - start));
  cmd.Name = word;
  if (!LookupCommand(word, cmd.Id)) {
    if (word[0] != 'Z') ErrorAt(start, "unknown command " + word);
    cmd.Id = CmdId::ZUnknown;
  }
  if (cmd.Id == CmdId::ElseIf) ErrorAt(start, "ELSEIF without a block IF before it");
  if (cmd.Id == CmdId::Catch) ErrorAt(start, "CATCH without a TRY block before it");
  if (Peek() == ':') {
    ++FPos;
    cmd.PostCond = ParseExpr();
    FPostCondRefs = FEntryRefs.size();
  }
  if (AtEnd()) {
    cmd.EndCol = Col();
    if ((cmd.Id == CmdId::Try || cmd.Id == CmdId::Do) && BlockFollows()) ParseBlockCommand(cmd);
    else if (cmd.Id == CmdId::Try) Error("'{' expected after TRY");
    if (cmd.Id == CmdId::While) Error("WHILE needs a condition");
    return;
  }
  char c = Peek();
  if (c == '{' && OpensBlockArgless(cmd.Id)) {
    ParseBlockCommand(cmd);
    return;
  }
  if (c == '}' && FBlockDepth > 0) {
    cmd.EndCol = Col();
    if (cmd.Id == CmdId::Try || cmd.Id == CmdId::While) Error("'{' expected");
    return;
  }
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
    if (n == '{') Error(word + " opens no block");
    if (cmd.Id == CmdId::Hang) Error("HANG needs an argument");
    if (cmd.Id == CmdId::Try) Error("'{' expected after TRY");
    if (cmd.Id == CmdId::While) Error("WHILE needs a condition");
    return;
  }
  ++FPos;
  if (cmd.Id == CmdId::Halt && word == "H") cmd.Id = CmdId::Hang;  // H with an argument
  if (cmd.Id == CmdId::Halt) Error("HALT takes no argument");
  if (cmd.Id == CmdId::Else) Error("ELSE takes no argument");
  if (cmd.Id == CmdId::Continue) Error("CONTINUE takes no argument");
  if (cmd.Id == CmdId::Try) Error("'{' expected after TRY");
  ParseArgs(cmd);
  cmd.EndCol = Col();
  if ((cmd.Id == CmdId::If || cmd.Id == CmdId::For || cmd.Id == CmdId::While) && BlockFollows()) {
    ParseBlockCommand(cmd);
    return;
  }
  if (cmd.Id == CmdId::While) Error("'{' expected after the condition of WHILE");
}

bool Parser::BlockFollows() {
  Mark m = Here();
  SkipGap(true);
  if (Peek() == '{') return true;
  Back(m);
  return false;
}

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

void Parser::ParseBlockCommand(Command& cmd) {
  // At the "{" of the first body.
  auto conditions = [&](std::vector<ExprPtr>& conds) {
    for (auto& a : cmd.Args) {
      if (a->Indirect) ErrorAt(static_cast<std::size_t>(a->Col - 1), "argument indirection before a block");
      conds.push_back(std::move(static_cast<ExprArg&>(*a).Value));
    }
    cmd.Args.clear();
  };
  auto conditionList = [&](std::vector<ExprPtr>& conds) {
    while (Peek() == ' ' || Peek() == '\t') ++FPos;
    for (;;) {
      conds.push_back(ParseExpr());
      if (Peek() != ',') break;
      ++FPos;
    }
  };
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
    default: Error("ELSE { without a block IF before it");
  }
  first.Kind = cmd.Id;
  ParseBlockBody(first);
  cmd.Clauses.push_back(std::move(first));
  std::string word;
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
    SkipGap(false);
    if (Peek() != '{') {
      if (!IsNameStart(Peek())) Error("'{' or a variable expected after CATCH");
      clause.CatchVar = ParseGlvn();
      if (clause.CatchVar->Kind != ExprKind::Local) Error("a local variable expected after CATCH");
    }
    expectBrace("CATCH");
    ParseBlockBody(clause);
    cmd.Clauses.push_back(std::move(clause));
  }
  cmd.EndCol = Col();
}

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
    if (AtEnd()) {
      --FBlockDepth;
      throw Fail{static_cast<int>(openPos) + 1, "block not closed: '}' expected for this '{'", openOff};
    }
    if (Peek() == '}') {
      ++FPos;
      break;
    }
    if (!segment) {
      segment = std::make_shared<Line>();
      segment->Level = FLevel;
      clause.Body.push_back(segment);
    }
    ParseOneCommand(segment->Cmds);
  }
  --FBlockDepth;
}

void Parser::ParseArgs(Command& cmd) {
  cmd.Argless = false;
  bool first = true;
  for (;;) {
    cmd.Args.push_back(ParseArg(cmd.Id, first));
    first = false;
    if (Peek() == ',') {
      ++FPos;
      continue;
    }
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
    case CmdId::Xecute: {
      auto a = std::make_unique<ExprArg>();
      if (!TryIndirectArg(arg)) {
        a->Value = ParseExpr();
        if (Peek() == ':') {
          ++FPos;
          a->PostCond = ParseExpr();
        }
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
    default:  // BREAK, VIEW, TSTART, ZBREAK and Z commands of other systems
      arg = ParseRawArg();
      break;
  }
  arg->Col = col;
  return arg;
}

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

CmdArgPtr Parser::ParseSetArg() {
  CmdArgPtr ind;
  if (TryIndirectArg(ind)) return ind;
  auto a = std::make_unique<SetArg>();
  if (Peek() == '(') {
    ++FPos;
    for (;;) {
      SetTarget t;
      ParseSetTarget(t);
      a->Targets.push_back(std::move(t));
      if (Peek() == ',') {
        ++FPos;
        continue;
      }
      break;
    }
    Expect(')');
  } else {
    SetTarget t;
    ParseSetTarget(t);
    a->Targets.push_back(std::move(t));
  }
  Expect('=');
  a->Value = ParseExpr();
  return a;
}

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
      if (t.K == SetTarget::Piece) {
        Expect(',');
        t.A2 = ParseExpr();
        if (Peek() == ',') { ++FPos; t.A3 = ParseExpr(); }
        if (Peek() == ',') { ++FPos; t.A4 = ParseExpr(); }
      } else {
        if (Peek() == ',') { ++FPos; t.A2 = ParseExpr(); }
        if (Peek() == ',') { ++FPos; t.A3 = ParseExpr(); }
      }
      Expect(')');
      return;
    }
    SvId sv;
    if (!LookupSpecialVar(name, sv)) {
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
  if (t.Ref->Kind == ExprKind::Prop) t.K = SetTarget::Prop;
  else if (t.Ref->Kind == ExprKind::MethodCall) Error("a method call cannot be set");
}

CmdArgPtr Parser::ParseKillArg() {
  CmdArgPtr ind;
  if (TryIndirectArg(ind)) return ind;
  auto a = std::make_unique<KillArg>();
  if (Peek() == '(') {
    ++FPos;
    a->Exclusive = true;
    for (;;) {
      if (!IsNameStart(Peek())) Error("local name expected");
      a->KeepSyms.push_back(Intern(ParseName()));
      if (Peek() == ',') {
        ++FPos;
        continue;
      }
      break;
    }
    Expect(')');
    return a;
  }
  a->Ref = ParseGlvn();
  if (!IsRefExpr(a->Ref.get())) Error("variable expected");
  return a;
}

CmdArgPtr Parser::ParseNewArg() {
  CmdArgPtr ind;
  if (TryIndirectArg(ind)) return ind;
  auto a = std::make_unique<NewArg>();
  if (Peek() == '(') {
    ++FPos;
    a->Exclusive = true;
    for (;;) {
      if (!IsNameStart(Peek())) Error("local name expected");
      a->KeepSyms.push_back(Intern(ParseName()));
      if (Peek() == ',') {
        ++FPos;
        continue;
      }
      break;
    }
    Expect(')');
    return a;
  }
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

CmdArgPtr Parser::ParseDoArg(bool isGoto) {
  auto a = std::make_unique<DoArg>();
  int col = Col();
  if (Peek() == '@') {
    // Whole-argument indirection, or indirection of the label only (D @L^R, D @L(1)).
    std::size_t save = FPos;
    std::size_t refMark = FEntryRefs.size();
    ++FPos;
    ExprPtr target = ParseAtom();
    if (Peek() == '@' && Peek(1) == '(') {
      // D @x@(args): the label's name with the actual list given as subscripts.
      auto ind = std::make_unique<IndirectExpr>(col);
      ind->Target = std::move(target);
      ind->HasSubs = true;
      ++FPos;
      ParseSubscripts(ind->Subs);
      target = std::move(ind);
    }
    if (AtArgEnd() || Peek() == ':') {
      a->Indirect = std::move(target);
      if (Peek() == ':') {
        ++FPos;
        a->PostCond = ParseExpr();
      }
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
  if (Peek() == ':') {
    ++FPos;
    a->PostCond = ParseExpr();
  }
  return a;
}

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
      if (Peek() == ':') {
        ++FPos;
        r.Limit = ParseExpr();
      }
    }
    a->Ranges.push_back(std::move(r));
    if (Peek() == ',') {
      ++FPos;
      continue;
    }
    break;
  }
  return a;
}

CmdArgPtr Parser::ParseWriteArg(bool) {
  // Format characters are separate arguments with no comma between them: W !!?5,"x"
  auto a = std::make_unique<WriteArg>();
  char c = Peek();
  if (c == '!' || (c == '#' && Peek(1) != '#')) {
    ++FPos;
    a->K = c == '!' ? WriteArg::NewLine : WriteArg::FormFeed;
    return a;
  }
  if (c == '?') {
    ++FPos;
    a->K = WriteArg::Tab;
    a->E = ParseExpr();
    return a;
  }
  if (c == '*') {
    ++FPos;
    a->K = WriteArg::Char;
    a->E = ParseExpr();
    return a;
  }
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
  CmdArgPtr ind;
  if (TryIndirectArg(ind)) return ind;
  a->E = ParseExpr();
  return a;
}

CmdArgPtr Parser::ParseReadArg() {
  auto a = std::make_unique<ReadArg>();
  char c = Peek();
  if (c == '!' || (c == '#' && Peek(1) != '#')) {
    ++FPos;
    a->K = c == '!' ? ReadArg::NewLine : ReadArg::FormFeed;
    return a;
  }
  if (c == '?') {
    ++FPos;
    a->K = ReadArg::Tab;
    a->E = ParseExpr();
    return a;
  }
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
  a->E = ParseGlvn();
  if (!IsRefExpr(a->E.get())) Error("variable expected");
  if (a->K == ReadArg::Var && Peek() == '#') {
    ++FPos;
    a->MaxLen = ParseExpr();
  }
  if (Peek() == ':') {
    ++FPos;
    a->Timeout = ParseExpr();
  }
  return a;
}

CmdArgPtr Parser::ParseLockArg() {
  auto a = std::make_unique<LockArg>();
  if (Peek() == '+' || Peek() == '-') a->Mode = FText[FPos++];
  if (Peek() == '@') {
    std::size_t save = FPos;
    CmdArgPtr ind;
    if (a->Mode == 0 && TryIndirectArg(ind)) return ind;
    FPos = save;
  }
  if (Peek() == '(') {
    ++FPos;
    for (;;) {
      a->Refs.push_back(ParseGlvn());
      if (!IsRefExpr(a->Refs.back().get())) Error("variable expected");
      if (Peek() == ',') {
        ++FPos;
        continue;
      }
      break;
    }
    Expect(')');
  } else {
    a->Refs.push_back(ParseGlvn());
    if (!IsRefExpr(a->Refs.back().get())) Error("variable expected");
  }
  if (Peek() == ':') {
    ++FPos;
    a->Timeout = ParseExpr();
  }
  return a;
}

CmdArgPtr Parser::ParseMergeArg() {
  CmdArgPtr ind;
  if (TryIndirectArg(ind)) return ind;
  auto a = std::make_unique<MergeArg>();
  a->Targets.push_back(ParseGlvn());
  if (!IsRefExpr(a->Targets.back().get())) Error("variable expected");
  Expect('=');
  a->Source = ParseGlvn();
  if (!IsRefExpr(a->Source.get())) Error("variable expected");
  return a;
}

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
          if (Peek() == ':') {
            ++FPos;
            continue;
          }
          break;
        }
        Expect(')');
      } else {
        a->Params.push_back(ParseExpr());
      }
    }
    if (Peek() == ':') {
      ++FPos;
      a->Timeout = ParseExpr();
    }
  }
  return a;
}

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
        ExprPtr first = Peek() == ':' ? nullptr : ParseExpr();
        while (Peek() == ':') {
          ++FPos;
          if (Peek() != ':' && Peek() != ')') ParseExpr();
        }
        Expect(')');
        a->Params.push_back(std::move(first));
        continue;
      } catch (const Fail&) {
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

// ---------------------------------------------------------------- names and references

std::string Parser::ParseName(bool allowDot) {
  std::size_t start = FPos;
  if (!IsNameStart(Peek())) Error("name expected");
  ++FPos;
  while (IsNameChar(Peek()) || (allowDot && Peek() == '.' && IsNameChar(Peek(1)))) ++FPos;
  return std::string(FText.substr(start, FPos - start));
}

std::string Parser::ParseLabelName() {
  std::size_t start = FPos;
  if (IsDigit(Peek())) {
    while (IsDigit(Peek())) ++FPos;
    if (IsAlpha(Peek())) {
      // Caché accepts labels that start with a digit and go on with letters.
      while (IsNameChar(Peek())) ++FPos;
    }
  } else {
    ParseName();
  }
  if (FPos - start > 31) ErrorAt(start, "label longer than 31 characters");
  return std::string(FText.substr(start, FPos - start));
}

int Parser::Intern(const std::string& name) {
  try {
    // As in Caché, only the first 31 characters of a name count.
    return FSymbols.Intern(std::string_view(name).substr(0, 31));
  } catch (const MError&) {
    Error("too many distinct variable names");
  }
}

bool Parser::IsRefExpr(const Expr* e) const {
  if (!e) return false;
  switch (e->Kind) {
    case ExprKind::Local: case ExprKind::Global: case ExprKind::Ssvn: case ExprKind::Indirect:
      return true;
    default:
      return false;
  }
}

void Parser::ParseSubscripts(std::vector<ExprPtr>& subs) {
  // At "(": a comma list of expressions up to ")".
  Expect('(');
  for (;;) {
    subs.push_back(ParseExpr());
    if (Peek() == ',') {
      ++FPos;
      continue;
    }
    break;
  }
  Expect(')');
}

ExprPtr Parser::ParseLocal() {
  auto e = std::make_unique<LocalExpr>(Col());
  e->Name = ParseName();
  e->Sym = Intern(e->Name);
  if (Peek() == '(') {
    ParseSubscripts(e->Subs);
    for (auto& s : e->Subs) e->SideEffects |= MayHaveSideEffects(s.get());
  }
  return e;
}

ExprPtr Parser::ParseGlobal() {
  int col = Col();
  Expect('^');
  if (Peek() == '$') {
    ++FPos;
    auto e = std::make_unique<SsvnExpr>(col);
    std::string n = Upper(ParseName());
    if (n == "G" || n == "GLOBAL") e->Name = "GLOBAL";
    else if (n == "R" || n == "ROUTINE") e->Name = "ROUTINE";
    else if (n == "J" || n == "JOB") e->Name = "JOB";
    else if (n == "L" || n == "LOCK") e->Name = "LOCK";
    else if (n == "S" || n == "SYSTEM") e->Name = "SYSTEM";
    else ErrorAt(col - 1, "unknown structured system variable ^$" + n);
    if (Peek() == '(') ParseSubscripts(e->Subs);
    for (auto& s : e->Subs) e->SideEffects |= MayHaveSideEffects(s.get());
    return e;
  }
  auto e = std::make_unique<GlobalExpr>(col);
  if (Peek() == '(') {
    e->Naked = true;
    ParseSubscripts(e->Subs);
    for (auto& s : e->Subs) e->SideEffects |= MayHaveSideEffects(s.get());
    return e;
  }
  if (Peek() == '|') {
    ++FPos;
    e->Env = ParseExpr();
    Expect('|');
  } else if (Peek() == '[') {
    ++FPos;
    e->Env = ParseAtom();
    if (Peek() == ',') {  // ["ns","dir"]: the directory is ignored
      ++FPos;
      ParseAtom();
    }
    Expect(']');
  }
  if (!IsNameStart(Peek())) Error("global name expected");
  e->Name = ParseName(true);
  if (Peek() == '(') ParseSubscripts(e->Subs);
  for (auto& s : e->Subs) e->SideEffects |= MayHaveSideEffects(s.get());
  if (e->Env) e->SideEffects |= MayHaveSideEffects(e->Env.get());
  return e;
}

ExprPtr Parser::ParseIndirect() {
  auto e = std::make_unique<IndirectExpr>(Col());
  Expect('@');
  e->Target = ParseAtom();
  if (Peek() == '@' && Peek(1) == '(') {
    ++FPos;
    e->HasSubs = true;
    ParseSubscripts(e->Subs);
  }
  return e;
}

ExprPtr Parser::ParseGlvn() {
  char c = Peek();
  if (c == '^') return ParseGlobal();
  if (c == '@') return ParseIndirect();
  if (IsNameStart(c)) return ParseMemberChain(ParseLocal());
  Error("variable name expected");
}

ExprPtr Parser::ParseMemberChain(ExprPtr target) {
  while (Peek() == '.' && (IsNameStart(Peek(1)) || Peek(1) == '#')) {
    int col = Col();
    ++FPos;
    std::string member;
    if (Peek() == '#') {  // oref.#PARAM
      ++FPos;
      member = "#" + ParseName();
    } else {
      member = ParseName();
    }
    if (Peek() == '(') {
      auto m = std::make_unique<MethodCallExpr>(col);
      m->Target = std::move(target);
      m->Method = member;
      m->HasArgs = true;
      ++FPos;
      ParseActualArgs(m->Args);
      target = std::move(m);
    } else {
      auto p = std::make_unique<PropExpr>(col);
      p->SideEffects = target->SideEffects;
      p->Target = std::move(target);
      p->Prop = member;
      target = std::move(p);
    }
  }
  return target;
}

ExprPtr Parser::ParseClassCall(int col) {
  // ##class(Name).Method(args)
  std::size_t start = FPos;
  FPos += 2;
  std::string kw = Upper(ParseName());
  if (kw != "CLASS") ErrorAt(start, "##class expected");
  Expect('(');
  std::size_t ns = FPos;
  while (IsNameChar(Peek()) || Peek() == '%' || Peek() == '.') ++FPos;
  std::string cls(FText.substr(ns, FPos - ns));
  if (cls.empty()) Error("class name expected");
  Expect(')');
  Expect('.');
  auto e = std::make_unique<ClassCallExpr>(col);
  e->Class = cls;
  e->Method = ParseName();
  if (Peek() == '(') {
    ++FPos;
    e->HasArgs = true;
    ParseActualArgs(e->Args);
  }
  return e;
}

void Parser::ParseActualArgs(std::vector<ActualArg>& args) {
  // After "(": actual arguments up to ")"; "()" is an empty list.
  if (Peek() == ')') {
    ++FPos;
    return;
  }
  for (;;) {
    ActualArg a;
    if (Peek() == ',' || Peek() == ')') {
      a.K = ActualArg::Missing;
    } else if (Peek() == '.' && (IsNameStart(Peek(1)) || Peek(1) == '@')) {
      ++FPos;
      a.K = ActualArg::ByRef;
      if (Peek() == '@') {
        ++FPos;
        a.RefInd = ParseAtom();
      } else {
        a.Name = ParseName();
        a.Sym = Intern(a.Name);
        if (Peek() == '(') Error("a subscripted variable cannot be passed by reference");
      }
    } else {
      a.Val = ParseExpr();
    }
    args.push_back(std::move(a));
    if (Peek() == ',') {
      ++FPos;
      continue;
    }
    break;
  }
  Expect(')');
}

void Parser::ParseEntryRefInto(EntryRef& ref, bool allowOffset) {
  if (Peek() == '@') {
    ++FPos;
    ref.LabelInd = ParseAtom();
  } else if (IsNameStart(Peek()) || IsDigit(Peek())) {
    ref.Label = ParseLabelName();
  }
  if (allowOffset && Peek() == '+') {
    ++FPos;
    ref.Offset = ParseExpr();
  }
  if (Peek() == '^') {
    ++FPos;
    ref.HasRoutine = true;
    if (Peek() == '|') {
      ++FPos;
      ref.Env = ParseExpr();
      Expect('|');
    }
    if (Peek() == '@') {
      ++FPos;
      ref.RoutineInd = ParseAtom();
    } else {
      if (!IsNameStart(Peek()) && !IsDigit(Peek())) Error("routine name expected");
      std::size_t start = FPos;
      ++FPos;
      while (IsNameChar(Peek()) || Peek() == '.' ) {
        if (Peek() == '.' && !IsNameChar(Peek(1))) break;
        ++FPos;
      }
      ref.Routine = std::string(FText.substr(start, FPos - start));
    }
  }
  if (ref.Label.empty() && !ref.LabelInd && !ref.HasRoutine && !ref.Offset)
    Error("label or routine expected");
  FEntryRefs.push_back(&ref);
}

bool Parser::ParseEntryRef(std::string_view text, EntryRef& out, ParseError& err) {
  Reset(text);
  try {
    ParseEntryRefInto(out, true);
    if (!AtEnd()) Error("unexpected text after entry reference");
    FEntryRefs.clear();
    return true;
  } catch (const Fail& f) {
    err = ParseError{1, f.Col, f.Message};
    FEntryRefs.clear();
    return false;
  }
}

// ---------------------------------------------------------------- expressions

ExprPtr Parser::ParseExpr() {
  if (++FDepth > kMaxDepth) Error("expression nested too deeply");
  ExprPtr left = ParseAtom();
  for (;;) {
    std::size_t opPos = FPos;
    bool negate = false;
    char c = Peek();
    if (c == '\'') {
      char n = Peek(1);
      if (std::strchr("=<>[]&!?", n) && n != '\0') {
        negate = true;
        ++FPos;
        c = n;
      } else {
        break;
      }
    }
    if (c == '?') {
      ++FPos;
      auto m = std::make_unique<MatchExpr>(static_cast<int>(opPos) + 1);
      m->Not = negate;
      m->Left = std::move(left);
      ParsePatternInto(*m);
      m->SideEffects = m->Left->SideEffects || (m->PatInd && m->PatInd->SideEffects) || m->PatInd != nullptr;
      left = std::move(m);
      continue;
    }
    BinOp op;
    bool shortCircuit = false;
    switch (c) {
      case '_': op = BinOp::Concat; break;
      case '+': op = BinOp::Add; break;
      case '-': op = BinOp::Sub; break;
      case '*':
        if (Peek(1) == '*') {
          ++FPos;
          op = BinOp::Pow;
        } else {
          op = BinOp::Mul;
        }
        break;
      case '/': op = BinOp::Div; break;
      case '\\': op = BinOp::IntDiv; break;
      case '#': op = BinOp::Mod; break;
      case '=': op = BinOp::Eq; break;
      case '<':
        op = BinOp::Lt;
        if (Peek(1) == '=') {  // <= is '>
          ++FPos;
          op = BinOp::Gt;
          negate = !negate;
        }
        break;
      case '>':
        op = BinOp::Gt;
        if (Peek(1) == '=') {
          ++FPos;
          op = BinOp::Lt;
          negate = !negate;
        }
        break;
      case '[': op = BinOp::Contains; break;
      case ']':
        if (Peek(1) == ']') {
          ++FPos;
          op = BinOp::SortsAfter;
        } else {
          op = BinOp::Follows;
        }
        break;
      case '&':
        op = BinOp::And;
        if (Peek(1) == '&') {
          ++FPos;
          shortCircuit = true;
        }
        break;
      case '!': op = BinOp::Or; break;
      case '|':
        if (Peek(1) == '|') {
          ++FPos;
          op = BinOp::Or;
          shortCircuit = true;
          break;
        }
        FPos = opPos;
        --FDepth;
        return left;
      default:
        FPos = opPos;
        --FDepth;
        return left;
    }
    ++FPos;
    auto b = std::make_unique<BinaryExpr>(static_cast<int>(opPos) + 1);
    b->Op = op;
    b->Not = negate;
    b->ShortCircuit = shortCircuit;
    b->Left = std::move(left);
    b->Right = ParseAtom();
    b->SideEffects = b->Left->SideEffects || b->Right->SideEffects;
    left = Fold(std::move(b));
  }
  --FDepth;
  return left;
}

ExprPtr Parser::Fold(ExprPtr e) {
  if (e->Kind == ExprKind::Binary) {
    auto* b = static_cast<BinaryExpr*>(e.get());
    if (b->Left->Kind == ExprKind::Literal && b->Right->Kind == ExprKind::Literal) {
      try {
        MValue out;
        ApplyBinary(b->Op, b->Not, static_cast<LiteralExpr*>(b->Left.get())->Value,
                    static_cast<LiteralExpr*>(b->Right.get())->Value, out);
        out.Str();
        return std::make_unique<LiteralExpr>(std::move(out), e->Col);
      } catch (const MError&) {
        // Left for run time, where the error gets its place.
      }
    }
  } else if (e->Kind == ExprKind::Unary) {
    auto* u = static_cast<UnaryExpr*>(e.get());
    if (u->Operand->Kind == ExprKind::Literal) {
      try {
        MValue out;
        ApplyUnary(u->Op, static_cast<LiteralExpr*>(u->Operand.get())->Value, out);
        out.Str();
        return std::make_unique<LiteralExpr>(std::move(out), e->Col);
      } catch (const MError&) {
      }
    }
  }
  return e;
}

void Parser::ParsePatternInto(MatchExpr& m) {
  if (Peek() == '@') {
    ++FPos;
    m.PatInd = ParseAtom();
    return;
  }
  // pattern atoms: repcount (code letters | "string" | (alternation)) ...
  std::size_t start = FPos;
  auto skipAtoms = [&](auto& self, bool inAlt) -> void {
    bool any = false;
    for (;;) {
      std::size_t atomStart = FPos;
      while (IsDigit(Peek())) ++FPos;
      if (Peek() == '.') {
        ++FPos;
        while (IsDigit(Peek())) ++FPos;
      }
      if (FPos == atomStart) {
        if (!any) Error("pattern expected");
        return;
      }
      if (IsAlpha(Peek())) {
        while (IsAlpha(Peek())) ++FPos;
      } else if (Peek() == '"') {
        ++FPos;
        for (;;) {
          if (AtEnd()) Error("unterminated string in pattern");
          if (Peek() == '"') {
            if (Peek(1) == '"') {
              FPos += 2;
              continue;
            }
            ++FPos;
            break;
          }
          ++FPos;
        }
      } else if (Peek() == '(') {
        ++FPos;
        if (++FDepth > kMaxDepth) Error("pattern nested too deeply");
        for (;;) {
          self(self, true);
          if (Peek() == ',') {
            ++FPos;
            continue;
          }
          break;
        }
        --FDepth;
        Expect(')');
      } else {
        Error("pattern code expected");
      }
      any = true;
      (void)inAlt;
    }
  };
  skipAtoms(skipAtoms, false);
  m.PatText = std::string(FText.substr(start, FPos - start));
  try {
    m.Pat = mlib::Pattern::Compile(m.PatText);
  } catch (const MError&) {
    ErrorAt(start, "invalid pattern");
  }
}

bool Parser::ParsePattern(std::string_view text, mlib::Pattern& out, ParseError& err) {
  Reset(text);
  try {
    MatchExpr m(1);
    ParsePatternInto(m);
    if (!AtEnd() || !m.Pat) Error("invalid pattern");
    out = *m.Pat;
    return true;
  } catch (const Fail& f) {
    err = ParseError{1, f.Col, f.Message};
    return false;
  }
}

ExprPtr Parser::ParseAtom() {
  if (++FDepth > kMaxDepth) Error("expression nested too deeply");
  ExprPtr r;
  char c = Peek();
  int col = Col();
  if (c == '"') {
    r = ParseString();
  } else if (IsDigit(c) || (c == '.' && IsDigit(Peek(1)))) {
    r = ParseNumber();
  } else if (c == '\'' || c == '-' || c == '+') {
    ++FPos;
    ExprPtr operand = ParseAtom();
    bool se = operand->SideEffects;
    r = Fold(std::make_unique<UnaryExpr>(c, std::move(operand), col));
    r->SideEffects = se;
  } else if (c == '(') {
    ++FPos;
    r = ParseExpr();
    Expect(')');
  } else if (c == '$') {
    r = ParseDollar();
  } else if (c == '^') {
    r = ParseGlobal();
  } else if (c == '@') {
    r = ParseIndirect();
    r = ParseMemberChain(std::move(r));
  } else if (IsNameStart(c)) {
    r = ParseMemberChain(ParseLocal());
  } else if (c == '#' && Peek(1) == '#') {
    r = ParseMemberChain(ParseClassCall(col));
  } else if (AtEnd()) {
    Error("expression expected at end of line");
  } else {
    Error("expression expected");
  }
  --FDepth;
  return r;
}

ExprPtr Parser::ParseNumber() {
  int col = Col();
  std::size_t start = FPos;
  while (IsDigit(Peek())) ++FPos;
  if (Peek() == '.') {
    ++FPos;
    while (IsDigit(Peek())) ++FPos;
  }
  if ((Peek() == 'E' || Peek() == 'e')) {
    std::size_t save = FPos;
    ++FPos;
    if (Peek() == '+' || Peek() == '-') ++FPos;
    if (IsDigit(Peek())) {
      while (IsDigit(Peek())) ++FPos;
    } else {
      FPos = save;
    }
  }
  std::string_view text = FText.substr(start, FPos - start);
  MValue v;
  try {
    v = MValue::Num(mlib::NumInterpret(text));
    v.Str();
  } catch (const MError&) {
    ErrorAt(start, "number out of range");
  }
  return std::make_unique<LiteralExpr>(std::move(v), col);
}

ExprPtr Parser::ParseString() {
  int col = Col();
  Expect('"');
  std::string s;
  for (;;) {
    if (AtEnd()) ErrorAt(static_cast<std::size_t>(col - 1), "unterminated string");
    char c = FText[FPos++];
    if (c == '"') {
      if (Peek() == '"') {
        s.push_back('"');
        ++FPos;
        continue;
      }
      break;
    }
    s.push_back(c);
  }
  if (s.size() > kMaxString) ErrorAt(static_cast<std::size_t>(col - 1), "string literal too long");
  return std::make_unique<LiteralExpr>(MValue(std::move(s)), col);
}

ExprPtr Parser::ParseDollar() {
  int col = Col();
  std::size_t start = FPos;
  Expect('$');
  if (Peek() == '$') {
    ++FPos;
    if (Peek() == '$') {
      if (!FOptions.AllowMacros) Error("macro reference outside macro source");
      ++FPos;
      auto m = std::make_unique<MacroExpr>(col);
      m->Name = ParseName();
      if (Peek() == '(') {
        ParseSubscripts(m->Args);
      }
      return m;
    }
    return ParseExtrinsic(col);
  }
  if (!IsAlpha(Peek())) Error("function or special variable name expected");
  std::string name = Upper(ParseName());
  if (Peek() == '(') return ParseFunction(name, col);
  if (name == "SYSTEM" && Peek() == '.' && IsNameStart(Peek(1))) {
    // $SYSTEM.Area.Method(args)
    ++FPos;
    std::string area = ParseName();
    Expect('.');
    auto e = std::make_unique<ClassCallExpr>(col);
    e->Class = "%SYSTEM." + area;
    e->IsSystem = true;
    e->Method = ParseName();
    if (Peek() == '(') {
      ++FPos;
      e->HasArgs = true;
      ParseActualArgs(e->Args);
    }
    return ParseMemberChain(std::move(e));
  }
  auto e = std::make_unique<SVarExpr>(col);
  e->Name = name;
  if (!LookupSpecialVar(name, e->Id)) {
    if (name[0] != 'Z') ErrorAt(start, "unknown special variable $" + name);
    e->Id = SvId::ZUnknown;
  }
  return e;
}

ExprPtr Parser::ParseFunction(std::string name, int col) {
  auto f = std::make_unique<FuncExpr>(col);
  f->Name = name;
  std::size_t start = FPos - name.size() - 1;
  if (!LookupFunction(name, f->Id)) {
    if (name[0] != 'Z') ErrorAt(start, "unknown function $" + name);
    f->Id = FuncId::ZUnknown;
  }
  Expect('(');
  switch (f->Id) {
    case FuncId::Select:
      for (;;) {
        f->Args.push_back(ParseExpr());
        Expect(':');
        f->Args2.push_back(ParseExpr());
        if (Peek() == ',') {
          ++FPos;
          continue;
        }
        break;
      }
      Expect(')');
      break;
    case FuncId::Case:
      f->Args.push_back(ParseExpr());  // the selector; then value:result pairs
      while (Peek() == ',') {
        ++FPos;
        if (Peek() == ':') {
          ++FPos;
          f->Default = ParseExpr();
          break;
        }
        f->Args.push_back(ParseExpr());
        Expect(':');
        f->Args2.push_back(ParseExpr());
      }
      Expect(')');
      break;
    case FuncId::Text:
      if (Peek() == '@') {
        std::size_t save = FPos;
        std::size_t refMark = FEntryRefs.size();
        ++FPos;
        ExprPtr ind = ParseAtom();
        if (Peek() == ')') {
          f->TextInd = std::move(ind);
          ++FPos;
          break;
        }
        FPos = save;
        FEntryRefs.resize(refMark);
      }
      f->Text = std::make_unique<EntryRef>();
      ParseEntryRefInto(*f->Text, true);
      Expect(')');
      break;
    default:
      if (Peek() == ')') {
        ++FPos;
        break;
      }
      for (;;) {
        std::size_t argIndex = f->Args.size();
        if (Peek() == ',' || Peek() == ')') {
          f->Args.push_back(nullptr);  // missing argument, as in $ZDATE($H,2,,4)
        } else if (Peek() == '.' && IsNameStart(Peek(1)) &&
                   ((f->Id == FuncId::Order && argIndex == 2) || (f->Id == FuncId::Data && argIndex == 1) ||
                    (f->Id == FuncId::Query && argIndex == 2) ||
                    (f->Id == FuncId::ListNext && (argIndex == 1 || argIndex == 2)))) {
          ++FPos;
          ActualArg a;
          a.K = ActualArg::ByRef;
          a.Name = ParseName();
          a.Sym = Intern(a.Name);
          f->RefArgs.push_back(std::move(a));
          f->Args.push_back(nullptr);
        } else {
          f->Args.push_back(ParseExpr());
        }
        if (Peek() == ',') {
          ++FPos;
          continue;
        }
        break;
      }
      Expect(')');
      break;
  }
  // Argument checks that can be made now.
  if (TakesReference(f->Id)) {
    if (f->Args.empty() || !IsRefExpr(f->Args[0].get()))
      ErrorAt(start, "$" + name + " needs a variable as its first argument");
  }
  for (auto& a : f->Args) f->SideEffects |= a && a->SideEffects;
  for (auto& a : f->Args2) f->SideEffects |= a && a->SideEffects;
  if (f->Default) f->SideEffects |= f->Default->SideEffects;
  if (!f->RefArgs.empty()) f->SideEffects = true;
  switch (f->Id) {
    case FuncId::Increment: case FuncId::Text: case FuncId::View: case FuncId::ZUtil:
    case FuncId::Random: case FuncId::ZUnknown: case FuncId::Stack: case FuncId::ClassMethod:
    case FuncId::Method: case FuncId::Property:
      f->SideEffects = true;
      break;
    default:
      break;
  }
  // $DATA, $ORDER, $GET and $QUERY of a global change the naked indicator.
  if (TakesReference(f->Id) && f->Args[0]->Kind != ExprKind::Local) f->SideEffects = true;
  (void)IsFoldable;
  return f;
}

ExprPtr Parser::ParseExtrinsic(int col) {
  auto e = std::make_unique<ExtrinsicExpr>(col);
  ParseEntryRefInto(e->Ref, false);
  if (Peek() == '(') {
    ++FPos;
    e->HasArgs = true;
    ParseActualArgs(e->Args);
  }
  return ParseMemberChain(std::move(e));
}

// ---------------------------------------------------------------- fragments

ExprPtr Parser::ParseExpression(std::string_view text, ParseError& err) {
  Reset(text);
  try {
    ExprPtr e = ParseExpr();
    if (!AtEnd()) Error("unexpected text after expression");
    FEntryRefs.clear();
    return e;
  } catch (const Fail& f) {
    err = ParseError{1, f.Col, f.Message};
    FEntryRefs.clear();
    return nullptr;
  }
}

ExprPtr Parser::ParseReference(std::string_view text, ParseError& err) {
  Reset(text);
  try {
    ExprPtr e = ParseGlvn();
    if (!AtEnd()) Error("unexpected text after variable name");
    FEntryRefs.clear();
    return e;
  } catch (const Fail& f) {
    err = ParseError{1, f.Col, f.Message};
    FEntryRefs.clear();
    return nullptr;
  }
}

bool Parser::ParseArguments(CmdId cmd, std::string_view text, std::vector<CmdArgPtr>& out,
                            ParseError& err) {
  Reset(text);
  try {
    bool first = true;
    for (;;) {
      out.push_back(ParseArg(cmd, first));
      first = false;
      if (Peek() == ',') {
        ++FPos;
        continue;
      }
      break;
    }
    if (!AtEnd()) Error("unexpected text after argument");
    FEntryRefs.clear();
    return true;
  } catch (const Fail& f) {
    err = ParseError{1, f.Col, f.Message};
    out.clear();
    FEntryRefs.clear();
    return false;
  }
}

}  // namespace zelvar::engine
