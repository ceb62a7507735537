#include "interchange/GlobalFiles.h"

#include <cerrno>
#include <cstdio>

#include "routines/RoutineIdentity.h"

namespace orvane::interchange {

const char* const GlobalLoaderText = "n l r l f  r l q:$e(l)'=\"^\"  r @l ";
const char* const GlobalTagExpression = "\"OrvaneRE \"_$zd($h,3)_\" \"_$zt($p($h,\",\",2),2)";

std::string GlobalLayoutName(TGlobalLayout Layout) {
  switch (Layout) {
    case glCacheStream: return "Cache stream";
    case glMsmStream: return "MSM stream";
    case glCacheVariable: return "Cache variable length";
    default: return "MSM variable length";
  }
}

std::optional<TGlobalLayout> GlobalLayoutFromName(const std::string& Name) {
  const std::string Lower = [&] {
    std::string Text = Name;
    for (char& C : Text)
      if (C >= 'A' && C <= 'Z') C = static_cast<char>(C - 'A' + 'a');
    return Text;
  }();
  if (Lower == "cache-stream" || Lower == "cache stream") return glCacheStream;
  if (Lower == "msm-stream" || Lower == "msm stream") return glMsmStream;
  if (Lower == "cache-variable" || Lower == "cache variable length") return glCacheVariable;
  if (Lower == "msm-variable" || Lower == "msm variable length") return glMsmVariable;
  return std::nullopt;
}

TRecordEncoding GlobalLayoutEncoding(TGlobalLayout Layout) { return IsStreamLayout(Layout) ? reLine : reCounted; }
bool IsMsmLayout(TGlobalLayout Layout) { return Layout == glMsmStream || Layout == glMsmVariable; }
bool IsStreamLayout(TGlobalLayout Layout) { return Layout == glCacheStream || Layout == glMsmStream; }

std::pair<std::string, std::string> GlobalHeaderRecords(TGlobalLayout Layout, bool AutoLoad,
                                                        const std::string& HeaderText, const std::string& Tag) {
  if (AutoLoad) {
    if (!IsStreamLayout(Layout))
      throw EInterchangeError("Autoimport header requires one of stream format, select one again.");
    return {std::string(GlobalLoaderText) + (IsMsmLayout(Layout) ? " ; ~Format=6.S~" : " ; ~Format=5.S~"), Tag};
  }
  switch (Layout) {
    case glCacheStream: return {HeaderText + " ; ~Format=5.S~", Tag};
    case glCacheVariable: return {HeaderText + " ; ~Format=5.V~", Tag};
    case glMsmStream: return {Tag + "~Format=6.S~", HeaderText};
    default: return {Tag + "~Format=6.V~", HeaderText};
  }
}

std::optional<TGlobalLayout> DetectGlobalLayout(const std::string& FileName) {
  std::FILE* File = std::fopen(FileName.c_str(), "rb");
  if (!File) throw EInterchangeError(FileErrorMessage("Cannot open file", FileName, errno));
  std::string Head(MaxRecordLength + 2, '\0');
  Head.resize(std::fread(Head.data(), 1, Head.size(), File));
  std::fclose(File);
  // A counted file's first record: its length, then the text with the tag at its end.
  if (Head.size() >= 2) {
    const std::size_t Length = static_cast<unsigned char>(Head[0]) | (static_cast<unsigned char>(Head[1]) << 8);
    if (Length + 2 <= Head.size()) {
      const std::string First = Head.substr(2, Length);
      if (First.find("~Format=5.V~") != std::string::npos) return glCacheVariable;
      if (First.find("~Format=6.V~") != std::string::npos) return glMsmVariable;
    }
  }
  const std::string Line = Head.substr(0, Head.find('\n'));
  if (Line.find("~Format=5.S~") != std::string::npos) return glCacheStream;
  if (Line.find("~Format=6.S~") != std::string::npos) return glMsmStream;
  return std::nullopt;
}

TGlobalFileInfo GlobalFileInfo(TGlobalLayout Layout, const std::string& Record1, const std::string& Record2) {
  const std::size_t At = Record1.find("~Format=");
  const std::string UpToFormat = At == std::string::npos ? Record1 : Record1.substr(0, At);
  if (IsMsmLayout(Layout)) return {Record2, UpToFormat};
  return {UpToFormat, Record2};
}

bool LayoutCarries(TGlobalLayout Layout, const std::string& Record) {
  if (Record.size() > MaxRecordLength) return false;
  if (!IsStreamLayout(Layout)) return true;
  if (Record.find('\n') != std::string::npos) return false;
  return Record.empty() || Record.back() != '\r';
}

namespace {

bool IsDigit(char C) { return C >= '0' && C <= '9'; }
bool IsLetter(char C) { return (C >= 'A' && C <= 'Z') || (C >= 'a' && C <= 'z'); }

// A string literal at Pos: quotes, inner quotes doubled.
bool StringLiteral(const std::string& Text, std::size_t& Pos) {
  if (Pos >= Text.size() || Text[Pos] != '"') return false;
  ++Pos;
  for (;;) {
    if (Pos >= Text.size()) return false;  // unbalanced
    if (Text[Pos] == '"') {
      if (Pos + 1 < Text.size() && Text[Pos + 1] == '"') {
        Pos += 2;
        continue;
      }
      ++Pos;
      return true;
    }
    ++Pos;
  }
}

// Digits with at most one ".", an optional leading "-", an optional exponent.
bool NumericLiteral(const std::string& Text, std::size_t& Pos) {
  std::size_t P = Pos;
  if (P < Text.size() && Text[P] == '-') ++P;
  bool Digits = false, Dot = false;
  while (P < Text.size() && (IsDigit(Text[P]) || (Text[P] == '.' && !Dot))) {
    if (Text[P] == '.') Dot = true;
    else Digits = true;
    ++P;
  }
  if (!Digits) return false;
  if (P < Text.size() && Text[P] == 'E') {
    std::size_t E = P + 1;
    if (E < Text.size() && (Text[E] == '+' || Text[E] == '-')) ++E;
    if (E >= Text.size() || !IsDigit(Text[E])) return false;
    while (E < Text.size() && IsDigit(Text[E])) ++E;
    P = E;
  }
  Pos = P;
  return true;
}

// $C or $CHAR with decimal codes only: how $QUERY spells control characters in a subscript.
bool CharLiteral(const std::string& Text, std::size_t& Pos) {
  std::size_t P = Pos;
  if (P >= Text.size() || Text[P] != '$') return false;
  ++P;
  std::size_t NameEnd = P;
  while (NameEnd < Text.size() && IsLetter(Text[NameEnd])) ++NameEnd;
  const std::string Name = routines::UpperCase(Text.substr(P, NameEnd - P));
  if (Name != "C" && Name != "CHAR") return false;
  P = NameEnd;
  if (P >= Text.size() || Text[P] != '(') return false;
  ++P;
  for (;;) {
    std::size_t Digits = 0;
    while (P < Text.size() && IsDigit(Text[P])) ++P, ++Digits;
    if (Digits == 0 || Digits > 5 || P >= Text.size()) return false;
    if (Text[P] == ')') break;
    if (Text[P] != ',') return false;
    ++P;
  }
  Pos = P + 1;
  return true;
}

// String literals and $C(...) joined by "_".
bool StringSubscript(const std::string& Text, std::size_t& Pos) {
  for (;;) {
    if (!(StringLiteral(Text, Pos) || CharLiteral(Text, Pos))) return false;
    if (Pos < Text.size() && Text[Pos] == '_') {
      ++Pos;
      continue;
    }
    return true;
  }
}

}  // namespace

bool IsLiteralGlobalReference(const std::string& Reference) {
  const std::string& R = Reference;
  if (R.size() < 2 || R[0] != '^') return false;
  std::size_t Pos = 1;
  if (R[Pos] == '%') ++Pos;
  else if (!IsLetter(R[Pos])) return false;
  while (Pos < R.size() && (IsLetter(R[Pos]) || IsDigit(R[Pos]) || R[Pos] == '.')) ++Pos;
  if (Pos == R.size()) return true;
  if (R[Pos] != '(') return false;
  ++Pos;
  for (;;) {
    if (Pos < R.size() && (R[Pos] == '"' || R[Pos] == '$')) {
      if (!StringSubscript(R, Pos)) return false;
    } else if (!NumericLiteral(R, Pos)) {
      return false;
    }
    if (Pos >= R.size()) return false;
    if (R[Pos] == ',') {
      ++Pos;
      continue;
    }
    return R[Pos] == ')' && Pos + 1 == R.size();
  }
}

bool PassesImportFilter(const std::string& Reference, const std::string& NameSpace) {
  if (!IsLiteralGlobalReference(Reference)) return false;
  if (Reference.compare(1, 5, "mtemp") == 0) return false;
  if (Reference == "^rOBJ" || Reference.rfind("^rOBJ(", 0) == 0) return false;
  if (Reference == "^ROUTINE" || Reference.rfind("^ROUTINE(", 0) == 0) return false;
  if (Reference[1] == '%' && !routines::SameText(NameSpace, "%SYS")) return false;
  return true;
}

}  // namespace orvane::interchange
