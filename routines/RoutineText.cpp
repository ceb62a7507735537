#include "routines/RoutineText.h"

#include <algorithm>

#include "routines/RoutineIdentity.h"

namespace orvane::routines {

namespace {
bool IsLabelChar(unsigned char C) {
  return (C >= '0' && C <= '9') || (C >= 'A' && C <= 'Z') || (C >= 'a' && C <= 'z') || C == '%';
}
bool IsWordChar(unsigned char C) { return IsLabelChar(C) || C == '+'; }
}  // namespace

std::vector<std::string> SplitTextLines(std::string_view Text) {
  std::vector<std::string> Lines;
  std::size_t Start = 0;
  const std::size_t N = Text.size();
  while (Start < N) {
    std::size_t I = Start;
    while (I < N && Text[I] != '\r' && Text[I] != '\n') ++I;
    Lines.emplace_back(Text.substr(Start, I - Start));
    if (I < N && Text[I] == '\r') ++I;
    if (I < N && Text[I] == '\n') ++I;
    Start = I;
  }
  return Lines;
}

std::string LabelOfLine(std::string_view Line) {
  std::size_t I = 0;
  while (I < Line.size() && IsLabelChar(static_cast<unsigned char>(Line[I]))) ++I;
  return std::string(Line.substr(0, I));
}

TLabelOffset ParseLabelOffset(std::string_view Text) {
  TLabelOffset Result;
  const std::size_t Plus = Text.find('+');
  Result.Label = LabelOfLine(Trim(Text.substr(0, Plus)));
  if (Plus != std::string_view::npos) {
    std::string_view After = Text.substr(Plus + 1);
    Result.Offset = StrToIntDef(Trim(After.substr(0, After.find('+'))), 0);
  }
  return Result;
}

int FindLabelLine(const std::vector<std::string>& Lines, std::string_view Text) {
  const TLabelOffset Target = ParseLabelOffset(Text);
  const long long Count = static_cast<long long>(Lines.size());
  if (Count == 0) return -1;
  long long Line = -1;
  if (Target.Label.empty()) {
    if (Target.Offset < 1) return -1;
    Line = Target.Offset - 1;
  } else {
    for (long long I = 0; I < Count && Line < 0; ++I)
      if (LabelOfLine(Lines[static_cast<std::size_t>(I)]) == Target.Label) Line = I;
    if (Line < 0) return -1;
    Line += Target.Offset;
  }
  if (Line < 0) Line = 0;
  if (Line >= Count) Line = Count - 1;
  return static_cast<int>(Line);
}

std::vector<std::string> LabelsOfLines(const std::vector<std::string>& Lines) {
  std::vector<std::string> Labels;
  for (const std::string& Line : Lines)
    if (!Line.empty() && IsLabelChar(static_cast<unsigned char>(Line[0])))
      Labels.push_back(LabelOfLine(Line));
  return Labels;
}

std::string WordAtColumn(std::string_view Line, long long Column) {
  const long long N = static_cast<long long>(Line.size());
  if (Column < 0) Column = 0;
  auto At = [&](long long I) { return static_cast<unsigned char>(Line[static_cast<std::size_t>(I)]); };
  long long End = Column;
  bool SeenCaret = false;
  while (End < N) {
    const unsigned char C = At(End);
    if (IsWordChar(C)) {
      ++End;
    } else if (C == '^' && !SeenCaret) {
      SeenCaret = true;
      ++End;
    } else {
      break;
    }
  }
  if (Column > N) return std::string();  // blank space past the end of the line
  long long Start = Column;
  while (Start > 0 && (IsWordChar(At(Start - 1)) || At(Start - 1) == '^')) --Start;
  return std::string(Line.substr(static_cast<std::size_t>(Start), static_cast<std::size_t>(End - Start)));
}

std::vector<std::string> SplitCommaText(std::string_view Text) {
  std::vector<std::string> Items;
  std::size_t P = 0;
  const std::size_t N = Text.size();
  auto Blank = [&](std::size_t I) { return I < N && static_cast<unsigned char>(Text[I]) <= ' '; };
  while (Blank(P)) ++P;
  while (P < N) {
    std::string Item;
    if (Text[P] == '"') {
      ++P;
      while (P < N) {
        if (Text[P] == '"') {
          if (P + 1 < N && Text[P + 1] == '"') {
            Item += '"';
            P += 2;
            continue;
          }
          ++P;
          break;
        }
        Item += Text[P++];
      }
    } else {
      const std::size_t Begin = P;
      while (P < N && static_cast<unsigned char>(Text[P]) > ' ' && Text[P] != ',') ++P;
      Item.assign(Text.substr(Begin, P - Begin));
    }
    Items.push_back(std::move(Item));
    while (Blank(P)) ++P;
    if (P < N && Text[P] == ',') {
      if (P + 1 == N) Items.emplace_back();
      do ++P;
      while (Blank(P));
    }
  }
  return Items;
}

std::string JoinCommaText(const std::vector<std::string>& Items) {
  std::string Result;
  for (std::size_t I = 0; I < Items.size(); ++I) {
    if (I > 0) Result += ',';
    const std::string& Item = Items[I];
    bool NeedsQuotes = Item.empty() && Items.size() == 1;
    for (char C : Item)
      if (static_cast<unsigned char>(C) <= ' ' || C == ',' || C == '"') NeedsQuotes = true;
    if (!NeedsQuotes) {
      Result += Item;
      continue;
    }
    Result += '"';
    for (char C : Item) {
      if (C == '"') Result += '"';
      Result += C;
    }
    Result += '"';
  }
  return Result;
}

std::string DocumentCaption(std::string_view Name, std::string_view Type, std::string_view Namespace,
                            std::string_view ConnectionNamespace, bool Modified) {
  std::string Caption;
  if (!Namespace.empty() && !SameText(Namespace, ConnectionNamespace) && !Name.empty()) {
    Caption = "|\"" + UpperCase(Namespace) + "\"|" + FullRoutineName(Name, Type);
  } else if (!Name.empty()) {
    Caption = FullRoutineName(Name, Type);
  }
  if (Modified) Caption += " *";
  return Caption;
}

}  // namespace orvane::routines
