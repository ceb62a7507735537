// Expressions.
#include "server/engine/Job.h"
#include "server/engine/JobInternal.h"
#include "server/engine/Machine.h"
#include "server/engine/Operators.h"
#include "server/engine/Parser.h"
#include "server/engine/Symbols.h"
#include "server/engine/mlib/MFunctions.h"

namespace zelvar::engine {

// Dispatches on the node kind. The returned reference points either into the tree or a variable
// (literals, plain locals) or to tmp, so the caller must keep tmp alive for as long as it uses the
// result.
const MValue& Job::EvalNode(const Expr* e, MValue& tmp) {
  switch (e->Kind) {
    case ExprKind::Literal:
      return static_cast<const LiteralExpr*>(e)->Value;
    case ExprKind::Local:
      return EvalLocal(static_cast<const LocalExpr*>(e), tmp);
    case ExprKind::Global:
    case ExprKind::Ssvn:
    case ExprKind::Indirect:
      return EvalReference(e, tmp);
    case ExprKind::Binary:
      return EvalBinary(static_cast<const BinaryExpr*>(e), tmp);
    case ExprKind::Unary: {
      const auto* u = static_cast<const UnaryExpr*>(e);
      MValue t;
      const MValue& v = Eval(u->Operand.get(), t);
      ApplyUnary(u->Op, v, tmp);
      return tmp;
    }
    case ExprKind::Match:
      tmp.AssignInt(EvalMatch(static_cast<const MatchExpr*>(e)) ? 1 : 0);
      return tmp;
    case ExprKind::Func: {
      const auto* f = static_cast<const FuncExpr*>(e);
      if (f->Id == FuncId::Order) {
        // A null result from the $ORDER fast path falls through to the general function.
        if (const MValue* v = EvalOrderFast(f, tmp)) return *v;
      }
      return EvalFunction(f, tmp);
    }
    case ExprKind::SVar:
      return EvalSpecialVar(static_cast<const SVarExpr*>(e), tmp);
    case ExprKind::Extrinsic:
      return EvalExtrinsic(static_cast<const ExtrinsicExpr*>(e), tmp);
    case ExprKind::ClassCall:
      return EvalClassCall(static_cast<const ClassCallExpr*>(e), tmp);
    case ExprKind::MethodCall:
      return EvalMethodCall(static_cast<const MethodCallExpr*>(e), tmp);
    case ExprKind::Prop:
      return EvalProp(static_cast<const PropExpr*>(e), tmp);
    case ExprKind::Macro:
      throw MError("SYNTAX");
  }
  throw MError("SYNTAX");
}

const MValue& Job::EvalReference(const Expr* e, MValue& tmp) {
  RefScope r(*this);
  Resolve(e, *r);
  // Local nodes are read in place and copied into tmp. Other references are filled by RefGet,
  // which returns false when the node is undefined.
  if (r->K == Ref::Local) {
    const MValue* v = LocalGet(*r);
    if (!v) Undefined(*r);
    tmp = *v;
    return tmp;
  }
  if (!RefGet(*r, tmp)) Undefined(*r);
  return tmp;
}

bool Job::EvalTruth(const Expr* e) {
  if (e->Kind == ExprKind::Binary) {
    const auto* b = static_cast<const BinaryExpr*>(e);
    switch (b->Op) {
      // These comparisons give the truth value directly instead of building a 0/1 value first.
      case BinOp::Eq: case BinOp::Lt: case BinOp::Gt: case BinOp::Follows:
      case BinOp::Contains: case BinOp::SortsAfter: {
        MValue lt;
        const MValue* l = &Eval(b->Left.get(), lt);
        // The left value may point into a variable's storage. If the right side has side effects
        // it could change or move that value, so the left is copied into lt first.
        if (b->Right->SideEffects && l != &lt) {
          lt = *l;
          l = &lt;
        }
        MValue rt;
        const MValue& r = Eval(b->Right.get(), rt);
        if (b->Op == BinOp::Eq) {
          // Q:K="" and friends: strings compare as bytes, numbers by value.
          if (l->IsNumber() && r.IsNumber() && l->IsInt() && r.IsInt()) return (l->IntValue() == r.IntValue()) != b->Not;
          return (l->View() == r.View()) != b->Not;
        }
        return Relation(b->Op, *l, r) != b->Not;
      }
      default:
        break;
    }
  }
  MValue t;
  return Eval(e, t).Truth();
}

const MValue& Job::EvalLocal(const LocalExpr* e, MValue& tmp) {
  if (e->Subs.empty()) {
    LocalVar* v = VarOf(e->Sym);
    // A missing or valueless variable raises UNDEFINED with the detail "*name", which ECodeOf
    // turns into M6.
    if (!v || !v->HasValue) throw MError("UNDEFINED", "*" + e->Name);
    return v->Value;
  }
  RefScope r(*this);
  r->K = Ref::Local;
  r->Sym = e->Sym;
  EvalSubs(e->Subs, r->Subs);
  const MValue* v = LocalGet(*r);
  if (!v) Undefined(*r);
  if (e->SideEffects) {
    // Subscripts with side effects could not have changed the value found after them;
    // still return a copy so that the caller never holds a reference across a call.
    tmp = *v;
    return tmp;
  }
  // Without side effects the reference goes straight into the variable's storage, with no copy.
  return *v;
}

const MValue& Job::EvalBinary(const BinaryExpr* b, MValue& tmp) {
  MValue lt;
  const MValue* l = &Eval(b->Left.get(), lt);
  if (b->ShortCircuit) {
    bool lv = l->Truth();
    // Short-circuit: the right side is not evaluated when the left decides. For example, 0&X
    // yields 0 without touching X, or 1 when Not is set; a deciding OR left yields 1, or 0 with
    // Not.
    if (b->Op == BinOp::And && !lv) {
      tmp.AssignInt(b->Not ? 1 : 0);
      return tmp;
    }
    if (b->Op == BinOp::Or && lv) {
      tmp.AssignInt(b->Not ? 0 : 1);
      return tmp;
    }
    bool rv = EvalTruth(b->Right.get());
    tmp.AssignInt(rv != b->Not ? 1 : 0);
    return tmp;
  }
  if (b->Right->SideEffects && l != &lt) {
    lt = *l;
    l = &lt;
  }
  MValue rt;
  const MValue& r = Eval(b->Right.get(), rt);
  // Counting: integer + and - without the general operator switch.
  if ((b->Op == BinOp::Add || b->Op == BinOp::Sub) && !b->Not && l->IsInt() && r.IsInt()) {
    std::int64_t v;
    bool overflow = b->Op == BinOp::Add ? __builtin_add_overflow(l->IntValue(), r.IntValue(), &v)
                                        : __builtin_sub_overflow(l->IntValue(), r.IntValue(), &v);
    if (!overflow) {
      tmp.AssignInt(v);
      return tmp;
    }
  }
  ApplyBinary(b->Op, b->Not, *l, r, tmp);
  return tmp;
}

bool Job::EvalMatch(const MatchExpr* m) {
  MValue t;
  const MValue* v = &Eval(m->Left.get(), t);
  if (m->Pat) return m->Pat->Match(v->Str()) != m->Not;
  // The left value is copied before the indirect pattern text is evaluated, since that evaluation
  // could alter the variable it refers to.
  if (v != &t) {
    t = *v;
    v = &t;
  }
  MValue pt;
  std::string text = Eval(m->PatInd.get(), pt).Str();
  // Indirect patterns are parsed through the 'p' fragment cache, so a repeated pattern text is
  // parsed only once.
  auto frag = Fragmentize('p', text);
  if (!frag->Ok) throw MError("SYNTAX");
  return frag->Pat->Match(v->Str()) != m->Not;
}

const MValue& Job::EvalExtrinsic(const ExtrinsicExpr* e, MValue& tmp) {
  Target t = ResolveEntry(e->Ref, false);
  ArgScope scope(*this);
  std::vector<CallArg>& args = scope.Args;
  EvalActuals(e->Args, args);
  // Call writes the extrinsic's value into tmp; the actual arguments live in the ArgScope until
  // the call returns.
  Call(t, args, e->HasArgs, true, &tmp);
  return tmp;
}

const MValue& Job::EvalClassCall(const ClassCallExpr* e, MValue& tmp) {
  auto fn = FMachine.Registry().FindClassMethod(e->Class, e->Method);
  if (!fn) {
    // A missing class and a missing method give different errors, each with its own '*' detail.
    if (!FMachine.Registry().HasClass(e->Class)) throw MError("CLASS DOES NOT EXIST", "*" + e->Class);
    throw MError("METHOD DOES NOT EXIST", "*" + e->Method + "," + e->Class);
  }
  std::vector<CallArg> args;
  EvalActuals(e->Args, args);
  CheckStack();
  tmp = fn(*this, args);
  return tmp;
}

const MValue& Job::EvalMethodCall(const MethodCallExpr* e, MValue& tmp) {
  MValue ot;
  const MValue& target = Eval(e->Target.get(), ot);
  MValue oref = target;
  std::vector<CallArg> args;
  EvalActuals(e->Args, args);
  // %Close is handled before any object lookup and always yields "1".
  if (e->Method == "%Close") {
    CloseObject(oref);
    tmp = MValue("1");
    return tmp;
  }
  std::shared_ptr<MObject> obj = ObjectOf(oref);
  CheckStack();
  tmp = obj->Call(*this, e->Method, args);
  return tmp;
}

const MValue& Job::EvalProp(const PropExpr* e, MValue& tmp) {
  MValue ot;
  const MValue& target = Eval(e->Target.get(), ot);
  std::shared_ptr<MObject> obj = ObjectOf(target);
  tmp = obj->Get(*this, e->Prop);
  return tmp;
}

// Caches parsed text under a key made of the kind letter, the command id as one byte, and the
// text. Failed parses are cached too: for every kind except 'x' a failure throws SYNTAX, both on
// the first parse and on every cache hit. An 'x' fragment is returned with Ok false, and the
// caller must check it, as TrapAt does.
std::shared_ptr<Job::Fragment> Job::Fragmentize(char kind, const std::string& text, CmdId cmd) {
  std::string key;
  key.reserve(text.size() + 2);
  key.push_back(kind);
  key.push_back(static_cast<char>(cmd));
  key.append(text);
  auto it = FFragments.find(key);
  if (it != FFragments.end()) {
    // A text that failed to parse fails again, the same way.
    if (!it->second->Ok && kind != 'x') throw MError("SYNTAX");
    return it->second;
  }
  auto frag = std::make_shared<Fragment>();
  Parser parser(FMachine.Syms());
  switch (kind) {
    case 'e':
      frag->Expression = parser.ParseExpression(text, frag->Error);
      frag->Ok = frag->Expression != nullptr;
      break;
    case 'r':
      frag->Expression = parser.ParseReference(text, frag->Error);
      frag->Ok = frag->Expression != nullptr;
      break;
    case 'a':
      frag->Cmd = cmd;
      frag->Ok = parser.ParseArguments(cmd, text, frag->Args, frag->Error);
      break;
    case 'x': {
      auto rou = Routine::FromCommandLine(text, FMachine.Syms());
      frag->Ok = rou->Errors().empty();
      if (!frag->Ok) frag->Error = rou->Errors().front();
      // LevelFree requires a successful parse and is judged from the first line only.
      frag->LevelFree = frag->Ok && NeedsNoLevel(rou->Lines()[0]);
      frag->Code = std::move(rou);
      break;
    }
    case 'p': {
      mlib::Pattern p;
      frag->Ok = parser.ParsePattern(text, p, frag->Error);
      if (frag->Ok) frag->Pat = p;
      break;
    }
    case 't':
      frag->Entry = std::make_unique<EntryRef>();
      frag->Ok = parser.ParseEntryRef(text, *frag->Entry, frag->Error);
      break;
  }
  // Generated code can produce endless distinct texts: keep the cache bounded.
  if (FFragments.size() >= 1024) FFragments.clear();
  FFragments.emplace(std::move(key), frag);
  if (!frag->Ok && kind != 'x') throw MError("SYNTAX");
  return frag;
}

}  // namespace zelvar::engine
