#include "global_editor/Geutils.h"

#include <algorithm>
#include <cstdint>
#include <memory>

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

}  // namespace

// ---- Value rendering -----------------------------------------------------------------------

std::string ViewAsCaption(std::string_view Value, bool Limit) {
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
  Result += '"';
  Result += DoubleQuotas(Subscript);
  Result += '"';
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
  const int Last = std::max(Times, 0);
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
        AddDataNode(TreeView, Parent, ViewAsCaption(Closed + "=" + ViewAsCaption(V, true), false),
                    ChildOpenReference(R, S), D == "11");
      } else if (D == "10") {
        AddDataNode(TreeView, Parent, ViewAsCaption(Closed, true), ChildOpenReference(R, S), true);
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
    return;
  }
  if (IsPattern(Text)) {
    GEPatternSearch(Form, TreeView, Connection, Text);
    return;
  }
  const bool Subscripted = Text.find('(') != std::string::npos;
  if (Subscripted && Text.back() != ')') return;
  TGEServerBatch Batch(Connection);
  TGETreeUpdate Update(TreeView);
  TreeView.Clear();
  Connection.Write("getmp", Text);
  const std::string D = Connection.Read(Subscripted ? "$d(@getmp)" : "$D(@getmp)");
  const std::string Root = OpenReference(Text);
  if (D == "1" || D == "11") {
    const std::string V = Connection.Read("@getmp");
    TGENode* Node = AddDataNode(TreeView, nullptr,
                                ViewAsCaption(Text + "=" + ViewAsCaption(V, true), false), Root,
                                D == "11");
    if (D == "11") {
      GEAddSubnodes(TreeView, Node, nullptr, Connection);
      TreeView.Expand(Node);
    }
  } else if (D == "10") {
    TGENode* Node = AddDataNode(TreeView, nullptr, ViewAsCaption(Text, false), Root, true);
    GEAddSubnodes(TreeView, Node, nullptr, Connection);
    TreeView.Expand(Node);
  }
}

void GEPatternSearch(TGEForm& Form, TGETree& TreeView, TGEServer& Connection,
                     const std::string& Text) {
  const std::size_t Paren = Text.find('(');
  const std::string P = Paren == std::string::npos ? std::string() : Text.substr(0, Paren);
  TGETreeUpdate Update(TreeView);
  TGEServerBatch Batch(Connection);
  Connection.Write("ref", P);
  TreeView.Clear();
  std::string Previous = P;
  for (std::size_t Visited = 1;; ++Visited) {
    Connection.Execute("s ref=$Q(@ref)");
    const std::string Q = Connection.Read("ref");
    // A step that does not move (the server refused it) would repeat for ever.
    if (Q.empty() || Q == Previous) break;
    if (MatchPattern(Q, Text)) GEAddMatchPath(TreeView, Connection);
    Previous = Q;
    if (!Form.ContinueSearch(Visited)) break;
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
  TGENode* Node = TreeView.Add(nullptr, ViewAsCaption(Name, false));
  std::string Caption = ViewAsCaption(Name, false) + "(";
  std::string Reference = Name + "(";
  for (int K = 2; K <= N; ++K) {
    const std::string Subscript = List.GetList(K);
    if (K > 2) {
      Caption += ',';
      Reference += ',';
    }
    Caption += "\"" + ViewAsCaption(DoubleQuotas(Subscript), false) + "\"";
    Reference += "\"" + DoubleQuotas(Subscript) + "\"";
    const std::string D = Connection.Read("$D(" + Reference + "))");
    const long Data = std::strtol(D.c_str(), nullptr, 10);
    std::string Text = Caption + ")";
    if (Data == 1 || Data == 11)
      Text += "=" + ViewAsCaption(Connection.Read(Reference + ")"), true);
    TreeView.Expand(Node);
    Node = TreeView.Add(Node, Text);
  }
}

void GESelectionRefresh(TGEForm& Form, TGETree& TreeView, TGEServer& Connection) {
  TGENode* Node = TreeView.Selected();
  if (!Node || !Node->Data()) return;
  TGEServerBatch Batch(Connection);
  const std::string Box = ClosedReference(Node->Data()->Reference());
  Form.SetReferenceText(Box);
  Connection.Write("getmp", Box);
  const std::string D = Connection.Read("$d(@getmp)");
  if (D == "0" || D == "10") {
    ClearViews(Form);
    Node->SetCaption(ViewAsCaption(Box, false));
    return;
  }
  const std::string V = Connection.Read("@getmp");
  Form.SetStringText(ViewAsText(V));
  Form.SetListText(ViewAsList(V));
  Node->SetCaption(ViewAsCaption(Box + "=" + ViewAsCaption(V, true), false));
}

void GEWrite(TGEForm& Form, TGETree& TreeView, TGEServer& Connection) {
  const std::string T = Form.ReferenceText();
  if (!Validate(Form, T)) return;
  const std::string E = Trim(Form.ListPageActive() ? Form.ListText() : Form.StringText());
  if (!IsSingleExpression(E)) {
    Form.ShowError(
        "The value must be one M expression, such as \"text\", 12 or $LB(\"a\",2):\r\n"
        "quotes and parentheses balanced, no comma outside them.");
    return;
  }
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
    Form.ShowError("The value was not written:\r\n" + ReplyText(Reply));
    return;
  }
  TGENode* Node = TreeView.Selected();
  if (Node && Node->Data() && Node->Data()->Reference() + ")" == T)
    GESelectionRefresh(Form, TreeView, Connection);
  else
    GENavigate(Form, TreeView, Connection, T);
}

void GEKill(TGEForm& Form, TGETree& TreeView, TGEServer& Connection) {
  const std::string T = Form.ReferenceText();
  if (!Validate(Form, T)) return;
  const std::string Reply = Connection.Kill(T);
  if (!Reply.empty()) {
    // The node is still there: the tree keeps showing it.
    Form.ShowError("The node was not killed:\r\n" + ReplyText(Reply));
    return;
  }
  TGENode* Node = TreeView.Selected();
  if (!Node) {
    ClearViews(Form);
    return;
  }
  TGENode* Next = Sibling(TreeView, Node, 1);
  if (!Next) Next = Sibling(TreeView, Node, -1);
  if (!Next) Next = Node->Parent();
  TreeView.Select(Next);
  if (Next && Next->Data())
    GESelectionRefresh(Form, TreeView, Connection);
  else
    ClearViews(Form);
  TreeView.Delete(Node);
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
