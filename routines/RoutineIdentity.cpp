#include "routines/RoutineIdentity.h"

#include <cctype>
#include <limits>

namespace orvane::routines {

namespace {
bool IsAsciiAlnum(unsigned char C) {
  return (C >= '0' && C <= '9') || (C >= 'A' && C <= 'Z') || (C >= 'a' && C <= 'z');
}
char Upper(char C) { return (C >= 'a' && C <= 'z') ? char(C - 'a' + 'A') : C; }
}  // namespace

bool IsValidRoutineName(std::string_view Name) {
  const std::size_t Length = Name.size();
  std::string_view Rest = Name;
  if (!Rest.empty() && Rest.front() == '%') Rest.remove_prefix(1);
  for (char C : Rest)
    if (!IsAsciiAlnum(static_cast<unsigned char>(C))) return false;
  return Length > 0 && Length < 32;
}

std::string NormalizeRoutineType(std::string_view Text) {
  if (Text.empty()) return "INT";
  if (Text.front() == '.') Text = Text.substr(1, 3);
  for (const char* Known : {"INT", "INC", "MAC"})
    if (SameText(Text, Known)) return Known;
  return "INT";
}

std::string RoutineGlobal(std::string_view Type) {
  if (SameText(Type, "MAC")) return "rMAC";
  if (SameText(Type, "INC")) return "rINC";
  return "ROUTINE";
}

int RoutineImageIndex(std::string_view Type) {
  if (SameText(Type, "MAC")) return 1;
  if (SameText(Type, "INC")) return 2;
  return 0;
}

std::string FullRoutineName(std::string_view Name, std::string_view Type) {
  std::string Result(Name);
  Result += '.';
  Result += Type;
  return Result;
}

std::string UpperCase(std::string_view Text) {
  std::string Result(Text);
  for (char& C : Result) C = Upper(C);
  return Result;
}

bool SameText(std::string_view A, std::string_view B) {
  if (A.size() != B.size()) return false;
  for (std::size_t I = 0; I < A.size(); ++I)
    if (Upper(A[I]) != Upper(B[I])) return false;
  return true;
}

std::string Trim(std::string_view Text) {
  // Control characters and blanks, as the platform's Trim does.
  std::size_t Begin = 0, End = Text.size();
  while (Begin < End && static_cast<unsigned char>(Text[Begin]) <= ' ') ++Begin;
  while (End > Begin && static_cast<unsigned char>(Text[End - 1]) <= ' ') --End;
  return std::string(Text.substr(Begin, End - Begin));
}

long long LeadingInteger(std::string_view Text) {
  std::size_t I = 0;
  bool Negative = false;
  if (I < Text.size() && (Text[I] == '-' || Text[I] == '+')) Negative = Text[I++] == '-';
  long long Value = 0;
  const long long Limit = std::numeric_limits<long long>::max() / 10 - 9;
  for (; I < Text.size() && Text[I] >= '0' && Text[I] <= '9'; ++I)
    if (Value < Limit) Value = Value * 10 + (Text[I] - '0');  // saturates: only zero matters
  return Negative ? -Value : Value;
}

long long StrToIntDef(std::string_view Text, long long Default) {
  std::size_t I = 0;
  if (I < Text.size() && (Text[I] == '-' || Text[I] == '+')) ++I;
  if (I == Text.size() || Text.size() - I > 18) return Default;
  for (std::size_t J = I; J < Text.size(); ++J)
    if (Text[J] < '0' || Text[J] > '9') return Default;
  return LeadingInteger(Text);
}

std::string MQuoted(std::string_view Text) {
  std::string Result;
  Result.reserve(Text.size() + 2);
  for (char C : Text) {
    if (C == '"') Result += '"';
    Result += C;
  }
  return Result;
}

std::string FormatTemplate(std::string_view Template, std::initializer_list<std::string_view> Args) {
  std::string Result;
  Result.reserve(Template.size() + 64);
  auto Next = Args.begin();
  for (std::size_t I = 0; I < Template.size(); ++I) {
    if (Template[I] == '%' && I + 1 < Template.size()) {
      if (Template[I + 1] == '%') {
        Result += '%';
        ++I;
        continue;
      }
      if (Template[I + 1] == 's') {
        if (Next != Args.end()) Result += *Next++;
        ++I;
        continue;
      }
    }
    Result += Template[I];
  }
  return Result;
}

}  // namespace orvane::routines
