// The parser's expressions: names, references, entry references, patterns and operators.
#include "server/engine/Parser.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <optional>

#include "server/engine/Operators.h"
#include "server/engine/ParserInternal.h"
#include "server/engine/Symbols.h"
#include "server/engine/mlib/MNumber.h"

namespace zelvar::engine {

using namespace parse;

// ---------------------------------------------------------------- names and references

std::string Parser::ParseName(bool allowDot) {
  // Reads a name starting at the current position; with allowDot set, a period is taken only when
  // a name character follows it, so "A.B" is read whole while the period in "A." is left for the
  // caller.
  std::size_t start = FPos;
  if (!IsNameStart(Peek())) Error("name expected");
  ++FPos;
  while (IsNameChar(Peek()) || (allowDot && Peek() == '.' && IsNameChar(Peek(1)))) ++FPos;
  return std::string(FText.substr(start, FPos - start));
}

// Reads a label, which may also be all digits or digits followed by name characters, as in "10" or
// "1AB"; the length check counts the whole label text.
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
  // ErrorAt gets the label's start so the message points at its first character, not at where
  // scanning stopped.
  if (FPos - start > 31) ErrorAt(start, "label longer than 31 characters");
  return std::string(FText.substr(start, FPos - start));
}

// Interns a variable name into the parser's symbol table; names that agree in their first 31
// characters share one symbol.
int Parser::Intern(const std::string& name) {
  try {
    // As in Caché, only the first 31 characters of a name count.
    return FSymbols.Intern(std::string_view(name).substr(0, 31));
  } catch (const MError&) {
    // The symbol table reports exhaustion by throwing MError; this turns it into an ordinary parse
    // error at the current position.
    Error("too many distinct variable names");
  }
}

// Only local, global, structured-system and indirect nodes count as references; property and
// method chains such as X.Y do not, so ParseVariable and the $DATA-style argument check reject
// them.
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
  // The reserve only avoids early reallocations for the common case of a few subscripts; it sets
  // no limit.
  subs.reserve(4);
  for (;;) {
    subs.push_back(ParseExpr());
    if (!Accept(',')) break;
  }
  Expect(')');
}

// A local becomes a node holding the raw name, its interned symbol and any subscripts; the node
// may have side effects only if one of its subscripts may.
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

// Handles three forms after '^': structured system variables "^$NAME(...)", the naked reference
// "^(...)" and named globals with an optional environment.
ExprPtr Parser::ParseGlobal() {
  int col = Col();
  Expect('^');
  if (Peek() == '$') {
    ++FPos;
    auto e = std::make_unique<SsvnExpr>(col);
    std::string n = Upper(ParseName());
    // Abbreviations are mapped to one full name, so "^$G" and "^$GLOBAL" give the same node; any
    // other name is rejected at the column of the '^'.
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
    // A naked reference has no name or environment; only its subscripts are read.
    e->Naked = true;
    ParseSubscripts(e->Subs);
    for (auto& s : e->Subs) e->SideEffects |= MayHaveSideEffects(s.get());
    return e;
  }
  if (Peek() == '|') {
    ++FPos;
    // The environment between bars is a full expression; ParseExpr stops at a single '|' because
    // it is not an operator, which lets Expect find the closing bar.
    e->Env = ParseExpr();
    Expect('|');
  } else if (Peek() == '[') {
    ++FPos;
    e->Env = ParseAtom();
    if (Accept(',')) ParseAtom();  // ["ns","dir"]: the directory is ignored
    Expect(']');
  }
  if (!IsNameStart(Peek())) Error("global name expected");
  // Global names may contain periods, hence ParseName(true).
  e->Name = ParseName(true);
  if (Peek() == '(') ParseSubscripts(e->Subs);
  for (auto& s : e->Subs) e->SideEffects |= MayHaveSideEffects(s.get());
  // The environment expression is evaluated too, so its side effects count for the whole
  // reference.
  if (e->Env) e->SideEffects |= MayHaveSideEffects(e->Env.get());
  return e;
}

// Name indirection: '@' followed by one atom; a following "@(" adds subscripts to the resolved
// name, as in @X@(1,2).
ExprPtr Parser::ParseIndirect() {
  auto e = std::make_unique<IndirectExpr>(Col());
  Expect('@');
  e->Target = ParseAtom();
  if (Peek() == '@' && Peek(1) == '(') {
    // Skips only the second '@'; ParseSubscripts then expects the '('.
    ++FPos;
    e->HasSubs = true;
    ParseSubscripts(e->Subs);
  }
  return e;
}

ExprPtr Parser::ParseVariable() {
  ExprPtr e = ParseGlvn();
  if (!IsRefExpr(e.get())) Error("variable expected");
  return e;
}

// Dispatches on the first character to a global, an indirection or a local followed by any member
// chain.
ExprPtr Parser::ParseGlvn() {
  char c = Peek();
  if (c == '^') return ParseGlobal();
  if (c == '@') return ParseIndirect();
  if (IsNameStart(c)) return ParseMemberChain(ParseLocal());
  Error("variable name expected");
}

// Wraps the target repeatedly, left to right: ".name(" makes a method call, ".name" a property and
// ".#NAME" a property whose name keeps the '#'. A.B.C(1) becomes a call of C on the property B of
// A.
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
      // Consumes the '(' because ParseActualArgs starts just after it.
      ++FPos;
      ParseActualArgs(m->Args);
      target = std::move(m);
    } else {
      auto p = std::make_unique<PropExpr>(col);
      // A property node takes its side-effect flag from its target before the target is moved into
      // it.
      p->SideEffects = target->SideEffects;
      p->Target = std::move(target);
      p->Prop = member;
      target = std::move(p);
    }
  }
  return target;
}

// Parses "##class(Name).Method" with optional arguments; the keyword is compared uppercased, so
// "##CLASS" and "##class" are both accepted.
ExprPtr Parser::ParseClassCall(int col) {
  // ##class(Name).Method(args)
  std::size_t start = FPos;
  // Skips the two '#' characters; the caller has already checked that both are there.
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

// Each argument is one of three kinds: missing, when a comma or ')' comes at once; by reference,
// written ".name" or ".@atom"; or an ordinary value expression.
void Parser::ParseActualArgs(std::vector<ActualArg>& args) {
  // After "(": actual arguments up to ")"; "()" is an empty list.
  if (Accept(')')) return;
  args.reserve(4);
  for (;;) {
    ActualArg a;
    if (Peek() == ',' || Peek() == ')') {
      // A missing argument keeps its position, so "(1,,3)" gives three entries with the middle one
      // empty.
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
        // Only an unsubscripted name may be passed this way; ".X(1)" is rejected once its name has
        // been read.
        if (Peek() == '(') Error("a subscripted variable cannot be passed by reference");
      }
    } else {
      a.Val = ParseExpr();
    }
    args.push_back(std::move(a));
    if (!Accept(',')) break;
  }
  Expect(')');
}

// Fills an entry reference from label, optional "+offset" and optional "^routine" parts; each part
// may instead be an indirection.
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
      // The routine environment is a full expression read up to the closing '|'.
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
      // Routine names may contain periods, but a period not followed by a name character ends the
      // name, so "^R." stops before the period.
      while (IsNameChar(Peek()) || Peek() == '.' ) {
        if (Peek() == '.' && !IsNameChar(Peek(1))) break;
        ++FPos;
      }
      ref.Routine = std::string(FText.substr(start, FPos - start));
    }
  }
  // At least one part must be present; "+3" alone, an offset with no label, is accepted.
  if (ref.Label.empty() && !ref.LabelInd && !ref.HasRoutine && !ref.Offset)
    Error("label or routine expected");
  // The parser keeps a non-owning pointer to every entry reference it fills, so the EntryRef must
  // stay at this address while the list is in use.
  FEntryRefs.push_back(&ref);
}

// ---------------------------------------------------------------- expressions

ExprPtr Parser::ParseExpr() {
  // Operators are applied strictly left to right with no precedence: each pass takes the tree so
  // far as the left operand and one atom as the right. "2+3*4" is read as (2+3)*4, and Fold turns
  // it into the literal 20.
  if (++FDepth > kMaxDepth) Error("expression nested too deeply");
  ExprPtr left = ParseAtom();
  for (;;) {
    std::size_t opPos = FPos;
    bool negate = false;
    char c = Peek();
    // An apostrophe is a negation prefix only before a binary or match operator; otherwise the
    // expression ends before the apostrophe.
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
      // Node columns are one-based, hence opPos plus one.
      auto m = std::make_unique<MatchExpr>(static_cast<int>(opPos) + 1);
      m->Not = negate;
      m->Left = std::move(left);
      ParsePatternInto(*m);
      // Any indirect pattern marks the match as having side effects, whatever the indirection's
      // own flag says.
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
      case '*': op = StepOnto('*') ? BinOp::Pow : BinOp::Mul; break;
      case '/': op = BinOp::Div; break;
      case '\\': op = BinOp::IntDiv; break;
      case '#': op = BinOp::Mod; break;
      case '=': op = BinOp::Eq; break;
      // Case '<' or '>' with no following '=' maps to Lt or Gt directly. With '=' present, the
      // comparison is turned around and negated: "<=" becomes a negated Gt and ">=" a negated Lt.
      // "'<=" has its two negations cancel and becomes a plain Gt.
      case '<':
      case '>': {
        // <= is '> and >= is '<
        const bool orEqual = StepOnto('=');
        op = (c == '<') != orEqual ? BinOp::Lt : BinOp::Gt;
        negate = negate != orEqual;
        break;
      }
      case '[': op = BinOp::Contains; break;
      case ']': op = StepOnto(']') ? BinOp::SortsAfter : BinOp::Follows; break;
      case '&':
        op = BinOp::And;
        // A doubled "&&" is the same And operator marked to short-circuit; a single '&' is not.
        shortCircuit = StepOnto('&');
        break;
      case '!': op = BinOp::Or; break;
      case '|':
        if (StepOnto('|')) {
          op = BinOp::Or;
          shortCircuit = true;
          break;
        }
        // A lone '|' is not an operator here; the position is reset to before it so an enclosing
        // environment reference can consume it.
        FPos = opPos;
        --FDepth;
        return left;
      default:
        // Any other character ends the expression; resetting to opPos returns the character,
        // including a consumed apostrophe, to the caller.
        FPos = opPos;
        --FDepth;
        return left;
    }
    // Consumes the last character of the operator; two-character forms have already had their
    // first character stepped over.
    ++FPos;
    auto b = std::make_unique<BinaryExpr>(static_cast<int>(opPos) + 1);
    b->Op = op;
    b->Not = negate;
    b->ShortCircuit = shortCircuit;
    b->Left = std::move(left);
    b->Right = ParseAtom();
    b->SideEffects = b->Left->SideEffects || b->Right->SideEffects;
    // Each new binary node is offered to Fold at once, so a run of literal operands collapses as
    // it is read.
    left = Fold(std::move(b));
  }
  --FDepth;
  return left;
}

// Constant folding replaces a binary node with two literal operands, or a unary node with a
// literal operand, by one literal holding the computed value.
ExprPtr Parser::Fold(ExprPtr e) {
  if (e->Kind == ExprKind::Binary) {
    auto* b = static_cast<BinaryExpr*>(e.get());
    if (b->Left->Kind == ExprKind::Literal && b->Right->Kind == ExprKind::Literal) {
      try {
        MValue out;
        ApplyBinary(b->Op, b->Not, static_cast<LiteralExpr*>(b->Left.get())->Value,
                    static_cast<LiteralExpr*>(b->Right.get())->Value, out);
        // Str() forces the string form now, so a conversion error is caught here and the node is
        // kept unfolded.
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

// Scans the pattern to find where it ends and to check its shape, then compiles the captured text.
// Each atom needs a repeat count such as "3", ".", "1.3" or "2.", followed by code letters, a
// quoted string or a parenthesized alternation, as in "1.3N1(1"A",1"B")".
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
      if (Accept('.')) while (IsDigit(Peek())) ++FPos;
      // An atom with no count ends the pattern, unless no atom has been read yet, in which case
      // the pattern is missing.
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
            // A doubled quote inside a pattern string stands for one quote and does not end the
            // string.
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
        // Alternations recurse through the lambda, so the shared depth limit bounds this recursion
        // as it does for expressions.
        if (++FDepth > kMaxDepth) Error("pattern nested too deeply");
        for (;;) {
          self(self, true);
          if (!Accept(',')) break;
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
    // Any compile failure is reported at the start of the pattern, not at the offending atom.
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

// Reads one operand, dispatched on its first character; parentheses start a new ParseExpr, which
// is the only way to change the left-to-right order of operators.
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
    // The flag is set after Fold because folding may replace the node with a new literal.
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
  if (Accept('.')) while (IsDigit(Peek())) ++FPos;
  // An exponent is taken only if digits follow the 'E' and optional sign; otherwise the position
  // is restored and "1E" ends after the "1".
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
  std::int64_t whole;
  // Most literals are small canonic integers: their text is already what printing gives.
  if (ParseCanonicInt(text, whole)) return std::make_unique<LiteralExpr>(MValue::NumberText(std::string(text)), col);
  try {
    v = MValue::Num(mlib::NumInterpret(text));
    v.Str();
  } catch (const MError&) {
    // A value that NumInterpret or Str() cannot represent becomes a parse error at the first
    // digit.
    ErrorAt(start, "number out of range");
  }
  return std::make_unique<LiteralExpr>(std::move(v), col);
}

ExprPtr Parser::ParseString() {
  int col = Col();
  Expect('"');
  std::string s;
  for (;;) {
    // Col() is one-based, so col - 1 is the offset of the opening quote.
    if (AtEnd()) ErrorAt(static_cast<std::size_t>(col - 1), "unterminated string");
    char c = FText[FPos++];
    if (c == '"') {
      // A doubled quote stands for one quote character: "a""b" gives a"b.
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

// Three forms follow '$': "$$$name" is a macro, allowed only when the options permit it; "$$"
// starts an extrinsic call; otherwise a name followed by '(' is an intrinsic function and without
// it a special variable.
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
  // $SYSTEM.Area.Method becomes a class call on the class "%SYSTEM." plus the area, and may be
  // followed by further members.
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
    // Unknown names beginning with 'Z' are accepted and marked ZUnknown; any other unknown name is
    // an error.
    if (name[0] != 'Z') ErrorAt(start, "unknown special variable $" + name);
    e->Id = SvId::ZUnknown;
  }
  return e;
}

ExprPtr Parser::ParseFunction(std::string name, int col) {
  auto f = std::make_unique<FuncExpr>(col);
  f->Name = name;
  // Points back at the '$': for "$L(" the name "L" has length 1, FPos is at '(', and start is two
  // characters back.
  std::size_t start = FPos - name.size() - 1;
  if (!LookupFunction(name, f->Id)) {
    if (name[0] != 'Z') ErrorAt(start, "unknown function $" + name);
    f->Id = FuncId::ZUnknown;
  }
  Expect('(');
  switch (f->Id) {
    // $SELECT needs condition:value pairs, stored in Args and Args2 at matching indexes.
    case FuncId::Select:
      for (;;) {
        f->Args.push_back(ParseExpr());
        Expect(':');
        f->Args2.push_back(ParseExpr());
        if (!Accept(',')) break;
      }
      Expect(')');
      break;
    // $CASE keeps the selector at Args[0], so each value in Args lines up with the result in Args2
    // at one index less; a ":result" with no value is the default and must be last.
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
      // A trial parse tries the form "$TEXT(@atom)". If ')' does not follow, the position is reset
      // and entry references recorded during the trial are dropped, so "$TEXT(@L+1^R)" is read
      // again as an entry reference with label indirection.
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
      if (Accept(')')) break;
      f->Args.reserve(4);
      for (;;) {
        std::size_t argIndex = f->Args.size();
        // Missing arguments are kept as null entries so later arguments keep their positions.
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
        if (!Accept(',')) break;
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
  // Passing a variable by reference marks the call as having side effects.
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

// An extrinsic "$$label^routine(args)" takes no offset; parentheses are optional, and HasArgs
// tells "$$F()" from "$$F".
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

}  // namespace zelvar::engine
