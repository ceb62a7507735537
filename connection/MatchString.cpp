#include "connection/MatchString.h"

#include <unordered_map>

namespace orvane::connection {

namespace {

// The match of the suffixes S[I..] and M[J..] with "?" and "*", remembered per position pair:
// masks with many "*" stay linear in the number of pairs instead of trying every split again.
class TWildcard {
 public:
  TWildcard(std::string_view S, std::string_view M) : FS(S), FM(M) {}

  bool Match(std::size_t I, std::size_t J, char OneChar, char AnyChars) {
    while (I < FS.size() && J < FM.size()) {
      const char C = FM[J];
      if (C == OneChar) {
        ++I;
        ++J;
      } else if (C == AnyChars) {
        ++J;
        while (I < FS.size() && !Nested(I, J)) ++I;
      } else if (FS[I] == C) {
        ++I;
        ++J;
      } else {
        I = FS.size();
      }
    }
    if (I == FS.size() && J == FM.size()) return true;
    return FM.size() - J == 1 && FM[J] == AnyChars;
  }

 private:
  bool Nested(std::size_t I, std::size_t J) {
    const std::uint64_t Key = (static_cast<std::uint64_t>(I) << 32) | J;
    const auto Found = FMemo.find(Key);
    if (Found != FMemo.end()) return Found->second;
    const bool Result = Match(I, J, '?', '*');
    FMemo.emplace(Key, Result);
    return Result;
  }

  std::string_view FS;
  std::string_view FM;
  std::unordered_map<std::uint64_t, bool> FMemo;
};

std::string Upper(std::string_view Text) {
  std::string Out(Text);
  for (char& C : Out)
    if (C >= 'a' && C <= 'z') C = static_cast<char>(C - 'a' + 'A');
  return Out;
}

}  // namespace

bool MatchString(std::string_view Text, std::string_view Mask, bool CaseSensitive, char OneChar,
                 char AnyChars) {
  if (CaseSensitive) return TWildcard(Text, Mask).Match(0, 0, OneChar, AnyChars);
  const std::string S = Upper(Text);
  const std::string M = Upper(Mask);
  return TWildcard(S, M).Match(0, 0, OneChar, AnyChars);
}

std::string StrToCharStr(std::string_view Text) {
  if (Text.empty()) return "\"\"";
  std::string Out = "$C(";
  Out.reserve(Text.size() * 4 + 4);
  bool First = true;
  for (unsigned char C : Text) {
    if (!First) Out += ',';
    First = false;
    Out += std::to_string(static_cast<unsigned>(C));
  }
  Out += ')';
  return Out;
}

}  // namespace orvane::connection
