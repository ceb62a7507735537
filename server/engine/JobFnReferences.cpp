// Intrinsic functions on variables and references: $GET, $DATA, $ORDER, $QUERY, $NAME,
// $INCREMENT, $QLENGTH, $QSUBSCRIPT.
#include "server/engine/Job.h"
#include "server/engine/JobInternal.h"
#include "server/engine/Operators.h"
#include "server/engine/mlib/MFunctions.h"
#include "server/storage/Database.h"

namespace zelvar::engine {
namespace {

// The direction argument of $ORDER and $QUERY.
int Direction(std::int64_t d) {
  // Evaluates the intrinsic functions that take a variable reference. EvalOrderFast covers the
  // common $ORDER shapes and returns null when neither of its fast paths applies, while
  // EvalReferenceFunction handles every form through the general path: Resolve fills a Ref held by
  // a RefScope, and RefGet, RefData, RefOrder, RefQuery or RefSet then act on it. The fast paths
  // for globals share job state, with FOrderSubs used as a scratch subscript buffer and FLastRef
  // as the naked reference; the $GET fast path reads its subscripts from FLastRef.Subs. Direction
  // accepts only 1 or -1.
  if (d != 1 && d != -1) throw MError("FUNCTION");
  return static_cast<int>(d);
}

}  // namespace

// Applies only to $ORDER with no target argument and either no direction or a literal one. It
// returns &tmp holding the next subscript, which is empty when there is none, or nullptr.
const MValue* Job::EvalOrderFast(const FuncExpr* f, MValue& tmp) {
  const auto& argv = f->Args;
  const std::size_t n = argv.size();
  // $ORDER of a local: the hot path of every array walk, kept free of the general set-up.
  if (f->Id == FuncId::Order && (n == 1 || (n == 2 && argv[1] && argv[1]->Kind == ExprKind::Literal)) &&
      f->RefArgs.empty() && argv[0]->Kind == ExprKind::Local) {
    // The literal is still checked by Direction at each evaluation, so a literal 2 throws
    // FUNCTION.
    const int dir = n == 2 ? Direction(static_cast<const LiteralExpr*>(argv[1].get())->Value.ToInt()) : 1;
    const auto* l = static_cast<const LocalExpr*>(argv[0].get());
    if (l->Subs.size() == 1) {
      MValue st;
      const MValue& sub = Eval(l->Subs[0].get(), st);
      LocalVar* var = VarOf(l->Sym);
      // A variable that does not exist has no subscripts, so the result is empty.
      const std::string* next = var ? locals::OrderSub(*var, sub.View(), dir) : nullptr;
      if (next) tmp.Assign(*next);
      else tmp.Clear();
      return &tmp;
    }
    RefScope r(*this);
    Resolve(argv[0].get(), *r);
    tmp.Assign(RefOrder(*r, dir, nullptr));
    return &tmp;
  }
  // $ORDER of a global of this namespace: the walk of every global loop.
  if (f->Id == FuncId::Order && (n == 1 || (n == 2 && argv[1] && argv[1]->Kind == ExprKind::Literal)) &&
      f->RefArgs.empty() && argv[0]->Kind == ExprKind::Global) {
    const auto* g = static_cast<const GlobalExpr*>(argv[0].get());
    // Subscripts without side effects cannot run another $ORDER that reuses FOrderSubs.
    if (!g->Naked && !g->Env && !g->SideEffects && !g->Subs.empty() && g->Subs.size() <= 255 &&
        !IsRoutineDirectory(g->Name)) {
      const int dir = n == 2 ? Direction(static_cast<const LiteralExpr*>(argv[1].get())->Value.ToInt()) : 1;
      std::vector<std::string>& subs = FOrderSubs;
      // The last subscript may be empty: $ORDER starts from there.
      if (EvalPlainSubs(g->Subs, subs))
        throw MError("SUBSCRIPT", mlib::FormatReference("^" + g->Name, subs));
      {
        std::string next = FNs->Order(g->Name, subs, dir);
        // The naked indicator now points at the level walked: these very subscripts, with
        // the one found last (the old ones become the next call's scratch).
        FLastRefValid = true;
        FLastRef.K = Ref::Global;
        // The name is compared first, so that a loop over the same global does not rewrite it on
        // each call.
        if (FLastRef.Name != g->Name) FLastRef.Name = g->Name;
        FLastRef.Env.clear();
        FLastRef.Ns = FNs;
        FLastRef.Subs.swap(subs);
        // For example, walking ^X(1,"a") and finding "b" leaves the naked reference at ^X(1,"b");
        // when nothing is found, the evaluated subscripts stay as they were.
        if (!next.empty()) FLastRef.Subs.back() = next;
        tmp.Assign(std::move(next));
        return &tmp;
      }
    }
  }
  return nullptr;
}
// The general evaluator for these functions. Results go into tmp, except that $GET of a defined,
// unsubscripted local returns a reference to the variable's own stored value.
const MValue& Job::EvalReferenceFunction(const FuncExpr* f, MValue& tmp) {
  const auto& argv = f->Args;
  const std::size_t n = argv.size();
  FnArgs args(*this, f);
  MValue v0t;
  switch (f->Id) {
    case FuncId::Get: {
      args.Need(1);
      if (argv[0]->Kind == ExprKind::Local) {
        const auto* l = static_cast<const LocalExpr*>(argv[0].get());
        if (l->Subs.empty()) {
          LocalVar* var = VarOf(l->Sym);
          // Returns the stored value itself, which stays valid only until the variable changes.
          if (var && var->HasValue) return var->Value;
          // The default expression is evaluated only when the variable is undefined.
          if (n > 1 && argv[1]) return Eval(argv[1].get(), tmp);
          tmp.Clear();
          return tmp;
        }
      }
      if (argv[0]->Kind == ExprKind::Global) {
        // A global of this namespace named plainly: the $GET of every global loop, without
        // the general reference set-up.
        const auto* g = static_cast<const GlobalExpr*>(argv[0].get());
        if (PlainGlobalRef(g)) {
          if (auto v = FNs->Get(g->Name, FLastRef.Subs)) {
            tmp.Assign(std::move(*v));
            return tmp;
          }
          if (n > 1 && argv[1]) return Eval(argv[1].get(), tmp);
          tmp.Clear();
          return tmp;
        }
      }
      {
        RefScope r(*this);
        Resolve(argv[0].get(), *r);
        if (RefGet(*r, tmp)) return tmp;
      }
      if (n > 1 && argv[1]) return Eval(argv[1].get(), tmp);
      tmp.Clear();
      return tmp;
    }
    case FuncId::Data: {
      args.Need(1);
      RefScope r(*this);
      Resolve(argv[0].get(), *r);
      int d = RefData(*r);
      // With a target argument and a $DATA of 1 or 11, the node's value is copied into the target;
      // for 0 or 10 the target is left untouched.
      if (!f->RefArgs.empty() && d % 2 == 1) {
        MValue v;
        RefGet(*r, v);
        LocalVar& target = EnsureVar(f->RefArgs[0].Sym);
        target.Value = v;
        target.HasValue = true;
      }
      tmp.AssignInt(d);
      return tmp;
    }
    case FuncId::Order:
    case FuncId::Next: {
      args.Need(1);
      const int dir = n > 1 && argv[1] ? Direction(EvalInt(argv[1].get())) : 1;
      RefScope r(*this);
      Resolve(argv[0].get(), *r);
      // For $NEXT, a last subscript of "-1" marks the start and becomes empty so the walk begins
      // at the first node, and an empty result is turned back into "-1" below.
      if (f->Id == FuncId::Next && !r->Subs.empty() && r->Subs.back() == "-1") r->Subs.back().clear();
      MValue target;
      bool wantTarget = !f->RefArgs.empty();
      std::string next = RefOrder(*r, dir, wantTarget ? &target : nullptr);
      // The target is assigned only when a next subscript exists.
      if (wantTarget && !next.empty()) {
        LocalVar& t = EnsureVar(f->RefArgs[0].Sym);
        t.Value = target;
        t.HasValue = true;
      }
      if (f->Id == FuncId::Next && next.empty()) next = "-1";
      tmp = MValue(std::move(next));
      return tmp;
    }
    case FuncId::Query: {
      args.Need(1);
      const int dir = n > 1 && argv[1] ? Direction(EvalInt(argv[1].get())) : 1;
      RefScope r(*this);
      Resolve(argv[0].get(), *r);
      std::string out;
      // If RefQuery fails, the result is the empty string.
      if (!RefQuery(*r, dir, out)) out.clear();
      tmp = MValue(std::move(out));
      return tmp;
    }
    case FuncId::Name: {
      args.Need(1);
      RefScope r(*this);
      Resolve(argv[0].get(), *r);
      if (n > 1 && argv[1]) {
        std::int64_t k = EvalInt(argv[1].get());
        if (k < 0) throw MError("FUNCTION");
        // $NAME(x(1,2,3),1) gives x(1) and a count of 0 gives the bare name, while a count beyond
        // the subscripts keeps them all.
        if (static_cast<std::size_t>(k) < r->Subs.size()) r->Subs.resize(static_cast<std::size_t>(k));
      }
      tmp = MValue(RefText(*r));
      return tmp;
    }
    case FuncId::Increment: {
      args.Need(1);
      // The increment becomes a number before the reference is resolved, and it defaults to 1.
      MValue incr = n > 1 && argv[1] ? EvalValue(argv[1].get()).ToNumber() : MValue::Int(1);
      RefScope r(*this);
      Resolve(argv[0].get(), *r);
      // A global is changed through Ns->Update, whose callback adds to the current value, with an
      // undefined node counting as 0. Empty subscripts are rejected first, and the stored text
      // comes back as a number.
      if (r->K == Ref::Global) {
        NoteGlobal(*r);
        for (const auto& s : r->Subs)
          if (s.empty()) throw MError("SUBSCRIPT", RefText(*r));
        std::string result = r->Ns->Update(r->Name, r->Subs, [&](const std::optional<std::string>& cur) {
          MValue c = cur ? MValue(*cur) : MValue::Int(0);
          MValue sum;
          ApplyBinary(BinOp::Add, false, c, incr, sum);
          return sum.Str();
        });
        tmp = MValue::NumberText(std::move(result));
        return tmp;
      }
      // A local is read, added to and stored again, with an undefined node counting as 0.
      MValue cur;
      if (!RefGet(*r, cur)) cur = MValue::Int(0);
      MValue sum;
      ApplyBinary(BinOp::Add, false, cur, incr, sum);
      RefSet(*r, sum);
      tmp = std::move(sum);
      return tmp;
    }
    case FuncId::QLength: {
      args.Need(1);
      std::string name;
      std::vector<std::string> subs;
      // The argument is parsed as text, not resolved, so "^X(1,2)" gives 2.
      if (!mlib::ParseReference(args.Str(0, v0t), name, subs)) throw MError("FUNCTION");
      tmp.AssignInt(static_cast<std::int64_t>(subs.size()));
      return tmp;
    }
    case FuncId::QSubscript: {
      args.Need(2);
      std::string name;
      std::vector<std::string> subs;
      std::string ref = args.Str(0, v0t);
      if (!mlib::ParseReference(ref, name, subs)) throw MError("FUNCTION");
      std::int64_t k = EvalInt(argv[1].get());
      if (k < -1) throw MError("FUNCTION");
      // -1 gives the text between the first pair of bars, without its surrounding quotes when it
      // starts with a quote, so ^|"NS"|X(1) gives NS; with no bar it gives the empty string.
      if (k == -1) {
        // The environment of an extended reference.
        std::size_t bar = ref.find('|');
        std::string env;
        if (bar != std::string::npos) {
          std::size_t end = ref.find('|', bar + 1);
          std::string quoted = ref.substr(bar + 1, end == std::string::npos ? std::string::npos : end - bar - 1);
          std::vector<std::string> dummy;
          std::string n2;
          if (quoted.size() >= 2 && quoted.front() == '"') env = quoted.substr(1, quoted.size() - 2);
          else env = quoted;
        }
        tmp = MValue(env);
      } else if (k == 0) {
        tmp = MValue(name);
      } else if (static_cast<std::size_t>(k) <= subs.size()) {
        tmp = MValue(subs[static_cast<std::size_t>(k) - 1]);
      } else {
        tmp.Clear();
      }
      return tmp;
    }
    default:
      throw MError("FUNCTION", "$" + f->Name);
  }
}

}  // namespace zelvar::engine
