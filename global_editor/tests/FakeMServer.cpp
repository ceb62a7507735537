#include "global_editor/tests/FakeMServer.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "global_editor/Geutils.h"
#include "mvalues/TMList.h"

namespace orvane::global_editor::testing {

namespace {

struct EMError {
  std::string Code;
};

[[noreturn]] void Fail(const std::string& Code) { throw EMError{Code}; }

// A value as the evaluator keeps it: M strings, with a note of whether it came from a number,
// which decides the kind of a $LIST element.
struct TValue {
  std::string Text;
  bool Numeric = false;
};

struct TRef {
  bool Global = false;
  bool GlobalDirectory = false;  // ^$g(...)
  std::string Name;
  std::vector<std::string> Subscripts;
};

// "-012.50" style number text to its canonic form "-12.5"; empty for anything else.
std::string CanonicFromLiteral(std::string_view Text) {
  bool Negative = false;
  std::size_t I = 0;
  if (I < Text.size() && (Text[I] == '-' || Text[I] == '+')) Negative = Text[I++] == '-';
  std::string Int, Frac;
  while (I < Text.size() && std::isdigit(static_cast<unsigned char>(Text[I]))) Int += Text[I++];
  if (I < Text.size() && Text[I] == '.') {
    ++I;
    while (I < Text.size() && std::isdigit(static_cast<unsigned char>(Text[I]))) Frac += Text[I++];
  }
  if (I != Text.size() || (Int.empty() && Frac.empty())) return {};
  Int.erase(0, std::min(Int.find_first_not_of('0'), Int.size()));
  while (!Frac.empty() && Frac.back() == '0') Frac.pop_back();
  if (Int.empty() && Frac.empty()) return "0";
  std::string Result = Negative ? "-" : "";
  Result += Int;
  if (!Frac.empty()) Result += "." + Frac;
  return Result;
}

// The numeric interpretation of an M string: its longest leading number, 0 when none.
long double NumberOf(const std::string& Text) {
  std::size_t I = 0;
  if (I < Text.size() && (Text[I] == '-' || Text[I] == '+')) ++I;
  while (I < Text.size() && (std::isdigit(static_cast<unsigned char>(Text[I])) || Text[I] == '.')) ++I;
  const std::string Canonic = CanonicFromLiteral(Text.substr(0, I));
  return Canonic.empty() ? 0 : std::stold(Canonic);
}

std::string FormatNumber(long double Value) {
  char Buffer[64];
  std::snprintf(Buffer, sizeof Buffer, "%.15Lf", Value);
  const std::string Canonic = CanonicFromLiteral(Buffer);
  return Canonic.empty() ? "0" : Canonic;
}

int CompareCanonic(const std::string& A, const std::string& B) {
  const bool NA = A[0] == '-', NB = B[0] == '-';
  if (NA != NB) return NA ? -1 : 1;
  auto Split = [](const std::string& T, std::string& Int, std::string& Frac) {
    std::string_view V(T);
    if (V[0] == '-') V.remove_prefix(1);
    const auto Dot = V.find('.');
    Int = std::string(V.substr(0, Dot));
    Frac = Dot == std::string_view::npos ? "" : std::string(V.substr(Dot + 1));
    if (Int == "0") Int.clear();
  };
  std::string IA, FA, IB, FB;
  Split(A, IA, FA);
  Split(B, IB, FB);
  int Magnitude = 0;
  if (IA.size() != IB.size())
    Magnitude = IA.size() < IB.size() ? -1 : 1;
  else if (IA != IB)
    Magnitude = IA < IB ? -1 : 1;
  else if (FA != FB)
    Magnitude = FA < FB ? -1 : 1;
  return NA ? -Magnitude : Magnitude;
}

// As servers write a subscript in $QUERY and $NAME: control bytes as $c(...) joined by "_".
std::string QuoteSubscript(const std::string& S) {
  if (IsCanonicNumber(S)) return S;
  if (S.empty()) return "\"\"";
  std::string Result;
  for (std::size_t I = 0; I < S.size();) {
    if (!Result.empty()) Result += '_';
    if (static_cast<unsigned char>(S[I]) < 32 || S[I] == 127) {
      Result += "$c(";
      for (bool First = true; I < S.size() && (static_cast<unsigned char>(S[I]) < 32 || S[I] == 127); ++I) {
        if (!First) Result += ',';
        Result += std::to_string(static_cast<unsigned char>(S[I]));
        First = false;
      }
      Result += ')';
    } else {
      Result += '"';
      for (; I < S.size() && !(static_cast<unsigned char>(S[I]) < 32 || S[I] == 127); ++I) {
        Result += S[I];
        if (S[I] == '"') Result += '"';
      }
      Result += '"';
    }
  }
  return Result;
}

std::string FormatRef(const TRef& Ref) {
  std::string Result = (Ref.Global ? "^" : "") + Ref.Name;
  if (Ref.Subscripts.empty()) return Result;
  Result += '(';
  for (std::size_t I = 0; I < Ref.Subscripts.size(); ++I) {
    if (I) Result += ',';
    Result += QuoteSubscript(Ref.Subscripts[I]);
  }
  return Result + ")";
}

bool StartsWith(const std::vector<std::string>& Key, const std::vector<std::string>& Prefix) {
  return Key.size() >= Prefix.size() && std::equal(Prefix.begin(), Prefix.end(), Key.begin());
}

std::string Upper(std::string Text) {
  for (char& C : Text) C = static_cast<char>(std::toupper(static_cast<unsigned char>(C)));
  return Text;
}

}  // namespace

bool IsCanonicNumber(const std::string& Text) {
  return !Text.empty() && Text != "-" && CanonicFromLiteral(Text) == Text && Text[0] != '+';
}

int CollateSubscript(const std::string& A, const std::string& B) {
  if (A == B) return 0;
  if (A.empty()) return -1;
  if (B.empty()) return 1;
  const bool NA = IsCanonicNumber(A), NB = IsCanonicNumber(B);
  if (NA && NB) return CompareCanonic(A, B);
  if (NA) return -1;
  if (NB) return 1;
  return std::lexicographical_compare(
             A.begin(), A.end(), B.begin(), B.end(),
             [](char X, char Y) { return static_cast<unsigned char>(X) < static_cast<unsigned char>(Y); })
             ? -1
             : 1;
}

bool TSubscriptsLess::operator()(const std::vector<std::string>& A,
                                 const std::vector<std::string>& B) const {
  const std::size_t N = std::min(A.size(), B.size());
  for (std::size_t I = 0; I < N; ++I) {
    const int C = CollateSubscript(A[I], B[I]);
    if (C) return C < 0;
  }
  return A.size() < B.size();
}

// ---- The evaluator ---------------------------------------------------------------------------

class TFakeMServer::TEvaluator {
 public:
  TEvaluator(TFakeMServer& Server, std::string_view Text) : FServer(Server), FText(Text) {}

  TValue WholeExpression() {
    TValue V = Expression();
    if (FPos != FText.size()) Fail("<SYNTAX>");
    return V;
  }

  TRef WholeReference() {
    TRef R = Reference();
    if (FPos != FText.size()) Fail("<SYNTAX>");
    return R;
  }

  void Commands() {
    while (FPos < FText.size()) {
      while (Peek() == ' ') ++FPos;
      if (FPos >= FText.size()) break;
      std::string Word;
      while (std::isalpha(static_cast<unsigned char>(Peek()))) Word += FText[FPos++];
      Word = Upper(Word);
      if (Peek() == ' ' || FPos >= FText.size()) {
        if (FPos < FText.size()) ++FPos;
      } else {
        Fail("<SYNTAX>");
      }
      if (Word == "S" || Word == "SET") {
        do SetArgument()(); while (Take(','));
      } else if (Word == "K" || Word == "KILL") {
        if (Peek() == ' ' || FPos >= FText.size()) {
          FServer.FLocals.clear();
        } else {
          do {
            TRef R = Reference();
            KillRef(R);
          } while (Take(','));
        }
      } else if (Word == "F" || Word == "FOR") {
        For();
        return;
      } else if (Word == "ZN" || Word == "ZNSPACE") {
        const std::string Name = Upper(Expression().Text);
        if (!FServer.FNamespaces.count(Name)) Fail("<NAMESPACE>");
        FServer.FCurrent = Name;
      } else {
        Fail("<COMMAND>");
      }
      if (FPos < FText.size() && Peek() != ' ') Fail("<SYNTAX>");
    }
  }

  // The batched command lines of the global editor, run natively (this evaluator knows no DO,
  // IF or postconditions); false for any other line.
  bool RunItems(const std::function<void(const std::string&)>& OnItem) {
    using namespace orvane::global_editor;
    auto LocalText = [&](const std::string& Name) { return FServer.Local(Name); };
    auto Parse = [&](const std::string& Text) { return TEvaluator(FServer, Text).WholeReference(); };
    auto Number = [&](const std::string& Name) { return std::strtol(LocalText(Name).c_str(), nullptr, 10); };
    auto SetLocal = [&](const std::string& Name, const std::string& Value) { FServer.FLocals[Name][{}] = Value; };
    mvalues::TMList Codec;
    auto Cut = [&](const std::string& Value) {
      const long N = !Value.empty() && static_cast<unsigned char>(Value[0]) > 32 ? Number("gecut") : Number("gelcut");
      return Value.substr(0, static_cast<std::size_t>(std::max(N, 0L)));
    };
    if (FText == WalkStartLine) {
      const TRef Stop = Parse(LocalText("gestop"));
      const std::string Canonical = FormatRef(Stop);
      SetLocal("gestop", Canonical);
      SetLocal("gelev", std::to_string(Stop.Subscripts.size()));
      SetLocal("ref", Canonical);
      if (DataOf(Stop) % 2) OnItem(Codec.MakeStringList(Canonical));
      return true;
    }
    if (FText == WalkLine) {
      const TRef Stop = Parse(LocalText("gestop"));
      const long Max = Number("gemax");
      for (long Count = 0; Count < Max;) {
        const std::string Next = QueryOf(Parse(LocalText("ref")));
        SetLocal("ref", Next);
        if (Next.empty()) break;
        const TRef R = Parse(Next);
        if (R.Name != Stop.Name || R.Subscripts.size() < Stop.Subscripts.size() ||
            !std::equal(Stop.Subscripts.begin(), Stop.Subscripts.end(), R.Subscripts.begin()))
          break;
        OnItem(Codec.MakeStringList(Next));
        ++Count;
      }
      return true;
    }
    if (FText == GlobalsLine) {
      const std::string Prefix = LocalText("gepfx");
      std::string Name = Prefix;
      if (Prefix.size() > 1) {
        TRef Global;
        Global.Global = true;
        Global.Name = Prefix.substr(1);
        if (DataOf(Global) > 0) OnItem(Prefix);
      }
      for (;;) {
        TRef Directory;
        Directory.Global = Directory.GlobalDirectory = true;
        Directory.Subscripts = {Name};
        Name = OrderOf(Directory);
        if (Name.empty() || Name.compare(0, Prefix.size(), Prefix) != 0) break;
        OnItem(Name);
      }
      return true;
    }
    if (FText == PathLine) {
      mvalues::TMList List;
      List.SetAllList(LocalText("gem"));
      for (int I = 1; I <= List.GetLength(); ++I) {
        const TRef R = Parse(List.GetList(I));
        std::string Item = Codec.MakeStringList("^" + R.Name);
        TRef Level = R;
        for (std::size_t K = 1; K <= R.Subscripts.size(); ++K) {
          Level.Subscripts.assign(R.Subscripts.begin(), R.Subscripts.begin() + static_cast<long>(K));
          const int D = DataOf(Level);
          Item += Codec.MakeStringList(R.Subscripts[K - 1]) + Codec.MakeIntList(D) +
                  Codec.MakeStringList(D % 2 ? Cut(ValueOf(Level)) : "");
        }
        OnItem(Item);
      }
      return true;
    }
    if (FText == LevelLine) {
      mvalues::TMList List;
      List.SetAllList(LocalText("gem"));
      std::string Item;
      for (int I = 1; I <= List.GetLength(); ++I) {
        const TRef R = Parse(List.GetList(I));
        const int D = DataOf(R);
        Item += Codec.MakeIntList(D) + Codec.MakeStringList(D % 2 ? Cut(ValueOf(R)) : "");
      }
      if (!Item.empty()) OnItem(Item);
      return true;
    }
    if (FText == ChildrenLine) {
      const TRef Parent = Parse(LocalText("gepar"));
      const long Max = Number("gemax");
      std::string S = LocalText("ges");
      for (long Count = 0; Count < Max; ++Count) {
        TRef Probe = Parent;
        Probe.Subscripts.push_back(S);
        S = OrderOf(Probe);
        SetLocal("ges", S);
        if (S.empty()) break;
        Probe.Subscripts.back() = S;
        const int D = DataOf(Probe);
        OnItem(Codec.MakeStringList(S) + Codec.MakeIntList(D) +
               Codec.MakeStringList(D % 2 ? Cut(ValueOf(Probe)) : ""));
      }
      return true;
    }
    return false;
  }

 private:
  char Peek() const { return FPos < FText.size() ? FText[FPos] : '\0'; }
  bool Take(char C) {
    if (Peek() != C) return false;
    ++FPos;
    return true;
  }
  void Expect(char C) {
    if (!Take(C)) Fail("<SYNTAX>");
  }

  std::string Name() {
    std::string Result;
    if (Peek() == '%') Result += FText[FPos++];
    while (std::isalnum(static_cast<unsigned char>(Peek()))) Result += FText[FPos++];
    if (Result.empty() || std::isdigit(static_cast<unsigned char>(Result[0]))) Fail("<SYNTAX>");
    return Result;
  }

  TValue Expression() {
    TValue V = Atom();
    for (;;) {
      const char Op = Peek();
      if (Op == '_') {
        ++FPos;
        V.Text += Atom().Text;
        V.Numeric = false;
      } else if (Op == '+' || Op == '-' || Op == '*') {
        ++FPos;
        const TValue Right = Atom();
        const long double A = NumberOf(V.Text), B = NumberOf(Right.Text);
        V = {FormatNumber(Op == '+' ? A + B : Op == '-' ? A - B : A * B), true};
      } else {
        return V;
      }
    }
  }

  TValue Atom() {
    const char C = Peek();
    if (C == '"') {
      ++FPos;
      std::string S;
      for (;;) {
        if (FPos >= FText.size()) Fail("<SYNTAX>");
        if (FText[FPos] == '"') {
          if (FPos + 1 < FText.size() && FText[FPos + 1] == '"') {
            S += '"';
            FPos += 2;
            continue;
          }
          ++FPos;
          break;
        }
        S += FText[FPos++];
      }
      return {S, false};
    }
    if (std::isdigit(static_cast<unsigned char>(C)) || C == '.') {
      const std::size_t Start = FPos;
      while (std::isdigit(static_cast<unsigned char>(Peek())) || Peek() == '.') ++FPos;
      const std::string Canonic = CanonicFromLiteral(FText.substr(Start, FPos - Start));
      if (Canonic.empty()) Fail("<SYNTAX>");
      return {Canonic, true};
    }
    if (C == '-') {
      ++FPos;
      TValue V = Atom();
      std::string Canonic = CanonicFromLiteral(V.Text);
      if (Canonic.empty()) Canonic = "0";
      if (Canonic != "0") Canonic = Canonic[0] == '-' ? Canonic.substr(1) : "-" + Canonic;
      return {Canonic, true};
    }
    if (C == '(') {
      ++FPos;
      TValue V = Expression();
      Expect(')');
      return V;
    }
    if (C == '$') return Function();
    TRef R = Reference();
    return {ValueOf(R), false};
  }

  // A glvn, or @name / @(expr) whose value is parsed as one.
  TRef Reference() {
    if (Take('@')) {
      const std::string Text = IndirectText();
      TEvaluator Inner(FServer, Text);
      return Inner.WholeReference();
    }
    TRef R;
    if (Take('^')) {
      R.Global = true;
      if (Take('$')) {
        const std::string Special = Upper(Name());
        if (Special != "G" && Special != "GLOBAL") Fail("<SYNTAX>");
        R.GlobalDirectory = true;
      } else {
        R.Name = Name();
      }
    } else {
      R.Name = Name();
    }
    if (Take('(')) {
      do R.Subscripts.push_back(Expression().Text);
      while (Take(','));
      Expect(')');
    }
    return R;
  }

  std::string IndirectText() {
    if (Peek() == '(') {
      ++FPos;
      TValue V = Expression();
      Expect(')');
      return V.Text;
    }
    TRef R;
    R.Name = Name();
    return ValueOf(R);
  }

  TArray& ArrayOf(const TRef& R, bool Create) {
    static TArray Empty;
    auto& Space = R.Global ? FServer.Globals() : FServer.FLocals;
    auto It = Space.find(R.Name);
    if (It == Space.end()) {
      if (!Create) {
        Empty.clear();
        return Empty;
      }
      It = Space.emplace(R.Name, TArray()).first;
    }
    return It->second;
  }

  long Generated(const TRef& R) const {
    if (!R.Global) return -1;
    auto It = FServer.FGenerated.find(FServer.FCurrent + "^" + R.Name);
    return It == FServer.FGenerated.end() ? -1 : It->second;
  }

  static long GeneratedIndex(const std::string& Subscript, long Count) {
    if (!IsCanonicNumber(Subscript) || Subscript.find_first_of("-.") != std::string::npos)
      return -1;
    if (Subscript.size() > 12) return -1;
    const long N = std::stol(Subscript);
    return N >= 1 && N <= Count ? N : -1;
  }

  std::string ValueOf(const TRef& R) {
    if (R.GlobalDirectory) Fail("<SYNTAX>");
    if (const long Count = Generated(R); Count >= 0) {
      if (R.Subscripts.size() == 1 && GeneratedIndex(R.Subscripts[0], Count) > 0)
        return "v" + R.Subscripts[0];
      Fail("<UNDEFINED>");
    }
    for (const auto& S : R.Subscripts)
      if (S.empty()) Fail("<SUBSCRIPT>");
    const TArray& A = ArrayOf(R, false);
    auto It = A.find(R.Subscripts);
    if (It == A.end()) Fail("<UNDEFINED>");
    return It->second;
  }

  int DataOf(const TRef& R) {
    if (const long Count = Generated(R); Count >= 0) {
      if (R.Subscripts.empty()) return Count > 0 ? 10 : 0;
      return R.Subscripts.size() == 1 && GeneratedIndex(R.Subscripts[0], Count) > 0 ? 1 : 0;
    }
    const TArray& A = ArrayOf(R, false);
    int Result = A.count(R.Subscripts) ? 1 : 0;
    auto It = A.upper_bound(R.Subscripts);
    if (It != A.end() && StartsWith(It->first, R.Subscripts)) Result += 10;
    return Result;
  }

  std::string OrderOf(const TRef& R) {
    if (R.GlobalDirectory) {
      if (R.Subscripts.size() != 1) Fail("<SYNTAX>");
      std::string After = R.Subscripts[0];
      if (!After.empty() && After[0] == '^') After.erase(0, 1);
      std::vector<std::string> Names;
      for (const auto& [Name, Array] : FServer.Globals())
        if (!Array.empty()) Names.push_back(Name);
      for (const auto& [Key, Count] : FServer.FGenerated)
        if (Key.rfind(FServer.FCurrent + "^", 0) == 0 && Count > 0)
          Names.push_back(Key.substr(FServer.FCurrent.size() + 1));
      std::sort(Names.begin(), Names.end());
      for (const auto& Name : Names)
        if (After.empty() || Name > After) return "^" + Name;
      return "";
    }
    if (R.Subscripts.empty()) Fail("<SYNTAX>");
    std::vector<std::string> Prefix(R.Subscripts.begin(), R.Subscripts.end() - 1);
    const std::string& Last = R.Subscripts.back();
    if (const long Count = Generated(R); Count >= 0) {
      if (!Prefix.empty()) return "";
      if (Last.empty()) return Count > 0 ? "1" : "";
      // The numbers 1..Count, then nothing: any text after a number is past them.
      if (IsCanonicNumber(Last)) {
        if (CompareCanonic(Last, "1") < 0) return Count > 0 ? "1" : "";
        const std::string Int = Last.substr(0, Last.find('.'));
        if (Int.size() > 12) return "";
        const long Next = std::stol(Int) + 1;
        return Next <= Count ? std::to_string(Next) : "";
      }
      return "";
    }
    const TArray& A = ArrayOf(R, false);
    std::vector<std::string> Probe = Prefix;
    Probe.push_back(Last);
    auto It = Last.empty() ? A.lower_bound(Probe) : A.upper_bound(Probe);
    while (It != A.end() && StartsWith(It->first, Prefix) && It->first.size() > Prefix.size() &&
           It->first[Prefix.size()] == Last && !Last.empty())
      ++It;
    if (It == A.end() || !StartsWith(It->first, Prefix) || It->first.size() <= Prefix.size())
      return "";
    return It->first[Prefix.size()];
  }

  std::string QueryOf(const TRef& R) {
    if (Generated(R) >= 0) {
      const long Count = Generated(R);
      long Next = 1;
      if (!R.Subscripts.empty()) {
        const long N = GeneratedIndex(R.Subscripts[0], Count);
        Next = N > 0 ? N + 1 : Count + 1;
      }
      if (Next > Count) return "";
      TRef Out = R;
      Out.Subscripts = {std::to_string(Next)};
      return FormatRef(Out);
    }
    const TArray& A = ArrayOf(R, false);
    auto It = A.upper_bound(R.Subscripts);
    if (It == A.end()) return "";
    TRef Out = R;
    Out.Subscripts = It->first;
    return FormatRef(Out);
  }

  void KillRef(const TRef& R) {
    TArray& A = ArrayOf(R, false);
    for (auto It = A.lower_bound(R.Subscripts); It != A.end() && StartsWith(It->first, R.Subscripts);)
      It = A.erase(It);
  }

  void SetRef(const TRef& R, const std::string& Value) {
    if (R.GlobalDirectory) Fail("<SYNTAX>");
    for (const auto& S : R.Subscripts)
      if (S.empty()) Fail("<SUBSCRIPT>");
    if (Value.size() > 32767) Fail("<MAXSTRING>");
    ArrayOf(R, true)[R.Subscripts] = Value;
  }

  std::vector<TValue> Arguments(bool AllowOmitted, std::vector<bool>* Omitted = nullptr) {
    std::vector<TValue> Result;
    Expect('(');
    if (Take(')')) return Result;
    do {
      if (AllowOmitted && (Peek() == ',' || Peek() == ')')) {
        Result.push_back({});
        if (Omitted) Omitted->push_back(true);
        continue;
      }
      Result.push_back(Expression());
      if (Omitted) Omitted->push_back(false);
    } while (Take(','));
    Expect(')');
    return Result;
  }

  TValue Function() {
    Expect('$');
    const std::string F = Upper(Name());
    if (F == "ZNSPACE") return {FServer.FCurrent, false};
    if (F == "O" || F == "ORDER" || F == "D" || F == "DATA" || F == "Q" || F == "QUERY") {
      Expect('(');
      TRef R = Reference();
      Expect(')');
      if (F[0] == 'O') return {OrderOf(R), false};
      if (F[0] == 'D') {
        if (R.GlobalDirectory) Fail("<SYNTAX>");
        return {std::to_string(DataOf(R)), true};
      }
      return {QueryOf(R), false};
    }
    if (F == "NA" || F == "NAME") {
      Expect('(');
      TRef R = Reference();
      if (Take(',')) {
        const long Level = std::strtol(Expression().Text.c_str(), nullptr, 10);
        if (Level >= 0 && static_cast<std::size_t>(Level) < R.Subscripts.size())
          R.Subscripts.resize(static_cast<std::size_t>(Level));
      }
      Expect(')');
      return {FormatRef(R), false};
    }
    if (F == "C" || F == "CHAR") {
      std::string S;
      for (const TValue& V : Arguments(false)) {
        const long Code = std::strtol(V.Text.c_str(), nullptr, 10);
        if (Code >= 0 && Code <= 255) S += static_cast<char>(Code);
      }
      return {S, false};
    }
    if (F == "LB" || F == "LISTBUILD") {
      std::vector<bool> Omitted;
      const std::vector<TValue> Args = Arguments(true, &Omitted);
      mvalues::TMList List;
      std::string Bytes;
      for (std::size_t I = 0; I < Args.size(); ++I) {
        if (Omitted[I]) {
          Bytes += List.MakeEmptyList();
        } else if (Args[I].Numeric && Args[I].Text.find('.') == std::string::npos &&
                   Args[I].Text.size() < 18) {
          Bytes += List.MakeIntList(std::stoll(Args[I].Text));
        } else if (Args[I].Numeric) {
          Bytes += List.MakeFloatList(std::stold(Args[I].Text));
        } else {
          Bytes += List.MakeStringList(Args[I].Text);
        }
      }
      if (Args.empty()) Bytes = List.MakeEmptyList();
      return {Bytes, false};
    }
    if (F == "QL" || F == "QLENGTH") {
      const std::vector<TValue> Args = Arguments(false);
      if (Args.size() != 1) Fail("<SYNTAX>");
      TEvaluator Inner(FServer, Args[0].Text);
      return {std::to_string(Inner.WholeReference().Subscripts.size()), true};
    }
    if (F == "QS" || F == "QSUBSCRIPT") {
      const std::vector<TValue> Args = Arguments(false);
      if (Args.size() != 2) Fail("<SYNTAX>");
      TEvaluator Inner(FServer, Args[0].Text);
      const TRef R = Inner.WholeReference();
      const long N = std::strtol(Args[1].Text.c_str(), nullptr, 10);
      if (N == 0) return {(R.Global ? "^" : "") + R.Name, false};
      if (N < 0 || static_cast<std::size_t>(N) > R.Subscripts.size()) return {"", false};
      return {R.Subscripts[static_cast<std::size_t>(N - 1)], false};
    }
    if (F == "ZU") {
      const std::vector<TValue> Args = Arguments(false);
      if (Args.size() == 2 && Args[0].Text == "90" && Args[1].Text == "0")
        return {std::to_string(FServer.FNamespaces.size()), true};
      if (Args.size() == 4 && Args[0].Text == "90" && Args[1].Text == "2") {
        const long I = std::strtol(Args[3].Text.c_str(), nullptr, 10);
        long K = 0;
        for (const auto& [Name, Globals] : FServer.FNamespaces)
          if (++K == I) return {Name, false};
        return {"", false};
      }
      Fail("<FUNCTION>");
    }
    Fail("<FUNCTION>");
  }

  // Parses one SET argument and returns the assignment, so that an indirect argument list is
  // checked whole before any of it runs, as a server compiles it first.
  std::function<void()> SetArgument() {
    // Argument indirection: @(expr) or @name not followed by "=".
    if (Peek() == '@') {
      const std::size_t Start = FPos;
      ++FPos;
      const std::string Text = IndirectText();
      if (Peek() != '=') {
        TEvaluator Inner(FServer, Text);
        std::vector<std::function<void()>> Assignments;
        do Assignments.push_back(Inner.SetArgument());
        while (Inner.Take(','));
        if (Inner.FPos != Inner.FText.size()) Fail("<SYNTAX>");
        return [Assignments] {
          for (const auto& Assign : Assignments) Assign();
        };
      }
      FPos = Start;
    }
    if (Peek() == '$') {
      // $LI(name,index)=value
      ++FPos;
      const std::string F = Upper(Name());
      if (F != "LI" && F != "LIST") Fail("<SYNTAX>");
      Expect('(');
      TRef Target = Reference();
      Expect(',');
      const long Index = std::strtol(Expression().Text.c_str(), nullptr, 10);
      Expect(')');
      Expect('=');
      const TValue V = Expression();
      if (Index < 1) Fail("<FUNCTION>");
      // The assignment may run after this evaluator is gone (indirection): it keeps the server.
      return [Server = &FServer, Target, Index, V] {
        TEvaluator E(*Server, "");
        mvalues::TMList List;
        std::string Current;
        try {
          Current = E.ValueOf(Target);
        } catch (const EMError&) {
        }
        List.SetAllList(Current);
        List.ReplaceList(static_cast<int>(Index), V.Numeric && V.Text.find('.') == std::string::npos
                                                       ? List.MakeIntList(std::stoll(V.Text))
                                                       : List.MakeStringList(V.Text));
        E.SetRef(Target, List.Data());
      };
    }
    const TRef Target = Reference();
    Expect('=');
    const std::string Value = Expression().Text;
    return [Server = &FServer, Target, Value] { TEvaluator(*Server, "").SetRef(Target, Value); };
  }

  void For() {
    const std::string Var = Name();
    Expect('=');
    const long From = std::strtol(Expression().Text.c_str(), nullptr, 10);
    Expect(':');
    const long Step = std::strtol(Expression().Text.c_str(), nullptr, 10);
    Expect(':');
    // The limit is an expression that may read the loop's own data; take it once, as M does.
    const TValue Limit = Expression();
    Expect(' ');
    const std::string Body(FText.substr(FPos));
    FPos = FText.size();
    if (Step == 0) Fail("<SYNTAX>");
    for (long I = From; Step > 0 ? I <= std::strtol(Limit.Text.c_str(), nullptr, 10)
                                 : I >= std::strtol(Limit.Text.c_str(), nullptr, 10);
         I += Step) {
      FServer.FLocals[Var][{}] = std::to_string(I);
      TEvaluator Inner(FServer, Body);
      Inner.Commands();
    }
  }

  TFakeMServer& FServer;
  std::string_view FText;
  std::size_t FPos = 0;
};

// ---- TFakeMServer ---------------------------------------------------------------------------

TFakeMServer::TFakeMServer() {
  AddNamespace("USER");
  AddNamespace("%SYS");
}

void TFakeMServer::Count(const std::string& Entry) {
  if (FFailAfter == 0) throw EFakeConnectionLost();
  if (FFailAfter > 0) --FFailAfter;
  FLog.push_back(Entry);
}

std::map<std::string, TArray>& TFakeMServer::Globals() { return FNamespaces[FCurrent]; }
const std::map<std::string, TArray>& TFakeMServer::Globals() const {
  return FNamespaces.at(FCurrent);
}

std::string TFakeMServer::Read(const std::string& Expression) {
  Count("R:" + Expression);
  try {
    TEvaluator E(*this, Expression);
    return E.WholeExpression().Text;
  } catch (const EMError& Error) {
    return Error.Code + std::string(1, '\0');
  }
}

std::string TFakeMServer::Write(const std::string& Name, const std::string& Value) {
  Count("W:" + Name + "=" + Value);
  if (Value.size() > 32767) return "<MAXSTRING>" + std::string(1, '\0');
  FLocals[Name][{}] = Value;
  return "";
}

std::string TFakeMServer::Execute(const std::string& CommandLine) {
  Count("X:" + CommandLine);
  if (OnExecute) {
    std::string Reply = OnExecute(CommandLine);
    if (!Reply.empty()) return Reply;
  }
  try {
    TEvaluator E(*this, CommandLine);
    E.Commands();
    return "";
  } catch (const EMError& Error) {
    return Error.Code + std::string(1, '\0');
  }
}

std::string TFakeMServer::ExecuteItems(const std::string& CommandLine,
                                       const std::function<void(const std::string& Item)>& OnItem) {
  Count("X:" + CommandLine);
  if (OnExecute) {
    std::string Reply = OnExecute(CommandLine);
    if (!Reply.empty()) return Reply;
  }
  try {
    TEvaluator E(*this, CommandLine);
    if (!E.RunItems(OnItem)) E.Commands();
    return "";
  } catch (const EMError& Error) {
    return Error.Code + std::string(1, '\0');
  }
}

std::string TFakeMServer::Kill(const std::string& Reference) {
  Count("K:" + Reference);
  try {
    const std::string Command = "KILL " + Reference;
    TEvaluator E(*this, Command);
    E.Commands();
    return "";
  } catch (const EMError& Error) {
    return Error.Code + std::string(1, '\0');
  }
}

void TFakeMServer::AddNamespace(const std::string& Name) { FNamespaces[Name]; }

void TFakeMServer::Set(const std::string& Global, const std::vector<std::string>& Subscripts,
                       const std::string& Value) {
  Globals()[Global][Subscripts] = Value;
}

bool TFakeMServer::Has(const std::string& Global, const std::vector<std::string>& Subscripts) const {
  auto It = Globals().find(Global);
  return It != Globals().end() && It->second.count(Subscripts);
}

std::string TFakeMServer::Get(const std::string& Global,
                              const std::vector<std::string>& Subscripts) const {
  auto It = Globals().find(Global);
  if (It == Globals().end()) return {};
  auto Node = It->second.find(Subscripts);
  return Node == It->second.end() ? std::string() : Node->second;
}

void TFakeMServer::SetGenerated(const std::string& Global, long Count) {
  FGenerated[FCurrent + "^" + Global] = Count;
}

std::string TFakeMServer::Local(const std::string& Name) const {
  auto It = FLocals.find(Name);
  if (It == FLocals.end()) return {};
  auto Node = It->second.find({});
  return Node == It->second.end() ? std::string() : Node->second;
}

}  // namespace orvane::global_editor::testing
