#include "highlight/SynMumpsBase.h"

#include <array>
#include <cstdint>

namespace orvane::highlight {

namespace {

// What the first byte of a token selects.
enum CharClass : std::uint8_t {
  ccSymbol,
  ccNull,
  ccSpace,
  ccLF,
  ccCR,
  ccQuote,
  ccDollar,
  ccIdent,
  ccDigit,
  ccColon,
  ccSemicolon,
  ccAt,
  ccHash,
  ccSlash,
  ccUnknown,
};

constexpr bool IsWhite(int c) { return (c >= 1 && c <= 9) || c == 11 || c == 12 || (c >= 14 && c <= 32); }

constexpr std::array<std::uint8_t, 256> MakeDispatch() {
  std::array<std::uint8_t, 256> t{};
  for (int c = 0; c < 256; ++c) {
    std::uint8_t k = ccSymbol;
    if (c == 0)
      k = ccNull;
    else if (IsWhite(c))
      k = ccSpace;
    else if (c == 10)
      k = ccLF;
    else if (c == 13)
      k = ccCR;
    else if (c == '"')
      k = ccQuote;
    else if (c == '$')
      k = ccDollar;
    else if (c == '%' || c == '^' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))
      k = ccIdent;
    else if (c >= '0' && c <= '9')
      k = ccDigit;
    else if (c == ':')
      k = ccColon;
    else if (c == ';')
      k = ccSemicolon;
    else if (c == '@')
      k = ccAt;
    else if (c == '#')
      k = ccHash;
    else if (c == '/')
      k = ccSlash;
    else if (c == '`' || c == '{' || c == '|' || c == '}' || c == '~' || c >= 127)
      k = ccUnknown;
    t[c] = k;
  }
  return t;
}
constexpr std::array<std::uint8_t, 256> kDispatch = MakeDispatch();

// Name characters: "%", digits, letters, "^". Bit 2 adds "$", bit 4 adds "#".
constexpr std::uint8_t kName = 1, kNameDollar = 2, kNameHash = 4;
constexpr std::array<std::uint8_t, 256> MakeNameChars() {
  std::array<std::uint8_t, 256> t{};
  for (int c = 0; c < 256; ++c) {
    const bool name = c == '%' || c == '^' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') ||
                      (c >= 'a' && c <= 'z');
    if (name) t[c] = kName | kNameDollar | kNameHash;
  }
  t['$'] = kNameDollar;
  t['#'] = kNameHash;
  return t;
}
constexpr std::array<std::uint8_t, 256> kNameChars = MakeNameChars();

// Bytes that stop a comment: CR, LF and NUL (NUL only ends it at the end of the line).
constexpr std::array<bool, 256> MakeCommentStop() {
  std::array<bool, 256> t{};
  t[0] = t['\r'] = t['\n'] = true;
  return t;
}
constexpr std::array<bool, 256> kCommentStop = MakeCommentStop();

constexpr std::array<bool, 256> MakeWhite() {
  std::array<bool, 256> t{};
  for (int c = 0; c < 256; ++c) t[c] = IsWhite(c);
  return t;
}
constexpr std::array<bool, 256> kWhite = MakeWhite();

TSynIdentChars MakeIdentChars() {
  TSynIdentChars chars;
  chars.set('%');
  chars.set('^');
  for (int c = '0'; c <= '9'; ++c) chars.set(c);
  for (int c = 'A'; c <= 'Z'; ++c) chars.set(c);
  for (int c = 'a'; c <= 'z'; ++c) chars.set(c);
  for (int c = 192; c <= 255; ++c)
    if (c != 215 && c != 247) chars.set(c);
  return chars;
}

constexpr std::string_view kStandardFilter = "Cache Files (*.mac;*.inc;*.int)|*.mac;*.inc;*.int";

inline unsigned char At(const char* line, std::size_t pos) { return static_cast<unsigned char>(line[pos]); }

}  // namespace

TSynMumpsBase::TSynMumpsBase(const TMumpsKeywordTable& keywords, bool blockComments)
    : FKeywords(&keywords), FBlockComments(blockComments), FLine(FLineBuf.c_str()) {
  FCommentAttri = AddAttribute("Comment");
  FFunctionAttri = AddAttribute("Function");
  FIdentifierAttri = AddAttribute("Identifier");
  FKeyAttri = AddAttribute("Reserved Word");
  FKeyAttri->SetStyle(fsBold);
  FNumberAttri = AddAttribute("Number");
  FSpaceAttri = AddAttribute("Space");
  FStringAttri = AddAttribute("String");
  FSymbolAttri = AddAttribute("Symbol");
  FIndirectAttri = AddAttribute("Indirect");
  FLabelAttri = AddAttribute("Label");
  FUserFunctionAttri = AddAttribute("User Functions");

  FKindAttr[tkComment] = FCommentAttri;
  FKindAttr[tkFunction] = FFunctionAttri;
  FKindAttr[tkIdentifier] = FIdentifierAttri;
  FKindAttr[tkKey] = FKeyAttri;
  FKindAttr[tkNumber] = FNumberAttri;
  FKindAttr[tkSpace] = FSpaceAttri;
  FKindAttr[tkString] = FStringAttri;
  FKindAttr[tkSymbol] = FSymbolAttri;
  FKindAttr[tkIndirect] = FIndirectAttri;
  FKindAttr[tkLabel] = FLabelAttri;
  FKindAttr[tkUserFunction] = FUserFunctionAttri;
  FKindAttr[tkUnknown] = FIdentifierAttri;

  SetDefaultFilter(std::string(kStandardFilter));
}

void TSynMumpsBase::AddMacroSyntax() {
  SetAttributeSorting(false);
  FPreprocesorAttri = AddAttribute("Directive");
  FMacroAttri = AddAttribute("Macro");
  FKindAttr[tkDirective] = FPreprocesorAttri;
  FKindAttr[tkMacro] = FMacroAttri;
  FMacroSyntax = true;
}

std::string_view TSynMumpsBase::StandardFilter() { return kStandardFilter; }

const TSynIdentChars& TSynMumpsBase::GetIdentChars() const {
  static const TSynIdentChars chars = MakeIdentChars();
  return chars;
}

TSynHighlighterAttributes* TSynMumpsBase::GetDefaultAttribute(int index) const {
  switch (index) {
    case SYN_ATTR_COMMENT: return FCommentAttri;
    case SYN_ATTR_KEYWORD: return FKeyAttri;
    case SYN_ATTR_WHITESPACE: return FSpaceAttri;
    case SYN_ATTR_SYMBOL: return FSymbolAttri;
    default: return nullptr;
  }
}

std::string TSynMumpsBase::GetLanguageName() const { return "Cache Object Script"; }

bool TSynMumpsBase::IsFilterStored() const { return DefaultFilter() != kStandardFilter; }

void TSynMumpsBase::SetRange(int range) {
  const int last = FBlockComments ? rsAnsiC : rsExpression;
  FRange = (range >= rsBegin && range <= last) ? static_cast<TRangeState>(range) : rsBegin;
}

void TSynMumpsBase::SetLine(std::string_view line, int lineNumber) {
  FLineBuf.assign(line.data(), line.size());
  FLine = FLineBuf.c_str();
  FLen = line.size();
  FLineNumber = lineNumber;
  FRun = 0;
  FPrefixKnown = false;
  Next();
}

void TSynMumpsBase::Next() {
  FTokenPos = FRun;
  if (FRange == rsAnsiC) {
    AnsiCProc();
    return;
  }
  switch (kDispatch[At(FLine, FRun)]) {
    case ccNull:
      if (AtEnd(FRun))
        NullProc();
      else
        UnknownProc();
      break;
    case ccSpace: SpaceProc(); break;
    case ccLF: LFProc(); break;
    case ccCR: CRProc(); break;
    case ccQuote: StringProc(); break;
    case ccDollar: FuncProc(); break;
    case ccIdent: IdentProc(); break;
    case ccDigit: NumberProc(); break;
    case ccColon: ColonSymbolProc(); break;
    case ccSemicolon: CommentProc(); break;
    case ccAt: IndirectProc(); break;
    case ccHash:
      if (FMacroSyntax)
        DirectiveProc();
      else
        SymbolProc();
      break;
    case ccSlash:
      if (FBlockComments)
        SlashProc();
      else
        SymbolProc();
      break;
    case ccUnknown:
      if (FBlockComments && (At(FLine, FRun) == '{' || At(FLine, FRun) == '}'))
        BraceProc();
      else
        UnknownProc();
      break;
    default: SymbolProc(); break;
  }
}

void TSynMumpsBase::BraceProc() {
  // The Caché dialect's block braces: a symbol, after which the next word is a command, as
  // at the start of a line ("if x { w 1 } else { w 2 }").
  FTokenID = tkSymbol;
  ++FRun;
  FRange = rsBegin;
}

bool TSynMumpsBase::RunToLineBreak() {
  for (;;) {
    const unsigned char c = At(FLine, FRun);
    if (kCommentStop[c]) {
      if (c != 0) return true;
      if (AtEnd(FRun)) return false;
    }
    ++FRun;
  }
}

bool TSynMumpsBase::RunToCommentEnd() {
  for (;;) {
    const unsigned char c = At(FLine, FRun);
    if (c == '*') {
      if (FLine[FRun + 1] == '/') {
        FRun += 2;
        return true;
      }
    } else if (kCommentStop[c]) {
      if (c != 0 || AtEnd(FRun)) return false;
    }
    ++FRun;
  }
}

void TSynMumpsBase::NullProc() {
  FTokenID = tkNull;
  FRange = rsBegin;
}

void TSynMumpsBase::CRProc() {
  FTokenID = tkSpace;
  ++FRun;
  if (FLine[FRun] == '\n') ++FRun;
  FRange = rsBegin;
}

void TSynMumpsBase::LFProc() {
  FTokenID = tkSpace;
  ++FRun;
  FRange = rsBegin;
}

void TSynMumpsBase::SpaceProc() {
  FTokenID = tkSpace;
  switch (FRange) {
    case rsBegin:
      while (kWhite[At(FLine, FRun)]) ++FRun;
      FRange = FLine[FRun] == '.' ? rsDots : rsCommandWord;
      break;
    case rsDots:
      while (kWhite[At(FLine, FRun)]) ++FRun;
      break;
    case rsCommandWord:
    case rsPostCondExpr:
      ++FRun;  // the one space between a command (and its post-condition) and its argument
      FRange = rsExpression;
      break;
    default:
      while (kWhite[At(FLine, FRun)]) ++FRun;
      FRange = rsCommandWord;
      break;
  }
}

void TSynMumpsBase::CommentProc() {
  FTokenID = tkComment;
  ++FRun;
  if (RunToLineBreak()) FRange = rsBegin;
}

void TSynMumpsBase::StringProc() {
  FTokenID = tkString;
  if (FLine[FRun + 1] == '"' && FLine[FRun + 2] == '"') FRun += 2;
  for (;;) {
    ++FRun;
    const unsigned char c = At(FLine, FRun);
    if (c == '"' || c == '\r' || c == '\n') {
      ++FRun;
      return;
    }
    if (c == 0 && AtEnd(FRun)) return;
  }
}

void TSynMumpsBase::NumberProc() {
  if (FRun == 0) {  // a numeric label
    FTokenID = tkLabel;
    while (kNameChars[At(FLine, FRun)] & kName) ++FRun;
    return;
  }
  FTokenID = tkNumber;
  ++FRun;
  for (;;) {
    const char c = FLine[FRun];
    if ((c >= '0' && c <= '9') || c == 'e' || c == 'E') {
      ++FRun;
    } else if (c == '.') {
      if (FLine[FRun + 1] == '.') return;  // "1..2": the number, then two symbols
      ++FRun;
    } else {
      return;
    }
  }
}

void TSynMumpsBase::IdentProc() {
  // The token covers the compared word (so "^$job" is one token) and any name characters
  // after it.
  std::size_t length = 0;
  if (FRun == 0) {
    FTokenID = tkLabel;
    FRange = rsBegin;
    length = FKeywords->WordLength(FLine + FRun, FLine + FLen);
  } else if (FRange == rsDots || FRange == rsCommandWord) {
    const bool keyword = FKeywords->Match(FLine + FRun, FLine + FLen, length);
    FTokenID = keyword ? tkKey : tkIdentifier;
    FRange = rsPostCondExpr;
  } else {
    // Outside command position a keyword is shown as a name: no look-up needed.
    FTokenID = tkIdentifier;
    length = FKeywords->WordLength(FLine + FRun, FLine + FLen);
  }
  FRun += length;
  while (kNameChars[At(FLine, FRun)] & kName) ++FRun;
}

void TSynMumpsBase::FuncProc() {
  if (FLine[FRun + 1] == '$') {
    FTokenID = (FMacroSyntax && FLine[FRun + 2] == '$') ? tkMacro : tkUserFunction;
  } else {
    std::size_t length = 0;
    const bool keyword = FKeywords->Match(FLine + FRun, FLine + FLen, length);
    FTokenID = keyword ? tkFunction : tkIdentifier;
    FRun += length;  // at least the "$" itself
  }
  while (kNameChars[At(FLine, FRun)] & kNameDollar) ++FRun;
}

void TSynMumpsBase::IndirectProc() {
  FTokenID = tkIndirect;
  ++FRun;
  while (kNameChars[At(FLine, FRun)] & kName) ++FRun;
}

void TSynMumpsBase::ColonSymbolProc() {
  FTokenID = tkSymbol;
  ++FRun;
  if (FRange == rsCommandWord) FRange = rsPostCondExpr;
}

void TSynMumpsBase::SymbolProc() {
  FTokenID = tkSymbol;
  ++FRun;
}

void TSynMumpsBase::UnknownProc() {
  FTokenID = tkUnknown;
  ++FRun;
}

void TSynMumpsBase::ScanLinePrefix() {
  std::size_t i = 0;
  while (i < FLen && At(FLine, i) <= ' ') ++i;
  FFirstNonBlank = i;
  i = 0;
  while (i < FLen && (FLine[i] == ' ' || FLine[i] == '#')) ++i;
  FFirstNonSpaceOrHash = i;
  FPrefixKnown = true;
}

void TSynMumpsBase::DirectiveProc() {
  if (!FPrefixKnown) ScanLinePrefix();
  if (FFirstNonBlank >= FRun) {  // only white space before the "#": a directive line
    FTokenID = tkDirective;
    ++FRun;
    if (RunToLineBreak()) FRange = rsBegin;
    return;
  }
  if (FLine[FRun + 1] == '#') {  // "##class" and the like
    FTokenID = tkKey;
    ++FRun;
    while (kNameChars[At(FLine, FRun)] & kNameHash) ++FRun;
    FRange = rsBegin;
    return;
  }
  if (FFirstNonSpaceOrHash >= FRun) {
    FTokenID = tkDirective;
    ++FRun;
    while (kNameChars[At(FLine, FRun)] & kNameHash) ++FRun;
    FRange = rsBegin;
    return;
  }
  SymbolProc();  // "#" as the modulo operator
}

void TSynMumpsBase::SlashProc() {
  const char next = FLine[FRun + 1];
  if (next == '/') {
    FTokenID = tkComment;
    FRun += 2;
    if (RunToLineBreak()) FRange = rsBegin;
  } else if (next == '*') {
    FTokenID = tkComment;
    FRange = rsAnsiC;
    FRun += 2;  // "/*/" opens a comment: the closing pair is looked for after the opening one
    if (RunToCommentEnd()) FRange = rsBegin;
  } else {
    SymbolProc();
  }
}

void TSynMumpsBase::AnsiCProc() {
  const unsigned char c = At(FLine, FRun);
  if (c == 0 && AtEnd(FRun)) {
    FTokenID = tkNull;  // the comment goes on in the next line
    return;
  }
  if (c == '\r' || c == '\n') {
    FTokenID = tkSpace;
    ++FRun;
    return;
  }
  FTokenID = tkComment;
  if (RunToCommentEnd()) FRange = rsBegin;
}

}  // namespace orvane::highlight
