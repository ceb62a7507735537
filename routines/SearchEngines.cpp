#include "routines/SearchEngines.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <array>
#include <cstring>
#include <mutex>

namespace orvane::routines {

namespace {

bool IsLatin1Upper(unsigned B) { return B >= 0xC0 && B <= 0xDE && B != 0xD7; }
bool IsLatin1Lower(unsigned B) { return B >= 0xDF && B != 0xF7; }

struct TByteTables {
  std::array<bool, 256> Word{};
  std::array<unsigned char, 256> Fold{};
  TByteTables() {
    for (unsigned B = 0; B < 256; ++B) {
      const bool AsciiLetter = (B >= 'A' && B <= 'Z') || (B >= 'a' && B <= 'z');
      Word[B] = AsciiLetter || (B >= '0' && B <= '9') || B == '%' || IsLatin1Upper(B) || IsLatin1Lower(B);
      Fold[B] = static_cast<unsigned char>((B >= 'A' && B <= 'Z') || IsLatin1Upper(B) ? B + 32 : B);
    }
  }
};

const TByteTables& ByteTables() {
  static const TByteTables Tables;
  return Tables;
}

// PCRE2's character tables for Latin-1: case folding, \w, \d, \s and the POSIX classes as in
// the C locale for ASCII, with the Latin-1 letters added as letters of their case. The
// library only builds tables from the process locale (which the GUI sets from the
// environment), so the same text would match differently on different desktops.
//
// The layout (lower-case map, flip-case map, ten 32-byte class bitmaps, the type bytes) is the
// library's, not its API: it is checked against pcre2_maketables on the ASCII half, where the
// locale makes no difference, and the library's own tables are used when it does not agree.
class TLatin1Tables {
 public:
  TLatin1Tables() {
    constexpr std::size_t ClassBits = 512, TypeBytes = 832, Length = 1088;
    auto Build = [](bool Latin1, std::array<unsigned char, Length>& T) {
      T.fill(0);
      for (unsigned B = 0; B < 256; ++B) {
        const bool HighOk = Latin1 || B < 128;
        const bool Upper = (B >= 'A' && B <= 'Z') || (HighOk && IsLatin1Upper(B) && B >= 128);
        const bool Lower = (B >= 'a' && B <= 'z') || (HighOk && IsLatin1Lower(B) && B >= 128);
        const bool Digit = B >= '0' && B <= '9';
        const bool Space = B == ' ' || (B >= '\t' && B <= '\r');
        const bool XDigit = Digit || (B >= 'A' && B <= 'F') || (B >= 'a' && B <= 'f');
        const bool Word = Upper || Lower || Digit || B == '_';
        const bool Graph = (B > 32 && B < 127) || ((Upper || Lower) && B >= 128);
        const bool Print = Graph || B == ' ';
        const bool Punct = Graph && !(Upper || Lower || Digit);
        const bool Cntrl = B < 32 || B == 127;
        T[B] = static_cast<unsigned char>(Upper ? B + 32 : B);
        T[256 + B] = static_cast<unsigned char>(Upper ? B + 32 : Lower && B != 0xDF && B != 0xFF ? B - 32 : B);
        const bool Classes[10] = {Space, XDigit, Digit, Upper, Lower, Word, Graph, Print, Punct, Cntrl};
        for (int C = 0; C < 10; ++C)
          if (Classes[C]) T[ClassBits + 32 * C + B / 8] |= static_cast<unsigned char>(1u << (B % 8));
        unsigned Type = 0;
        if (Space) Type |= 0x01;
        if (Upper || Lower) Type |= 0x02;
        if (Lower) Type |= 0x04;
        if (Digit) Type |= 0x08;
        if (Word) Type |= 0x10;
        T[TypeBytes + B] = static_cast<unsigned char>(Type);
      }
    };
    std::array<unsigned char, Length> Ascii;
    Build(false, Ascii);
    const unsigned char* Library = pcre2_maketables(nullptr);
    bool Agrees = Library != nullptr;
    for (unsigned B = 0; Agrees && B < 128; ++B) {
      Agrees = Library[B] == Ascii[B] && Library[256 + B] == Ascii[256 + B] &&
               Library[TypeBytes + B] == Ascii[TypeBytes + B];
      for (int C = 0; Agrees && C < 10; ++C) {
        const unsigned Mask = 1u << (B % 8);
        Agrees = (Library[ClassBits + 32 * C + B / 8] & Mask) == (Ascii[ClassBits + 32 * C + B / 8] & Mask);
      }
    }
    if (Agrees) {
      Build(true, FOwn);
      FTables = FOwn.data();
    } else {
      FTables = Library;
    }
    FLibrary = Library;
  }
  ~TLatin1Tables() { pcre2_maketables_free(nullptr, FLibrary); }
  const unsigned char* Tables() const { return FTables; }

 private:
  std::array<unsigned char, 1088> FOwn{};
  const unsigned char* FTables = nullptr;
  const unsigned char* FLibrary = nullptr;
};

const unsigned char* Latin1Tables() {
  static const TLatin1Tables Tables;
  return Tables.Tables();
}

}  // namespace

bool IsSearchWordByte(unsigned char Byte) { return ByteTables().Word[Byte]; }
unsigned char FoldLatin1(unsigned char Byte) { return ByteTables().Fold[Byte]; }

bool TSearchEngine::AtWordBounds(std::string_view Line, std::size_t Start, std::size_t End) {
  if (Start > 0 && IsSearchWordByte(static_cast<unsigned char>(Line[Start - 1]))) return false;
  if (End < Line.size() && IsSearchWordByte(static_cast<unsigned char>(Line[End]))) return false;
  return true;
}

// ---- Plain --------------------------------------------------------------------------------

void TPlainSearchEngine::SetPattern(std::string_view Pattern) {
  FPattern.assign(Pattern);
  if (!FOptions.MatchCase)
    for (char& C : FPattern) C = static_cast<char>(FoldLatin1(static_cast<unsigned char>(C)));
  FHasLineBreak = FPattern.find_first_of("\r\n") != std::string::npos;
}

std::string_view TPlainSearchEngine::Prepared(std::string_view Line) {
  if (FOptions.MatchCase) return Line;
  FFolded.resize(Line.size());
  const auto& Fold = ByteTables().Fold;
  for (std::size_t I = 0; I < Line.size(); ++I) FFolded[I] = static_cast<char>(Fold[static_cast<unsigned char>(Line[I])]);
  return FFolded;
}

std::size_t TPlainSearchEngine::Next(std::string_view Line, std::size_t From, std::size_t& End) {
  while (From + FPattern.size() <= Line.size()) {
    const void* Hit = ::memmem(Line.data() + From, Line.size() - From, FPattern.data(), FPattern.size());
    if (!Hit) return std::string_view::npos;
    const std::size_t Start = static_cast<std::size_t>(static_cast<const char*>(Hit) - Line.data());
    End = Start + FPattern.size();
    if (!FOptions.WholeWord || AtWordBounds(Line, Start, End)) return Start;
    From = Start + 1;
  }
  return std::string_view::npos;
}

int TPlainSearchEngine::FindAll(std::string_view Line) {
  if (FPattern.empty()) return 0;
  const std::string_view Text = Prepared(Line);
  int Count = 0;
  std::size_t From = 0, End = 0;
  while (Next(Text, From, End) != std::string_view::npos) {
    ++Count;
    From = End;
  }
  return Count;
}

bool TPlainSearchEngine::Matches(std::string_view Line) {
  if (FPattern.empty()) return false;
  std::size_t End = 0;
  return Next(Prepared(Line), 0, End) != std::string_view::npos;
}

bool TPlainSearchEngine::MayMatchText(std::string_view Text) {
  // A match inside a line is a match inside the text; the line breaks around it are no word
  // bytes, just as the ends of the line are not.
  return FHasLineBreak || Matches(Text);
}

// ---- Regular expression -------------------------------------------------------------------

struct TRegexSearchEngine::TCompiled {
  pcre2_compile_context* Context = nullptr;
  pcre2_code* Code = nullptr;
  pcre2_match_data* Match = nullptr;
  pcre2_match_context* MatchContext = nullptr;
  pcre2_jit_stack* Stack = nullptr;
  ~TCompiled() { Clear(); }
  void Clear() {
    if (Match) pcre2_match_data_free(Match);
    if (Code) pcre2_code_free(Code);
    if (MatchContext) pcre2_match_context_free(MatchContext);
    if (Stack) pcre2_jit_stack_free(Stack);
    if (Context) pcre2_compile_context_free(Context);
    Match = nullptr;
    Code = nullptr;
    MatchContext = nullptr;
    Stack = nullptr;
    Context = nullptr;
  }
};

TRegexSearchEngine::TRegexSearchEngine(TSearchEngineOptions Options)
    : TSearchEngine(Options), FCompiled(std::make_unique<TCompiled>()) {}

TRegexSearchEngine::~TRegexSearchEngine() = default;

void TRegexSearchEngine::SetPattern(std::string_view Pattern) {
  FCompiled->Clear();
  if (Pattern.empty()) return;
  TCompiled& C = *FCompiled;
  C.Context = pcre2_compile_context_create(nullptr);
  pcre2_set_character_tables(C.Context, Latin1Tables());
  int ErrorCode = 0;
  PCRE2_SIZE ErrorOffset = 0;
  const uint32_t Flags = FOptions.MatchCase ? 0 : PCRE2_CASELESS;
  C.Code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(Pattern.data()), Pattern.size(), Flags, &ErrorCode,
                         &ErrorOffset, C.Context);
  if (!C.Code) {
    PCRE2_UCHAR Message[256];
    pcre2_get_error_message(ErrorCode, Message, sizeof Message);
    C.Clear();
    throw ESearchError("invalid regular expression \"" + std::string(Pattern) + "\": " +
                       reinterpret_cast<const char*>(Message) + " at offset " + std::to_string(ErrorOffset));
  }
  // Without the JIT (a platform that lacks it) the interpreter gives the same matches.
  if (pcre2_jit_compile(C.Code, PCRE2_JIT_COMPLETE) == 0) {
    C.Stack = pcre2_jit_stack_create(32 * 1024, 1024 * 1024, nullptr);
    C.MatchContext = pcre2_match_context_create(nullptr);
    if (C.Stack && C.MatchContext) pcre2_jit_stack_assign(C.MatchContext, nullptr, C.Stack);
  }
  if (!C.MatchContext) C.MatchContext = pcre2_match_context_create(nullptr);
  C.Match = pcre2_match_data_create_from_pattern(C.Code, nullptr);
}

std::size_t TRegexSearchEngine::Next(std::string_view Line, std::size_t From, std::size_t& End) {
  TCompiled& C = *FCompiled;
  while (From <= Line.size()) {
    const int Result = pcre2_match(C.Code, reinterpret_cast<PCRE2_SPTR>(Line.data()), Line.size(), From, 0, C.Match,
                                   C.MatchContext);
    if (Result == PCRE2_ERROR_NOMATCH) return std::string_view::npos;
    if (Result < 0) {
      PCRE2_UCHAR Message[256];
      pcre2_get_error_message(Result, Message, sizeof Message);
      throw ESearchError(std::string("the regular expression could not be matched: ") +
                         reinterpret_cast<const char*>(Message));
    }
    const PCRE2_SIZE* Vector = pcre2_get_ovector_pointer(C.Match);
    const std::size_t Start = Vector[0];
    End = Vector[1];
    // \K can put the end before the start; such a match is taken as empty.
    if (End < Start) End = Start;
    if (!FOptions.WholeWord || AtWordBounds(Line, Start, End)) return Start;
    From = Start + 1;
  }
  return std::string_view::npos;
}

int TRegexSearchEngine::FindAll(std::string_view Line) {
  if (!FCompiled->Code) return 0;
  int Count = 0;
  std::size_t From = 0, End = 0;
  for (;;) {
    const std::size_t Start = Next(Line, From, End);
    if (Start == std::string_view::npos) break;
    ++Count;
    // An empty match would be found again at the same place.
    From = End > Start ? End : Start + 1;
    if (From > Line.size()) break;
  }
  return Count;
}

bool TRegexSearchEngine::Matches(std::string_view Line) {
  if (!FCompiled->Code) return false;
  std::size_t End = 0;
  return Next(Line, 0, End) != std::string_view::npos;
}

std::unique_ptr<TSearchEngine> CreateSearchEngine(bool RegularExpression, TSearchEngineOptions Options) {
  if (RegularExpression) return std::make_unique<TRegexSearchEngine>(Options);
  return std::make_unique<TPlainSearchEngine>(Options);
}

}  // namespace orvane::routines
