#include "global_editor/Geutils.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>

#include "mvalues/TMList.h"

namespace orvane::global_editor {

namespace {

// Nested lists deeper than this are shown by their bytes: a crafted value of nested one-element
// lists would otherwise cost time and stack in proportion to its length squared.
constexpr int MaxListDepth = 64;

bool IsSpace(char C) { return C == ' ' || C == '\t' || C == '\r' || C == '\n'; }

std::string Trim(std::string_view Text) {
  std::size_t First = 0, Last = Text.size();
  while (First < Last && IsSpace(Text[First])) ++First;
  while (Last > First && IsSpace(Text[Last - 1])) --Last;
  return std::string(Text.substr(First, Last - First));
}

// ---- $LIST elements, as far as the list view needs their kind --------------------------------

struct TListElement {
  int Type = 0;  // 0 for an empty element
  std::string_view Data;
  bool Canonical = true;  // encoded as the server's writer would encode it again
};

// Splits Value into its elements; false when it is not a well-formed list.
bool SplitList(std::string_view Value, std::vector<TListElement>& Elements) {
  std::size_t Pos = 0;
  while (Pos < Value.size()) {
    const auto Lead = static_cast<unsigned char>(Value[Pos]);
    TListElement Element;
    std::size_t Size, Header;
    bool LongForm = false;
    if (Lead == 1) {
      Elements.push_back(Element);
      ++Pos;
      continue;
    }
    if (Lead == 0) {
      if (Pos + 3 > Value.size()) return false;
      const std::size_t M = static_cast<unsigned char>(Value[Pos + 1]) |
                            (static_cast<std::size_t>(static_cast<unsigned char>(Value[Pos + 2])) << 8);
      if (M < 1) return false;
      Size = M + 3;
      Header = 4;
      LongForm = true;
    } else {
      Size = Lead;
      Header = 2;
    }
    if (Pos + Size > Value.size() || Size < Header) return false;
    Element.Type = static_cast<unsigned char>(Value[Pos + Header - 1]);
    Element.Data = Value.substr(Pos + Header, Size - Header);
    // Writers use the long form from 254 data bytes on, the short one below.
    Element.Canonical = LongForm == (Element.Data.size() >= 254);
    if (Element.Type == 4 || Element.Type == 5) {
      // As few bytes as needed: the top byte must carry information.
      const unsigned char Pad = Element.Type == 4 ? 0x00 : 0xFF;
      if (Element.Data.size() > 8 ||
          (!Element.Data.empty() && static_cast<unsigned char>(Element.Data.back()) == Pad))
        Element.Canonical = false;
    }
    Elements.push_back(Element);
    Pos += Size;
  }
  return true;
}

std::string ViewAsListAt(std::string_view Value, int Depth) {
  if (Value.empty()) return "\"\"";
  if (static_cast<unsigned char>(Value[0]) > 32) return ViewAsText(Value);
  mvalues::TMList List;
  List.SetAllList(std::string(Value));
  const int Count = List.GetLength();
  std::vector<TListElement> Elements;
  if (Count < 1 || !SplitList(Value, Elements) || static_cast<int>(Elements.size()) != Count)
    return ViewAsText(Value);
  std::string Result = "$LB(";
  for (int I = 1; I <= Count; ++I) {
    const TListElement& Element = Elements[static_cast<std::size_t>(I - 1)];
    if (I > 1) Result += ',';
    if (!Element.Canonical) return ViewAsText(Value);
    switch (Element.Type) {
      case 0:  // an empty element is an omitted argument: $LB("a",,"b")
        break;
      case 1:
        Result += Depth < MaxListDepth ? ViewAsListAt(Element.Data, Depth + 1)
                                       : ViewAsText(Element.Data);
        break;
      case 4: case 5: case 6: case 7:
        // Numbers stay numbers, so that writing the view back keeps the element's kind.
        Result += List.GetList(I);
        break;
      default:
        // A kind the codec does not decode: only the bytes themselves say it exactly.
        return ViewAsText(Value);
    }
  }
  return Result + ")";
}

bool Validate(TGEForm& Form, const std::string& Text) {
  if (IsValidReference(Text)) return true;
  if (!Text.empty()) Form.ShowError(std::string(IllegalReferenceMessage));
  return false;
}

int IndexOf(TGETree& TreeView, TGENode* Node) {
  TGENode* Parent = Node->Parent();
  const int Count = Parent ? Parent->Count() : TreeView.TopCount();
  for (int I = 0; I < Count; ++I)
    if ((Parent ? Parent->Item(I) : TreeView.TopItem(I)) == Node) return I;
  return -1;
}

TGENode* Sibling(TGETree& TreeView, TGENode* Node, int Offset) {
  const int Index = IndexOf(TreeView, Node);
  if (Index < 0) return nullptr;
  TGENode* Parent = Node->Parent();
  return Parent ? Parent->Item(Index + Offset) : TreeView.TopItem(Index + Offset);
}

void ClearViews(TGEForm& Form) {
  Form.SetStringText("");
  Form.SetListText("");
}

// Steps shared by Fetch Next and the double click: fetch the batch that the marker M under X
// stands for, select the first new node and drop M. Returns the first new node, if any.
TGENode* FetchAtMarker(TGETree& TreeView, TGENode* X, TGENode* M, TGEServer& Connection) {
  const int MIndex = IndexOf(TreeView, M);
  TGENode* Before = MIndex > 0 ? X->Item(MIndex - 1) : nullptr;
  try {
    GEAddSubnodes(TreeView, X, Before, Connection);
  } catch (...) {
    // The interrupted batch ended with a marker of its own when it added anything; one
    // marker, at the end, is what may stay.
    if (X->LastChild() != M) TreeView.Delete(M);
    throw;
  }
  TGENode* First = X->Item(MIndex + 1);
  if (First) TreeView.Select(First);
  TreeView.Delete(M);
  return First;
}

TGENode* AddDataNode(TGETree& TreeView, TGENode* Parent, const std::string& Caption,
                     const std::string& OpenRef, bool HasChildren) {
  TGENode* Node = TreeView.Add(Parent, Caption);
  auto Record = std::make_unique<TMNode>(OpenRef);
  Record->SetTreeNode(Node);
  Node->SetData(std::move(Record));
  Node->SetHasChildren(HasChildren);
  return Node;
}


// A canonic number as M writes it: no "+", no leading zeros, no trailing fraction zeros, no
// "-0". Long digit strings are left out: servers differ on where their numbers end, and there
// such a text may be a string subscript.
bool IsCanonicNumberText(std::string_view T) {
  std::size_t I = 0;
  if (!T.empty() && T[0] == '-') I = 1;
  std::size_t IntDigits = 0, FracDigits = 0;
  const std::size_t IntStart = I;
  while (I < T.size() && T[I] >= '0' && T[I] <= '9') ++I, ++IntDigits;
  if (IntDigits > 1 && T[IntStart] == '0') return false;
  if (I < T.size() && T[I] == '.') {
    ++I;
    while (I < T.size() && T[I] >= '0' && T[I] <= '9') ++I, ++FracDigits;
    if (FracDigits == 0 || T[I - 1] == '0') return false;
    if (IntDigits == 1 && T[IntStart] == '0') return false;  // 0.5 is written .5
  }
  if (I != T.size() || IntDigits + FracDigits == 0 || IntDigits + FracDigits > 18) return false;
  if (T[0] == '-' && IntDigits == 1 && FracDigits == 0 && T[IntStart] == '0') return false;
  return true;
}

// The subscripts of a reference text after its "(": each piece up to a comma or the closing
// parenthesis outside literals and nested parentheses. Closed tells whether the list ended
// with its ")"; End is the position after it.
std::vector<std::string> SplitSubscripts(std::string_view Text, std::size_t Open, bool& Closed,
                                         std::size_t& End) {
  std::vector<std::string> Pieces;
  std::string Piece;
  bool Quoted = false;
  int Depth = 0;
  Closed = false;
  std::size_t I = Open + 1;
  for (; I < Text.size(); ++I) {
    const char C = Text[I];
    if (C == '"') Quoted = !Quoted;
    if (!Quoted) {
      if (C == '(') ++Depth;
      if (C == ')' && Depth-- == 0) {
        Pieces.push_back(Piece);
        Closed = true;
        ++I;
        break;
      }
      if (C == ',' && Depth == 0) {
        Pieces.push_back(Piece);
        Piece.clear();
        continue;
      }
    }
    Piece += C;
  }
  if (!Closed) Pieces.push_back(Piece);
  End = I;
  return Pieces;
}

// The first "(" outside literals, npos when none.
std::size_t OpeningParenthesis(std::string_view Text) {
  bool Quoted = false;
  for (std::size_t I = 0; I < Text.size(); ++I) {
    if (Text[I] == '"') Quoted = !Quoted;
    else if (!Quoted && Text[I] == '(') return I;
  }
  return std::string_view::npos;
}

// Calls Form.ProgressDone when the long work leaves, also by an exception.
class TProgressScope {
 public:
  explicit TProgressScope(TGEForm& Form) : FForm(Form) {}
  ~TProgressScope() { FForm.ProgressDone(); }
  TProgressScope(const TProgressScope&) = delete;
  TProgressScope& operator=(const TProgressScope&) = delete;

 private:
  TGEForm& FForm;
};

std::string Thousands(std::size_t N) {
  std::string Digits = std::to_string(N), Result;
  for (std::size_t I = 0; I < Digits.size(); ++I) {
    if (I > 0 && (Digits.size() - I) % 3 == 0) Result += ',';
    Result += Digits[I];
  }
  return Result;
}

// How much of a value the batched lines bring for its caption: one byte beyond what a caption
// shows tells that "..." follows; a value that may be a $LIST comes whole (up to what one
// reply chunk holds) when its caption is the $LB form.
void WriteCaptionCuts(TGEServer& Connection, const TGEOptions& Options) {
  const int Cut = std::max(Options.MaxLen, 0) + 1;
  Connection.Write("gecut", std::to_string(Cut));
  Connection.Write("gelcut", std::to_string(Options.ListCaptions ? std::max(Cut, 30000) : Cut));
}

// The caption of a data node from its closed reference, $DATA and (cut) value.
std::string NodeCaption(const std::string& Closed, bool HasValue, const std::string& Value,
                        bool LimitReference, const TGEOptions& Options) {
  if (!HasValue) return ViewAsCaption(Closed, LimitReference, Options.MaxLen);
  return ViewAsCaption(Closed + "=" + ValueCaption(Value, Options), false, Options.MaxLen);
}
}  // namespace

// ---- Value rendering -----------------------------------------------------------------------

std::string ViewAsCaption(std::string_view Value, bool Limit, int MaxLen) {
  std::size_t N = Value.size();
  if (Limit) N = std::min(N, static_cast<std::size_t>(std::max(MaxLen, 0)));
  std::string Result(Value.substr(0, N));
  for (char& C : Result)
    if (static_cast<unsigned char>(C) < 32) C = 127;
  if (N < Value.size()) Result += "...";
  return Result;
}

std::string ViewAsText(std::string_view Value) {
  if (Value.empty()) return "\"\"";
  std::string Result;
  bool Inside = false;
  for (std::size_t I = 0; I < Value.size(); ++I) {
    const auto B = static_cast<unsigned char>(Value[I]);
    if (B >= 32) {
      if (!Inside) Result += I == 0 ? "\"" : ")_\"";
      Result += B == '"' ? std::string("\"\"") : std::string(1, static_cast<char>(B));
      Inside = true;
    } else {
      if (Inside)
        Result += "\"_$C(";
      else if (I == 0)
        Result += "$C(";
      else
        Result += ',';
      Result += std::to_string(B);
      Inside = false;
    }
  }
  Result += Inside ? "\"" : ")";
  return Result;
}

std::string ViewAsList(std::string_view Value) { return ViewAsListAt(Value, 0); }

std::string ValueCaption(std::string_view Value, const TGEOptions& Options) {
  if (Options.ListCaptions && !Value.empty() && static_cast<unsigned char>(Value[0]) <= 32) {
    const std::string List = ViewAsList(Value);
    if (List.rfind("$LB(", 0) == 0) return ViewAsCaption(List, true, Options.MaxLen);
  }
  return ViewAsCaption(Value, true, Options.MaxLen);
}

std::string SubscriptText(std::string_view Subscript) { return ViewAsText(Subscript); }

std::string DoubleQuotas(std::string_view Text) {
  std::string Result;
  Result.reserve(Text.size());
  for (char C : Text) {
    Result += C;
    if (C == '"') Result += '"';
  }
  return Result;
}

std::string DCopy(std::string_view Text, int From, int Count) {
  if (From < 1) From = 1;
  if (Count <= 0 || static_cast<std::size_t>(From) > Text.size()) return {};
  return std::string(Text.substr(static_cast<std::size_t>(From - 1), static_cast<std::size_t>(Count)));
}

// ---- References ----------------------------------------------------------------------------

std::string OpenReference(std::string_view Closed) {
  if (Closed.find('(') == std::string_view::npos) return std::string(Closed) + "(";
  if (!Closed.empty() && Closed.back() == ')') return std::string(Closed.substr(0, Closed.size() - 1));
  return std::string(Closed);
}

std::string ClosedReference(std::string_view Open) {
  if (!Open.empty() && Open.back() == '(') return std::string(Open.substr(0, Open.size() - 1));
  return std::string(Open) + ")";
}

std::string ChildOpenReference(std::string_view Open, std::string_view Subscript) {
  std::string Result(Open);
  if (Open.empty() || Open.back() != '(') Result += ',';
  Result += SubscriptText(Subscript);
  return Result;
}

std::string ChildReference(std::string_view Open, std::string_view Subscript) {
  return ChildOpenReference(Open, Subscript) + ")";
}

std::string LastSubscript(std::string_view ParentOpen, std::string_view ChildOpen) {
  if (ChildOpen.size() < ParentOpen.size()) return {};
  std::string_view Tail = ChildOpen.substr(ParentOpen.size());
  const bool First = !ParentOpen.empty() && ParentOpen.back() == '(';
  if (!First && !Tail.empty() && Tail.front() == ',') Tail.remove_prefix(1);
  // Written by SubscriptText: a literal, or literals and $C(...) joined by "_".
  if (std::string Value; EvaluateConstant(Tail, Value)) return Value;
  if (!Tail.empty() && Tail.front() == '"') Tail.remove_prefix(1);
  if (!Tail.empty() && Tail.back() == '"') Tail.remove_suffix(1);
  std::string Result;
  for (std::size_t I = 0; I < Tail.size(); ++I) {
    Result += Tail[I];
    if (Tail[I] == '"' && I + 1 < Tail.size() && Tail[I + 1] == '"') ++I;
  }
  return Result;
}

bool IsValidReference(std::string_view Text) {
  if (Text.empty() || Text[0] != '^') return false;
  return !(Text.size() > 2 && Text[1] == '|');
}

bool IsPattern(std::string_view Text) {
  bool Quoted = false;
  for (char C : Text) {
    if (C == '"')
      Quoted = !Quoted;
    else if (!Quoted && (C == '*' || C == '?'))
      return true;
  }
  return false;
}

std::string ReferenceProblem(std::string_view Text) {
  if (Text.empty()) return {};
  if (!IsValidReference(Text)) return std::string(IllegalReferenceMessage);
  const std::string Head = "Illegal reference expression.\r\n" + std::string(Text) + ": ";
  std::size_t NameStart = 1;
  if (Text.size() > 1 && Text[1] == '[') {
    // An extended reference ^["NS"]X: the namespace part is the server's to judge.
    bool Quoted = false;
    std::size_t I = 2;
    for (; I < Text.size(); ++I) {
      if (Text[I] == '"') Quoted = !Quoted;
      else if (!Quoted && Text[I] == ']') break;
    }
    if (I >= Text.size()) return Head + "the closing bracket of the namespace is missing.";
    NameStart = I + 1;
  }
  const std::size_t Open = OpeningParenthesis(Text);
  const std::string_view Name =
      Text.substr(NameStart, (Open == std::string_view::npos ? Text.size() : Open) - NameStart);
  auto Alpha = [](char C) { return (C >= 'A' && C <= 'Z') || (C >= 'a' && C <= 'z'); };
  auto Digit = [](char C) { return C >= '0' && C <= '9'; };
  if (Name.empty()) return Head + "the global name is missing.";
  for (std::size_t I = 0; I < Name.size(); ++I) {
    const char C = Name[I];
    const bool Fits = I == 0 ? (Alpha(C) || C == '%') : (Alpha(C) || Digit(C) || C == '.');
    if (!Fits)
      return Head + "the global name " + std::string(Name) +
             " is not a name (a letter or % followed by letters and digits).";
  }
  if (Open == std::string_view::npos) return {};
  bool Closed = false;
  std::size_t End = 0;
  const std::vector<std::string> Pieces = SplitSubscripts(Text, Open, Closed, End);
  if (!Closed) {
    bool Quoted = false;
    for (std::size_t I = Open; I < Text.size(); ++I)
      if (Text[I] == '"') Quoted = !Quoted;
    if (Quoted) return Head + "a string literal is not closed (a double quote is missing).";
    return Head + "the closing parenthesis is missing.";
  }
  if (End != Text.size()) return Head + "there is text after the closing parenthesis.";
  for (const std::string& Piece : Pieces)
    if (Trim(Piece).empty()) return Head + "a subscript is empty.";
  return {};
}

bool ParseCanonicalReference(std::string_view Text, std::string& Name,
                             std::vector<TSubscript>& Subscripts) {
  Subscripts.clear();
  const std::size_t Open = OpeningParenthesis(Text);
  if (Open == std::string_view::npos) {
    Name = std::string(Text);
    return !Name.empty();
  }
  Name = std::string(Text.substr(0, Open));
  bool Closed = false;
  std::size_t End = 0;
  const std::vector<std::string> Pieces = SplitSubscripts(Text, Open, Closed, End);
  if (!Closed || End != Text.size()) return false;
  for (const std::string& Piece : Pieces) {
    TSubscript Subscript;
    if (!Piece.empty() && (Piece[0] == '"' || Piece[0] == '$')) {
      if (!EvaluateConstant(Piece, Subscript.Value)) return false;
    } else {
      if (Piece.empty() || Piece.find_first_not_of("-.0123456789E") != std::string::npos) return false;
      Subscript.Value = Piece;
      Subscript.Numeric = true;
    }
    Subscripts.push_back(std::move(Subscript));
  }
  return true;
}

std::string MatchSubject(std::string_view ServerReference) {
  std::string Name;
  std::vector<TSubscript> Subscripts;
  if (!ParseCanonicalReference(ServerReference, Name, Subscripts)) return std::string(ServerReference);
  if (Subscripts.empty()) return Name;
  std::string Result = Name + "(";
  for (std::size_t I = 0; I < Subscripts.size(); ++I) {
    if (I > 0) Result += ',';
    Result += Subscripts[I].Numeric ? Subscripts[I].Value : SubscriptText(Subscripts[I].Value);
  }
  return Result + ")";
}

std::string NormalizePattern(std::string_view Pattern) {
  // $c( outside literals as $C(, the spelling of SubscriptText.
  std::string Text;
  bool Quoted = false;
  for (std::size_t I = 0; I < Pattern.size(); ++I) {
    const char C = Pattern[I];
    if (C == '"') Quoted = !Quoted;
    if (!Quoted && C == '$' && I + 2 < Pattern.size() && Pattern[I + 1] == 'c' && Pattern[I + 2] == '(') {
      Text += "$C";
      ++I;
      continue;
    }
    Text += C;
  }
  const std::size_t Open = OpeningParenthesis(Text);
  if (Open == std::string::npos) return Text;
  bool Closed = false;
  std::size_t End = 0;
  const std::vector<std::string> Pieces = SplitSubscripts(Text, Open, Closed, End);
  std::string Result = Text.substr(0, Open + 1);
  for (std::size_t I = 0; I < Pieces.size(); ++I) {
    if (I > 0) Result += ',';
    const std::string& Piece = Pieces[I];
    if (Piece.size() >= 3 && Piece.front() == '"' && Piece.back() == '"' &&
        IsCanonicNumberText(std::string_view(Piece).substr(1, Piece.size() - 2)))
      Result += Piece.substr(1, Piece.size() - 2);
    else
      Result += Piece;
  }
  if (Closed) Result += ')';
  return Result + Text.substr(End);
}

TPatternStart PatternStart(std::string_view Pattern) {
  TPatternStart Start;
  const std::size_t Open = OpeningParenthesis(Pattern);
  const std::string_view Name = Pattern.substr(0, Open == std::string_view::npos ? Pattern.size() : Open);
  const std::size_t Wild = Name.find_first_of("*?");
  if (Wild != std::string_view::npos) {
    Start.NameWildcard = true;
    Start.NamePrefix = std::string(Name.substr(0, Wild));
    return Start;
  }
  Start.Reference = std::string(Name);
  if (Open == std::string_view::npos) return Start;
  bool Closed = false;
  std::size_t End = 0;
  const std::vector<std::string> Pieces = SplitSubscripts(Pattern, Open, Closed, End);
  std::vector<std::string> Fixed;
  for (std::size_t I = 0; I < Pieces.size(); ++I) {
    // The last piece is whole only when the list was closed.
    if (IsPattern(Pieces[I]) || (I + 1 == Pieces.size() && !Closed)) break;
    if (Trim(Pieces[I]).empty()) break;
    Fixed.push_back(Pieces[I]);
  }
  if (Fixed.empty()) return Start;
  Start.Reference += "(";
  for (std::size_t I = 0; I < Fixed.size(); ++I) Start.Reference += (I > 0 ? "," : "") + Fixed[I];
  Start.Reference += ")";
  return Start;
}

bool MatchPattern(std::string_view Subject, std::string_view Pattern) {
  // The pattern as tokens: a literal byte, or one of the two wildcards.
  enum TKind { pkLiteral, pkOne, pkAny };
  struct TToken { TKind Kind; char Char; };
  std::vector<TToken> Tokens;
  Tokens.reserve(Pattern.size());
  bool Quoted = false;
  for (char C : Pattern) {
    if (C == '"') Quoted = !Quoted;
    if (!Quoted && C == '*')
      Tokens.push_back({pkAny, C});
    else if (!Quoted && C == '?')
      Tokens.push_back({pkOne, C});
    else
      Tokens.push_back({pkLiteral, C});
  }
  // Greedy matching that returns to the last "*" on a mismatch: linear in practice, at worst
  // the product of the two lengths, never exponential.
  std::size_t S = 0, P = 0, Star = std::string_view::npos, Mark = 0;
  while (S < Subject.size()) {
    if (P < Tokens.size() && (Tokens[P].Kind == pkOne ||
                              (Tokens[P].Kind == pkLiteral && Tokens[P].Char == Subject[S]))) {
      ++S;
      ++P;
    } else if (P < Tokens.size() && Tokens[P].Kind == pkAny) {
      Star = P++;
      Mark = S;
    } else if (Star != std::string_view::npos) {
      P = Star + 1;
      S = ++Mark;
    } else {
      return false;
    }
  }
  while (P < Tokens.size() && Tokens[P].Kind == pkAny) ++P;
  return P == Tokens.size();
}

bool IsSingleExpression(std::string_view Expression) {
  if (Expression.empty()) return false;
  bool Quoted = false;
  int Depth = 0;
  for (char C : Expression) {
    if (Quoted) {
      if (C == '"') Quoted = false;
      continue;
    }
    if (C == '"')
      Quoted = true;
    else if (C == '(')
      ++Depth;
    else if (C == ')') {
      if (Depth == 0) return false;
      --Depth;
    } else if (C == ',' && Depth == 0)
      return false;
  }
  return !Quoted && Depth == 0;
}

bool EvaluateConstant(std::string_view Expression, std::string& Value) {
  std::string Result;
  std::size_t Pos = 0;
  auto Upper = [](char C) { return C >= 'a' && C <= 'z' ? static_cast<char>(C - 32) : C; };
  for (;;) {
    if (Pos < Expression.size() && Expression[Pos] == '"') {
      for (++Pos;; ++Pos) {
        if (Pos >= Expression.size()) return false;
        if (Expression[Pos] == '"') {
          if (Pos + 1 < Expression.size() && Expression[Pos + 1] == '"') {
            Result += '"';
            ++Pos;
            continue;
          }
          ++Pos;
          break;
        }
        Result += Expression[Pos];
      }
    } else if (Pos < Expression.size() && Expression[Pos] == '$') {
      std::size_t Name = Pos + 1;
      std::string Function;
      while (Name < Expression.size() && Expression[Name] != '(') Function += Upper(Expression[Name++]);
      if ((Function != "C" && Function != "CHAR") || Name >= Expression.size()) return false;
      Pos = Name + 1;
      for (;;) {
        int Code = 0;
        std::size_t Digits = 0;
        while (Pos < Expression.size() && Expression[Pos] >= '0' && Expression[Pos] <= '9') {
          Code = Code * 10 + (Expression[Pos++] - '0');
          if (++Digits > 3) return false;
        }
        if (Digits == 0 || Code > 255) return false;
        Result += static_cast<char>(Code);
        if (Pos < Expression.size() && Expression[Pos] == ',') {
          ++Pos;
          continue;
        }
        if (Pos < Expression.size() && Expression[Pos] == ')') {
          ++Pos;
          break;
        }
        return false;
      }
    } else {
      return false;
    }
    if (Pos == Expression.size()) break;
    if (Expression[Pos] != '_') return false;
    ++Pos;
  }
  Value = std::move(Result);
  return true;
}

std::string ReplyText(std::string_view Reply) {
  std::string Result;
  for (char C : Reply) Result += static_cast<unsigned char>(C) < 32 ? ' ' : C;
  return Trim(Result);
}

bool IsContinuationMarker(const TGENode* Node) {
  return Node && !Node->Data() && Node->Caption() == ContinuationCaption;
}

// ---- Tree fetch ----------------------------------------------------------------------------

std::string Read(const std::string& Expression, TGEServer& Connection) {
  return Connection.Read(Expression);
}

void GEAddSubnodes(TGETree& TreeView, TGENode* Parent, TGENode* After, TGEServer& Connection) {
  if (!Parent || !Parent->Data()) return;
  TGEServerBatch Batch(Connection);
  const std::string R = Parent->Data()->Reference();
  std::string S;
  if (After && After->Data()) S = LastSubscript(R, After->Data()->Reference());
  const int Last = std::max(TreeView.Options.Times, 0);
  bool Exhausted = false;
  try {
    for (int K = 0; K <= Last; ++K) {
      Connection.Write("getmp", ChildReference(R, S));
      S = Connection.Read("$O(@getmp)");
      if (S.empty()) {
        Exhausted = true;
        break;
      }
      const std::string Closed = ChildReference(R, S);
      Connection.Write("getmp", Closed);
      const std::string D = Connection.Read("$d(@getmp)");
      if (D == "1" || D == "11") {
        const std::string V = Connection.Read("@getmp");
        AddDataNode(TreeView, Parent, NodeCaption(Closed, true, V, false, TreeView.Options), ChildOpenReference(R, S),
                    D == "11");
      } else if (D == "10") {
        AddDataNode(TreeView, Parent, NodeCaption(Closed, false, {}, true, TreeView.Options), ChildOpenReference(R, S),
                    true);
      }
    }
  } catch (...) {
    // More siblings may follow the ones fetched before the failure: the marker lets the user
    // go on from there once connected again, instead of taking the level as complete.
    TreeView.Add(Parent, std::string(ContinuationCaption));
    throw;
  }
  if (!Exhausted) TreeView.Add(Parent, std::string(ContinuationCaption));
}

void GEExpanding(TGETree& TreeView, TGENode* Node, TGEServer& Connection) {
  if (Node && Node->Data() && Node->Count() == 0) GEAddSubnodes(TreeView, Node, nullptr, Connection);
}

void GENextBtnClick(TGEForm& Form, TGETree& TreeView, TGEServer& Connection) {
  TGENode* X = TreeView.Selected();
  if (!X) X = TreeView.TopVisible();
  if (!X) return;
  if (X->Parent()) X = X->Parent();
  TGENode* M = X->LastChild();
  if (!IsContinuationMarker(M)) return;
  FetchAtMarker(TreeView, X, M, Connection);
  TreeView.Expand(X);
  TGENode* Last = X->LastChild();
  if (!Last) {
    if (!TreeView.Selected()) TreeView.Select(X);
    return;
  }
  if (TGENode* Above = TreeView.ItemAbove(Last)) {
    TreeView.Select(Above);
    GESelectionRefresh(Form, TreeView, Connection);
  }
  TreeView.MakeVisible(Last);
}

void GEContinuationDblClick(TGEForm& Form, TGETree& TreeView, TGENode* Node,
                            TGEServer& Connection) {
  if (!IsContinuationMarker(Node) || !Node->Parent()) return;
  TGENode* X = Node->Parent();
  TGENode* Before = Sibling(TreeView, Node, -1);
  if (!FetchAtMarker(TreeView, X, Node, Connection)) {
    // Nothing followed: keep a selection next to where the marker was.
    TreeView.Select(Before ? Before : X);
  }
  GESelectionRefresh(Form, TreeView, Connection);
}

std::vector<std::string> GlobalNames(TGEServer& Connection) {
  TGEServerBatch Batch(Connection);
  std::vector<std::string> Names;
  std::string N;
  for (;;) {
    std::string Next = Connection.Read("$o(^$g(\"" + DoubleQuotas(N) + "\"))");
    // A reply that is no global name, or one that does not move on, is an error text: the
    // list ends there instead of asking for ever.
    if (Next.empty() || Next[0] != '^' || Next == N) break;
    N = std::move(Next);
    Names.push_back(N);
  }
  return Names;
}

// ---- Navigation, views, Write, Kill ----------------------------------------------------------

void GEReferenceEditKeyDown(TGEForm& Form, int& Key, TGETree& TreeView, TGEServer& Connection,
                            const std::string& Text) {
  if (Key != KeyEnter) return;
  Key = 0;
  GENavigate(Form, TreeView, Connection, Text);
}

void GENavigate(TGEForm& Form, TGETree& TreeView, TGEServer& Connection, const std::string& Text) {
  if (!Validate(Form, Text)) {
    TreeView.Clear();
    ClearViews(Form);
    return;
  }
  if (IsPattern(Text)) {
    GEPatternSearch(Form, TreeView, Connection, Text);
    return;
  }
  if (const std::string Problem = ReferenceProblem(Text); !Problem.empty()) {
    // The tree stays as it is: a typing slip should not cost the user the view.
    Form.ShowError(Problem);
    return;
  }
  const bool Subscripted = Text.find('(') != std::string::npos;
  TGEServerBatch Batch(Connection);
  TGETreeUpdate Update(TreeView);
  TreeView.Clear();
  ClearViews(Form);
  Connection.Write("getmp", Text);
  const std::string D = Connection.Read(Subscripted ? "$d(@getmp)" : "$D(@getmp)");
  const std::string Root = OpenReference(Text);
  if (D == "1" || D == "11") {
    const std::string V = Connection.Read("@getmp");
    TGENode* Node = AddDataNode(TreeView, nullptr, NodeCaption(Text, true, V, false, TreeView.Options), Root, D == "11");
    if (D == "11") {
      GEAddSubnodes(TreeView, Node, nullptr, Connection);
      TreeView.Expand(Node);
    }
  } else if (D == "10") {
    TGENode* Node = AddDataNode(TreeView, nullptr, ViewAsCaption(Text, false, TreeView.Options.MaxLen), Root, true);
    GEAddSubnodes(TreeView, Node, nullptr, Connection);
    TreeView.Expand(Node);
  } else if (D != "0") {
    // The server could not take the text as a reference (an undefined variable in a
    // subscript, a name it refuses): its own words say what is wrong.
    Form.ShowError("The reference " + Text + " cannot be read:\r\n" + ReplyText(D));
  }
}

void GEPatternSearch(TGEForm& Form, TGETree& TreeView, TGEServer& Connection,
                     const std::string& Text) {
  TProgressScope Scope(Form);
  TGEServerBatch Batch(Connection);
  // The old tree goes before the walk, and the first report shows it gone.
  TreeView.Clear();
  ClearViews(Form);
  const std::string Pattern = NormalizePattern(Text);
  const TPatternStart Start = PatternStart(Pattern);
  std::size_t Visited = 0, Matches = 0;
  auto Report = [&] {
    return Form.Progress("Searching " + Text + "\r\n" + Thousands(Visited) + " nodes walked, " +
                         Thousands(Matches) + (Matches == 1 ? " match" : " matches"));
  };
  if (!Report()) return;
  std::vector<std::string> Globals;
  if (Start.NameWildcard) {
    Connection.Write("gepfx", Start.NamePrefix);
    Connection.ExecuteItems(std::string(GlobalsLine),
                            [&](const std::string& Name) { Globals.push_back(Name); });
  } else {
    Globals.push_back(Start.Reference);
  }
  const int Max = std::max(TreeView.Options.BatchSize, 1);
  Connection.Write("gemax", std::to_string(Max));
  WriteCaptionCuts(Connection, TreeView.Options);
  std::vector<std::string> Candidates, Found;
  auto Take = [&](const std::string& Item) {
    mvalues::TMList References;
    References.SetAllList(Item);
    const int Count = References.GetLength();
    for (int I = 1; I <= Count; ++I) Candidates.push_back(References.GetList(I));
  };
  // Tests the candidates of one step and shows their matches.
  auto Sift = [&] {
    Found.clear();
    for (const std::string& Reference : Candidates)
      if (MatchPattern(MatchSubject(Reference), Pattern)) Found.push_back(Reference);
    Visited += Candidates.size();
    Matches += Found.size();
    Candidates.clear();
    if (Found.empty()) return;
    TGETreeUpdate Update(TreeView);
    GEAddMatchPaths(TreeView, Connection, Found);
  };
  for (const std::string& Global : Globals) {
    Connection.Write("gestop", Global);
    const std::string Refused = Connection.ExecuteItems(std::string(WalkStartLine), Take);
    if (!Refused.empty()) {
      Candidates.clear();
      if (!Start.NameWildcard)
        Form.ShowError("The search cannot start at " + Global + ":\r\n" + ReplyText(Refused));
      continue;
    }
    for (;;) {
      const std::size_t Before = Candidates.size();
      const std::string Reply = Connection.ExecuteItems(std::string(WalkLine), Take);
      const std::size_t Count = Candidates.size() - Before;
      Sift();
      // A step that fails (the server refused a $QUERY) would fail again: the walk ends there.
      if (!Reply.empty() || Count < static_cast<std::size_t>(Max)) break;
      if (!Report()) return;
    }
    if (!Report()) return;
  }
}

void GEAddMatchPath(TGETree& TreeView, TGEServer& Connection) {
  Connection.Write("li", "");
  Connection.Execute("f i=1:1:$QL(ref)+1 s $li(li,i)=$QS(ref,i-1)");
  mvalues::TMList List;
  List.SetAllList(Connection.Read("li"));
  const int N = List.GetLength();
  if (N < 1) return;
  const std::string Name = List.GetList(1);
  TGENode* Node = TreeView.Add(nullptr, ViewAsCaption(Name, false, TreeView.Options.MaxLen));
  std::string Caption = ViewAsCaption(Name, false, TreeView.Options.MaxLen) + "(";
  std::string Reference = Name + "(";
  for (int K = 2; K <= N; ++K) {
    const std::string Subscript = List.GetList(K);
    if (K > 2) {
      Caption += ',';
      Reference += ',';
    }
    Caption += SubscriptText(Subscript);
    Reference += SubscriptText(Subscript);
    const std::string D = Connection.Read("$D(" + Reference + "))");
    const long Data = std::strtol(D.c_str(), nullptr, 10);
    std::string Text = Caption + ")";
    if (Data == 1 || Data == 11) Text += "=" + ValueCaption(Connection.Read(Reference + ")"), TreeView.Options);
    TreeView.Expand(Node);
    Node = TreeView.Add(Node, Text);
  }
}

void GEAddMatchPaths(TGETree& TreeView, TGEServer& Connection,
                     const std::vector<std::string>& References) {
  mvalues::TMList Codec;
  // The lists of references travel as data, one $LIST a request. They are kept short: a
  // server finds the I-th element of a list by walking it from its start.
  constexpr std::size_t MaxList = 4000;
  auto Send = [&](const std::vector<std::string>& Texts, std::string_view Line,
                  const std::function<void(const std::string&)>& OnItem) {
    std::string List;
    auto Flush = [&] {
      if (List.empty()) return;
      Connection.Write("gem", List);
      Connection.ExecuteItems(std::string(Line), OnItem);
      List.clear();
    };
    for (const std::string& Text : Texts) {
      const std::string Element = Codec.MakeStringList(Text);
      if (List.size() + Element.size() > MaxList) Flush();
      List += Element;
    }
    Flush();
  };
  // Each match's levels are its reference's prefixes; matches share most of them, so every
  // prefix is asked for once.
  struct TMatch {
    std::string Name;
    std::vector<std::string> Levels;      // the reference of each level, as captions write it
    std::vector<std::size_t> LevelIndex;  // into Prefixes
  };
  std::vector<TMatch> Matches;
  std::vector<std::string> Prefixes, Unparsed;
  std::unordered_map<std::string, std::size_t> PrefixIndex;
  for (const std::string& Reference : References) {
    TMatch Match;
    std::vector<TSubscript> Subscripts;
    if (!ParseCanonicalReference(Reference, Match.Name, Subscripts)) {
      Unparsed.push_back(Reference);
      continue;
    }
    std::string Level = Match.Name + "(";
    for (std::size_t K = 0; K < Subscripts.size(); ++K) {
      if (K > 0) Level += ',';
      Level += SubscriptText(Subscripts[K].Value);
      const std::string Closed = Level + ")";
      auto [It, Added] = PrefixIndex.emplace(Closed, Prefixes.size());
      if (Added) Prefixes.push_back(Closed);
      Match.Levels.push_back(Closed);
      Match.LevelIndex.push_back(It->second);
    }
    Matches.push_back(std::move(Match));
  }
  std::vector<std::pair<std::string, std::string>> Data;  // $D and value of each prefix
  Data.reserve(Prefixes.size());
  Send(Prefixes, LevelLine, [&](const std::string& Item) {
    mvalues::TMList Pairs;
    Pairs.SetAllList(Item);
    const int Count = Pairs.GetLength();
    for (int I = 1; I + 1 <= Count; I += 2) Data.emplace_back(Pairs.GetList(I), Pairs.GetList(I + 1));
  });
  for (const TMatch& Match : Matches) {
    TGENode* Node = TreeView.Add(nullptr, ViewAsCaption(Match.Name, false, TreeView.Options.MaxLen));
    for (std::size_t K = 0; K < Match.Levels.size(); ++K) {
      std::string Text = Match.Levels[K];
      const std::size_t I = Match.LevelIndex[K];
      if (I < Data.size() && (Data[I].first == "1" || Data[I].first == "11"))
        Text += "=" + ValueCaption(Data[I].second, TreeView.Options);
      TreeView.Expand(Node);
      Node = TreeView.Add(Node, Text);
    }
  }
  // A reference the client cannot read: the server splits it into its levels itself.
  Send(Unparsed, PathLine, [&](const std::string& Item) {
    mvalues::TMList Levels;
    Levels.SetAllList(Item);
    const int Count = Levels.GetLength();
    if (Count < 1) return;
    std::string Caption = ViewAsCaption(Levels.GetList(1), false, TreeView.Options.MaxLen);
    TGENode* Node = TreeView.Add(nullptr, Caption);
    Caption += "(";
    for (int I = 2; I + 1 <= Count; I += 3) {
      if (I > 2) Caption += ',';
      Caption += SubscriptText(Levels.GetList(I));
      const std::string D = Levels.GetList(I + 1);
      std::string Text = Caption + ")";
      if (D == "1" || D == "11") Text += "=" + ValueCaption(I + 2 <= Count ? Levels.GetList(I + 2) : "", TreeView.Options);
      TreeView.Expand(Node);
      Node = TreeView.Add(Node, Text);
    }
  });
}

void GESelectionRefresh(TGEForm& Form, TGETree& TreeView, TGEServer& Connection) {
  TGENode* Node = TreeView.Selected();
  if (!Node || !Node->Data()) {
    // The pages show the selected node's value or nothing: a value left from another node
    // would be written wherever the name box points next.
    ClearViews(Form);
    return;
  }
  TGEServerBatch Batch(Connection);
  const std::string Box = ClosedReference(Node->Data()->Reference());
  Form.SetReferenceText(Box);
  Connection.Write("getmp", Box);
  const std::string D = Connection.Read("$d(@getmp)");
  if (D == "0" || D == "10") {
    ClearViews(Form);
    Node->SetCaption(ViewAsCaption(Box, false, TreeView.Options.MaxLen));
    return;
  }
  const std::string V = Connection.Read("@getmp");
  Form.SetStringText(ViewAsText(V));
  Form.SetListText(ViewAsList(V));
  Node->SetCaption(NodeCaption(Box, true, V, false, TreeView.Options));
}

void GEForgetSelection(TGEForm& Form, TGETree& TreeView) {
  TreeView.Select(nullptr);
  ClearViews(Form);
}

void GEWrite(TGEForm& Form, TGETree& TreeView, TGEServer& Connection) {
  const std::string T = Form.ReferenceText();
  if (!Validate(Form, T)) return;
  if (const std::string Problem = ReferenceProblem(T); !Problem.empty()) {
    Form.ShowError(Problem);
    return;
  }
  const std::string E = Trim(Form.ListPageActive() ? Form.ListText() : Form.StringText());
  if (!IsSingleExpression(E)) {
    Form.ShowError(
        "The value must be one M expression, such as \"text\", 12 or $LB(\"a\",2):\r\n"
        "quotes and parentheses balanced, no comma outside them.");
    return;
  }
  TGEServerBatch Batch(Connection);
  Connection.Write("getmp", T);
  std::string Reply;
  std::string Value;
  if (EvaluateConstant(E, Value)) {
    // What the string page shows is a constant: its value travels as data, whatever its
    // length (the expression of a long value with control bytes would not fit in an M string).
    Connection.Write("gevalue", Value);
    Reply = Connection.Execute("s @getmp=gevalue");
  } else {
    // The expression travels as data too: argument indirection makes the server take it as
    // the right-hand side of this one assignment and refuse anything that would run on after.
    Connection.Write("gevalue", E);
    Reply = Connection.Execute("s @(\"@getmp=\"_gevalue)");
  }
  if (!Reply.empty()) {
    // The value is unchanged; the page keeps the typed text for correction.
    std::string Message = "The value was not written:\r\n" + ReplyText(Reply);
    const bool Syntax = Reply.find("<SYNTAX>") != std::string::npos;
    if (Syntax || Reply.find("<UNDEFINED>") != std::string::npos) {
      // Either side of the assignment may be at fault: the reference alone tells which.
      const std::string D = Connection.Read("$d(@getmp)");
      if (D == "0" || D == "1" || D == "10" || D == "11")
        Message += "\r\nThe value is an M expression: put text in double quotes, as in "
                   "\"hello world\".";
      else
        Message = "The reference " + T + " cannot be written:\r\n" + ReplyText(D);
    }
    Form.ShowError(Message);
    return;
  }
  TGENode* Node = TreeView.Selected();
  if (Node && Node->Data() && Node->Data()->Reference() + ")" == T)
    GESelectionRefresh(Form, TreeView, Connection);
  else
    GENavigate(Form, TreeView, Connection, T);
}

namespace {

// The canonical form of a reference in the spelling of MatchSubject, from the server.
std::string ServerCanonical(TGEServer& Connection, const std::string& Closed) {
  Connection.Write("getmp", Closed);
  const std::string Name = Connection.Read("$na(@getmp)");
  if (Name.empty() || Name[0] != '^') return {};
  return MatchSubject(Name);
}

// Whether the node Canonical lies at or under Killed (both canonical).
bool Within(const std::string& Canonical, const std::string& Killed) {
  if (Canonical == Killed) return true;
  if (Killed.empty()) return false;
  const std::string Stem = Killed.back() == ')' ? Killed.substr(0, Killed.size() - 1) + "," : Killed + "(";
  return Canonical.compare(0, Stem.size(), Stem) == 0;
}

// Collects the data nodes under Node (Canonical its canonical form) that a kill of Killed
// removed; their subtrees go with them.
void CollectKilled(TGENode* Node, const std::string& Canonical, const std::string& Killed,
                   std::vector<TGENode*>& Gone) {
  if (Within(Canonical, Killed)) {
    Gone.push_back(Node);
    return;
  }
  const std::string Open = Node->Data()->Reference();
  const std::string Stem = Canonical.back() == ')' ? Canonical.substr(0, Canonical.size() - 1) + "," : Canonical + "(";
  for (int I = 0; I < Node->Count(); ++I) {
    TGENode* Child = Node->Item(I);
    if (!Child->Data()) continue;
    const std::string S = LastSubscript(Open, Child->Data()->Reference());
    CollectKilled(Child, Stem + (IsCanonicNumberText(S) ? S : SubscriptText(S)) + ")", Killed, Gone);
  }
}

// The canonical form of the reference a path node's caption shows (the part before "=value").
std::string CaptionCanonical(const std::string& Caption) {
  const std::size_t Open = OpeningParenthesis(Caption);
  std::string Reference = Caption.substr(0, Caption.find('='));
  if (Open != std::string::npos) {
    bool Closed = false;
    std::size_t End = 0;
    SplitSubscripts(Caption, Open, Closed, End);
    if (!Closed) return {};
    Reference = Caption.substr(0, End);
  }
  std::string Name;
  std::vector<TSubscript> Subscripts;
  if (!ParseCanonicalReference(Reference, Name, Subscripts)) return {};
  if (Subscripts.empty()) return Name;
  std::string Result = Name + "(";
  for (std::size_t I = 0; I < Subscripts.size(); ++I) {
    const std::string& V = Subscripts[I].Value;
    Result += (I > 0 ? "," : "") + (IsCanonicNumberText(V) ? V : SubscriptText(V));
  }
  return Result + ")";
}

}  // namespace

void GEKill(TGEForm& Form, TGETree& TreeView, TGEServer& Connection) {
  const std::string T = Form.ReferenceText();
  if (!Validate(Form, T)) return;
  if (const std::string Problem = ReferenceProblem(T); !Problem.empty()) {
    Form.ShowError(Problem);
    return;
  }
  TGEServerBatch Batch(Connection);
  TGENode* Node = TreeView.Selected();
  const bool IsSelected = Node && Node->Data() && ClosedReference(Node->Data()->Reference()) == T;
  if (TreeView.Options.AskBeforeKill) {
    bool Ask = !IsSelected;
    if (!Ask) {
      Connection.Write("getmp", T);
      const std::string D = Connection.Read("$d(@getmp)");
      Ask = D != "0" && D != "1";
    }
    if (Ask && !Form.ConfirmKill(T)) return;
  }
  // What the kill will remove, in a form the tree's references can be compared with.
  const std::string Killed = ServerCanonical(Connection, T);
  const std::string Reply = Connection.Kill(T);
  if (!Reply.empty()) {
    // The node is still there: the tree keeps showing it.
    Form.ShowError("The node was not killed:\r\n" + ReplyText(Reply));
    return;
  }
  std::vector<TGENode*> Gone;
  if (IsSelected && Killed.empty()) Gone.push_back(Node);
  if (!Killed.empty()) {
    for (int I = 0; I < TreeView.TopCount(); ++I) {
      TGENode* Top = TreeView.TopItem(I);
      if (!Top->Data()) {
        // A pattern match's chain goes when its match was killed.
        const TGENode* Match = Top;
        while (Match->Count() > 0) Match = Match->Item(0);
        const std::string Canonical = CaptionCanonical(Match->Caption());
        if (!Canonical.empty() && Within(Canonical, Killed)) Gone.push_back(Top);
        continue;
      }
      const std::string Canonical = ServerCanonical(Connection, ClosedReference(Top->Data()->Reference()));
      if (!Canonical.empty()) CollectKilled(Top, Canonical, Killed, Gone);
    }
  }
  auto IsGone = [&](TGENode* Candidate) {
    return std::find(Gone.begin(), Gone.end(), Candidate) != Gone.end();
  };
  // The selection goes with a removed node to its next sibling, else its previous one, else
  // its parent.
  TGENode* Removed = nullptr;
  for (TGENode* Up = Node; Up; Up = Up->Parent())
    if (IsGone(Up)) Removed = Up;
  if (Removed) {
    TGENode* Next = nullptr;
    for (int Offset = 1; (Next = Sibling(TreeView, Removed, Offset)) && IsGone(Next);) ++Offset;
    if (!Next)
      for (int Offset = -1; (Next = Sibling(TreeView, Removed, Offset)) && IsGone(Next);) --Offset;
    if (!Next) Next = Removed->Parent();
    TreeView.Select(Next);
  }
  for (TGENode* Dead : Gone) TreeView.Delete(Dead);
  if (TreeView.Selected())
    GESelectionRefresh(Form, TreeView, Connection);
  else
    ClearViews(Form);
}

TGENode* LastShown(TGETree& TreeView) {
  const int Count = TreeView.TopCount();
  if (Count == 0) return nullptr;
  TGENode* Node = TreeView.TopItem(Count - 1);
  while (Node->Expanded() && Node->Count() > 0) Node = Node->LastChild();
  return Node;
}

bool GEFetchToEnd(TGEForm& Form, TGETree& TreeView, TGEServer& Connection) {
  TGENode* Marker = LastShown(TreeView);
  if (!IsContinuationMarker(Marker) || !Marker->Parent() || !Marker->Parent()->Data()) return false;
  TGENode* X = Marker->Parent();
  TProgressScope Scope(Form);
  TGEServerBatch Batch(Connection);
  const std::string R = X->Data()->Reference();
  const int Max = std::max(TreeView.Options.BatchSize, 1);
  Connection.Write("gepar", ClosedReference(R));
  Connection.Write("gemax", std::to_string(Max));
  WriteCaptionCuts(Connection, TreeView.Options);
  std::size_t Fetched = 0;
  auto OnItem = [&](const std::string& Item) {
    mvalues::TMList Child;
    Child.SetAllList(Item);
    if (Child.GetLength() < 2) return;
    ++Fetched;
    const std::string S = Child.GetList(1), D = Child.GetList(2);
    const std::string Closed = ChildReference(R, S);
    if (D == "1" || D == "11")
      AddDataNode(TreeView, X, NodeCaption(Closed, true, Child.GetList(3), false, TreeView.Options),
                  ChildOpenReference(R, S), D == "11");
    else if (D == "10")
      AddDataNode(TreeView, X, NodeCaption(Closed, false, {}, true, TreeView.Options), ChildOpenReference(R, S), true);
  };
  for (;;) {
    const int MarkerIndex = IndexOf(TreeView, Marker);
    TGENode* Before = MarkerIndex > 0 ? X->Item(MarkerIndex - 1) : nullptr;
    Connection.Write("ges", Before && Before->Data() ? LastSubscript(R, Before->Data()->Reference()) : "");
    const std::size_t Start = Fetched;
    std::string Reply;
    {
      TGETreeUpdate Update(TreeView);
      TreeView.Delete(Marker);
      Marker = nullptr;
      try {
        Reply = Connection.ExecuteItems(std::string(ChildrenLine), OnItem);
      } catch (...) {
        // What came stays; the rest is still to be fetched.
        TreeView.Add(X, std::string(ContinuationCaption));
        throw;
      }
      if (!Reply.empty() || Fetched - Start == static_cast<std::size_t>(Max))
        Marker = TreeView.Add(X, std::string(ContinuationCaption));
    }
    if (!Reply.empty()) {
      Form.ShowError("The list was not fetched to its end:\r\n" + ReplyText(Reply));
      break;
    }
    if (!Marker) break;
    if (!Form.Progress("Fetching the nodes of " + ClosedReference(R) + "\r\n" + Thousands(Fetched) +
                       " nodes fetched"))
      break;
  }
  TGENode* Last = X->LastChild();
  if (IsContinuationMarker(Last)) Last = Sibling(TreeView, Last, -1);
  if (Last) {
    TreeView.Select(Last);
    TreeView.MakeVisible(X->LastChild());
    GESelectionRefresh(Form, TreeView, Connection);
  }
  return true;
}

// ---- Namespaces ------------------------------------------------------------------------------

std::vector<std::string> NamespaceNames(TGEServer& Connection, std::string& Current) {
  TGEServerBatch Batch(Connection);
  Connection.Execute("k NS F I=1:1:$ZU(90,0) S NS($ZU(90,2,0,I))=\"\"");
  std::vector<std::string> Names;
  std::string N;
  for (;;) {
    std::string Next = Connection.Read("$o(NS(\"" + DoubleQuotas(N) + "\"))");
    if (Next.empty() || Next == N) break;
    N = std::move(Next);
    Names.push_back(N);
  }
  std::sort(Names.begin(), Names.end(), [](const std::string& A, const std::string& B) {
    return std::lexicographical_compare(
        A.begin(), A.end(), B.begin(), B.end(), [](char X, char Y) {
          auto Up = [](char C) { return C >= 'a' && C <= 'z' ? static_cast<char>(C - 32) : C; };
          return static_cast<unsigned char>(Up(X)) < static_cast<unsigned char>(Up(Y));
        });
  });
  Current = Connection.Read("$znspace");
  return Names;
}

std::string SwitchNamespace(TGEServer& Connection, const std::string& Name) {
  const std::string Previous = Connection.NameSpace();
  Connection.SetNameSpace(Name);
  std::string Reply = Connection.Execute("zn \"" + DoubleQuotas(Name) + "\"");
  // Refused: the session still works in the old namespace, and a reconnect should name it.
  if (!Reply.empty()) Connection.SetNameSpace(Previous);
  return Reply;
}

}  // namespace orvane::global_editor
