// Variable references: locals, globals, structured system variables, indirection.
#include <algorithm>

#include "server/engine/Job.h"
#include "server/engine/JobInternal.h"
#include "server/engine/Machine.h"
#include "server/engine/Symbols.h"
#include "server/engine/mlib/MFunctions.h"
#include "server/storage/Database.h"
#include "server/storage/KeyCodec.h"

namespace zelvar::engine {

namespace {
// Upper bound on the subscript count of one reference. EvalSubs and the naked path both check it
// before growing the list, so a deeper reference fails with SUBSCRIPT.
constexpr std::size_t kMaxSubscripts = 255;
}

namespace {
// True when every element of prefix equals the element at the same position of v; an empty prefix
// matches any vector. RefQuery uses it to stop a forward walk once the walk leaves the subtree.
bool IsPrefixOf(const std::vector<std::string>& prefix, const std::vector<std::string>& v) {
  return v.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), v.begin());
}
}  // namespace

// Matches only the three directory globals ROUTINE, rMAC and rINC; the first-letter test rejects
// most other names before any full comparison.
bool IsRoutineDirectory(const std::string& global) {
  if (global.empty() || (global[0] != 'R' && global[0] != 'r')) return false;
  return global == "ROUTINE" || global == "rMAC" || global == "rINC";
}

// Chooses the store a global reference reads and writes. It redirects to %SYS only when the global
// is a routine directory and its first subscript starts with %: ^ROUTINE("%A") goes to %SYS,
// ^ROUTINE("A") stays in r.Ns. Without a %SYS namespace, r.Ns is used.
storage::Namespace* Job::SpaceOf(const Ref& r) {
  // The % routines live in %SYS; their nodes of the routine directories are reached there
  // from every namespace, as the dialect maps them.
  if (!r.Subs.empty() && !r.Subs[0].empty() && r.Subs[0][0] == '%' && IsRoutineDirectory(r.Name)) {
    if (storage::Namespace* sys = FMachine.Db().GetNamespace("%SYS")) return sys;
  }
  return r.Ns;
}

// Finds the directory name after (dir > 0) or before from by merging two walks: one over this
// namespace and one over %SYS restricted to % names. The candidate nearer in the walk direction
// wins, as judged by mlib::SortsAfter.
std::string Job::RoutineDirOrder(storage::Namespace* space, const std::string& global, const std::string& from,
                                 int dir) {
  // The names of this namespace and the % names of %SYS, in one collating sequence.
  storage::Namespace* sys = FMachine.Db().GetNamespace("%SYS");
  // Steps through ns from from. With percentOnly, a non-% name is skipped backwards, but forwards
  // the walk ends, since the code treats % names as a leading block.
  auto nextIn = [&](storage::Namespace* ns, bool percentOnly) -> std::string {
    if (!ns) return {};
    std::vector<std::string> subs{from};
    for (;;) {
      std::string n = ns->Order(global, subs, dir);
      if (n.empty()) return n;
      if (!percentOnly || n[0] == '%') return n;
      if (dir > 0) return {};  // past the % names
      subs[0] = n;
    }
  };
  std::string a = nextIn(space, false);
  // With no %SYS, or when this namespace is %SYS, one walk already holds every name.
  if (!sys || sys == space) return a;
  std::string b = nextIn(sys, true);
  // A % name found locally is shadowed by %SYS, so the walk keeps stepping here until it reaches a
  // non-% name or the end. For example, forward from "" over local %A, %B and X, this walk yields
  // X.
  if (!a.empty() && a[0] == '%') {
    // % names come from %SYS only.
    std::vector<std::string> subs{a};
    while (!a.empty() && a[0] == '%') {
      subs[0] = a;
      a = space->Order(global, subs, dir);
    }
  }
  // Either side may be exhausted; the other side's candidate, possibly empty, is then the answer.
  if (a.empty()) return b;
  if (b.empty()) return a;
  // Forwards, a wins unless it sorts after b; backwards, a wins only when it sorts after b, that
  // is, when it is closer to from. Equal names go to a forwards and to b backwards.
  bool aFirst = dir > 0 ? !mlib::SortsAfter(a, b) : mlib::SortsAfter(a, b);
  return aFirst ? a : b;
}

// Appends the evaluated subscripts after whatever out already holds, which lets indirection add to
// a resolved prefix. The total is checked first, so an overlong reference throws SUBSCRIPT before
// any subscript is evaluated. Each value is kept in string form.
void Job::EvalSubs(const std::vector<ExprPtr>& subs, std::vector<std::string>& out) {
  std::size_t base = out.size();
  if (base + subs.size() > kMaxSubscripts) throw MError("SUBSCRIPT");
  out.resize(base + subs.size());
  for (std::size_t i = 0; i < subs.size(); ++i) {
    MValue t;
    const MValue& v = Eval(subs[i].get(), t);
    out[base + i] = v.Str();
  }
}

// Turns a parsed reference expression into a Ref: its kind, symbol or name, target namespace and
// evaluated subscripts, appended to r.Subs. Any other expression kind throws SYNTAX.
void Job::Resolve(const Expr* e, Ref& r) {
  switch (e->Kind) {
    case ExprKind::Local: {
      const auto* l = static_cast<const LocalExpr*>(e);
      r.K = Ref::Local;
      r.Sym = l->Sym;
      EvalSubs(l->Subs, r.Subs);
      return;
    }
    case ExprKind::Global: {
      const auto* g = static_cast<const GlobalExpr*>(e);
      r.K = Ref::Global;
      // A naked reference reuses the name, environment and namespace of the last global reference
      // and replaces its final subscript: after ^A(1,2), ^(5,6) means ^A(1,5,6). It throws NAKED
      // when there is no previous global reference or that reference had no subscripts.
      if (g->Naked) {
        std::vector<std::string> subs;
        // These are evaluated before FLastRef is read, so any global referenced inside these
        // subscripts has already moved the indicator this reference builds on.
        EvalSubs(g->Subs, subs);
        if (!FLastRefValid || FLastRef.K != Ref::Global || FLastRef.Subs.empty()) throw MError("NAKED");
        r.Name = FLastRef.Name;
        r.Env = FLastRef.Env;
        r.Ns = FLastRef.Ns;
        r.Subs.assign(FLastRef.Subs.begin(), FLastRef.Subs.end() - 1);
        if (r.Subs.size() + subs.size() > kMaxSubscripts) throw MError("SUBSCRIPT");
        for (auto& s : subs) r.Subs.push_back(std::move(s));
        return;
      }
      if (r.Name != g->Name) r.Name = g->Name;  // pooled references mostly name it already
      // An extended reference evaluates its environment each time and maps it through SpaceFor,
      // which throws NAMESPACE when no namespace matches. Without one, the current FNs is used and
      // Env is cleared, so RefText prints no environment.
      if (g->Env) {
        MValue t;
        r.Env = Eval(g->Env.get(), t).Str();
        r.Ns = SpaceFor(r.Env);
      } else {
        r.Env.clear();
        r.Ns = FNs;
      }
      EvalSubs(g->Subs, r.Subs);
      return;
    }
    case ExprKind::Ssvn: {
      const auto* s = static_cast<const SsvnExpr*>(e);
      r.K = Ref::Ssvn;
      r.Name = s->Name;
      r.Ns = FNs;
      EvalSubs(s->Subs, r.Subs);
      return;
    }
    case ExprKind::Indirect: {
      // Indirection may name itself (S X="@X" W @X): bounded like recursion.
      CheckStack();
      const auto* ind = static_cast<const IndirectExpr*>(e);
      MValue t;
      // The target's text is parsed as a reference and resolved recursively; subscripts written
      // after the indirection are appended to those the text carries. With X="^G(1)", @X@(2)
      // resolves to ^G(1,2).
      std::string text = Eval(ind->Target.get(), t).Str();
      std::shared_ptr<Fragment> frag = Fragmentize('r', text);
      Resolve(frag->Expression.get(), r);
      if (ind->HasSubs) EvalSubs(ind->Subs, r.Subs);
      return;
    }
    default:
      throw MError("SYNTAX");
  }
}

// Namespace names are matched in upper case, so "user" and "USER" name the same space; an unknown
// name throws NAMESPACE with the upper-cased text.
storage::Namespace* Job::SpaceFor(const std::string& env) {
  std::string ns = UpperCase(env);
  storage::Namespace* space = FMachine.Db().GetNamespace(ns);
  if (!space) throw MError("NAMESPACE", ns);
  return space;
}

// Fills keys with one encoded key per subscript, reusing the vector's strings. Local trees are
// keyed by these encodings, not by the subscript text.
void Job::EncodeKeys(const Ref& r, std::vector<std::string>& keys) {
  keys.resize(r.Subs.size());
  for (std::size_t i = 0; i < r.Subs.size(); ++i) {
    keys[i].clear();
    storage::AppendSubscript(keys[i], r.Subs[i]);
  }
}

// Records r as the naked indicator, which later naked references and $REFERENCE read. Name and Env
// are assigned only when they differ, which skips string copies on repeated access to one global.
void Job::NoteGlobal(const Ref& r) {
  FLastRefValid = true;
  FLastRef.K = r.K;
  if (FLastRef.Name != r.Name) FLastRef.Name = r.Name;
  if (FLastRef.Env != r.Env) FLastRef.Env = r.Env;
  FLastRef.Ns = r.Ns;
  FLastRef.Subs.assign(r.Subs.begin(), r.Subs.end());
}

// Builds the text used in error details and $REFERENCE: locals as name(subs), globals as
// ^name(subs) with the environment written by mlib::ZWriteValue between bars when one was given,
// and structured variables as ^$name(subs).
std::string Job::RefText(const Ref& r) const {
  switch (r.K) {
    case Ref::Local:
      return mlib::FormatReference(SymName(r.Sym), r.Subs);
    case Ref::Global: {
      std::string name = "^";
      if (!r.Env.empty()) name += "|" + mlib::ZWriteValue(r.Env) + "|";
      return mlib::FormatReference(name + r.Name, r.Subs);
    }
    case Ref::Ssvn:
      return mlib::FormatReference("^$" + r.Name, r.Subs);
  }
  return {};
}

// Locals get a leading "*" in the error detail and globals do not, so the two kinds can be told
// apart in the message.
void Job::Undefined(const Ref& r) {
  if (r.K == Ref::Local) throw MError("UNDEFINED", "*" + RefText(r));
  throw MError("UNDEFINED", RefText(r));
}

// Returns a pointer to the stored value, or null when the variable, the node or its value is
// missing. A node that has only descendants counts as undefined.
const MValue* Job::LocalGet(Ref& r) {
  LocalVar* var = VarOf(r.Sym);
  if (!var) return nullptr;
  if (r.Subs.empty()) return var->HasValue ? &var->Value : nullptr;
  EncodeKeys(r, r.Keys);
  LocalNode* n = locals::Find(*var, r.Keys);
  return n && n->HasValue ? &n->Value : nullptr;
}

// Copies r's value into out and reports whether it exists. A missing value yields false rather
// than an error, so the caller decides what an undefined reference means.
bool Job::RefGet(Ref& r, MValue& out) {
  switch (r.K) {
    case Ref::Local: {
      const MValue* v = LocalGet(r);
      if (!v) return false;
      out = *v;
      return true;
    }
    case Ref::Global: {
      // The indicator is updated before the empty-subscript check, so even a failing ^G("") leaves
      // it pointing at that reference.
      NoteGlobal(r);
      if (std::any_of(r.Subs.begin(), r.Subs.end(), [](const std::string& s) { return s.empty(); }))
        throw MError("SUBSCRIPT", RefText(r));
      auto v = SpaceOf(r)->Get(r.Name, r.Subs);
      if (!v) return false;
      out = MValue(std::move(*v));
      return true;
    }
    case Ref::Ssvn:
      return SsvnGet(r, out);
  }
  return false;
}

// Stores value at r, creating the variable and any intermediate nodes on demand. Empty subscripts
// throw SUBSCRIPT, globals are stored as strings, and ^$ variables cannot be set (COMMAND).
void Job::RefSet(Ref& r, const MValue& value) {
  switch (r.K) {
    case Ref::Local: {
      for (const auto& s : r.Subs)
        if (s.empty()) throw MError("SUBSCRIPT", "*" + RefText(r));
      LocalVar& var = EnsureVar(r.Sym);
      if (r.Subs.empty()) {
        // This guards against value aliasing the variable's own storage, as in an assignment of a
        // variable to itself.
        if (&var.Value != &value) var.Value = value;
        var.HasValue = true;
        return;
      }
      EncodeKeys(r, r.Keys);
      LocalNode& n = locals::Ensure(var, r.Keys, r.Subs);
      n.Value = value;
      n.HasValue = true;
      return;
    }
    case Ref::Global:
      NoteGlobal(r);
      for (const auto& s : r.Subs)
        if (s.empty()) throw MError("SUBSCRIPT", RefText(r));
      SpaceOf(r)->Set(r.Name, r.Subs, value.Str());
      return;
    case Ref::Ssvn:
      throw MError("COMMAND");
  }
}

// Removes r with its descendants, or with valueOnly just its value. A missing local does nothing,
// and a global with an empty subscript is silently ignored.
void Job::RefKill(Ref& r, bool valueOnly) {
  switch (r.K) {
    case Ref::Local: {
      LocalVar* var = VarOf(r.Sym);
      if (!var) return;
      if (r.Subs.empty()) {
        if (valueOnly) {
          var->Value.Clear();
          var->HasValue = false;
        } else {
          var->Clear();
        }
        return;
      }
      EncodeKeys(r, r.Keys);
      if (valueOnly) locals::KillValue(*var, r.Keys);
      else locals::Kill(*var, r.Keys);
      return;
    }
    case Ref::Global: {
      NoteGlobal(r);
      if (std::any_of(r.Subs.begin(), r.Subs.end(), [](const std::string& s) { return s.empty(); })) return;
      // The kill runs on SpaceOf(r), which may be %SYS. r.Ns is swapped for the call and restored
      // by the Back destructor on every exit, including exceptions thrown by the store.
      storage::Namespace* home = r.Ns;
      r.Ns = SpaceOf(r);
      struct Back {
        Ref& R;
        storage::Namespace* Ns;
        ~Back() { R.Ns = Ns; }
      } back{r, home};
      if (!valueOnly) {
        r.Ns->Kill(r.Name, r.Subs);
        return;
      }
      // The result is read as $DATA is: an even number means there is no value to remove, and 1
      // means there is no subtree, so a plain Kill removes exactly the node. Only the
      // value-plus-descendants case reaches the save-and-restore below.
      int d = r.Ns->Data(r.Name, r.Subs);
      if (d % 2 == 0) return;
      if (d == 1) {
        r.Ns->Kill(r.Name, r.Subs);
        return;
      }
      // The store removes whole subtrees only: keep the descendants and put them back.
      std::vector<std::pair<std::vector<std::string>, std::string>> keep;
      // A forward query from r.Subs visits the subtree in order and stops at the first path that
      // is not longer than r.Subs and prefixed by it. Every saved pair is held in memory until the
      // kill, then written back.
      std::vector<std::string> cur = r.Subs, next;
      while (r.Ns->Query(r.Name, cur, 1, next)) {
        if (next.size() <= r.Subs.size() || !std::equal(r.Subs.begin(), r.Subs.end(), next.begin())) break;
        auto v = r.Ns->Get(r.Name, next);
        if (v) keep.emplace_back(next, std::move(*v));
        cur = next;
      }
      r.Ns->Kill(r.Name, r.Subs);
      for (auto& [subs, v] : keep) r.Ns->Set(r.Name, subs, v);
      return;
    }
    case Ref::Ssvn:
      throw MError("COMMAND");
  }
}

// For an unsubscripted routine directory, 10 is added when the merged walk finds any name, because
// %SYS entries count as descendants here. A namespace with an empty local ^ROUTINE but % routines
// in %SYS therefore reports 10.
int Job::RefData(Ref& r) {
  switch (r.K) {
    case Ref::Local: {
      LocalVar* var = VarOf(r.Sym);
      if (!var) return 0;
      if (r.Subs.empty()) return var->Data();
      EncodeKeys(r, r.Keys);
      LocalNode* n = locals::Find(*var, r.Keys);
      return n ? n->Data() : 0;
    }
    case Ref::Global:
      NoteGlobal(r);
      if (std::any_of(r.Subs.begin(), r.Subs.end(), [](const std::string& s) { return s.empty(); })) return 0;
      if (r.Subs.empty() && IsRoutineDirectory(r.Name)) {
        int d = r.Ns->Data(r.Name, r.Subs);
        if (d < 10 && !RoutineDirOrder(r.Ns, r.Name, "", 1).empty()) d += 10;
        return d;
      }
      return SpaceOf(r)->Data(r.Name, r.Subs);
    case Ref::Ssvn:
      return SsvnData(r);
  }
  return 0;
}

// Scans every symbol slot for the defined name nearest to name in plain string order; best only
// marks that found holds a candidate. With A, C and E defined, forward from "B" gives "C". Returns
// "" when no name qualifies.
std::string Job::LocalNameOrder(const std::string& name, int dir) {
  // $ORDER(@X) with X the name of an unsubscripted local: the next name in the symbol table
  // that has data, as the dialect and GT.M walk it.
  const std::string* best = nullptr;
  std::string found;
  for (std::size_t sym = 0; sym < FVars.size(); ++sym) {
    const LocalVar* var = FVars[sym].get();
    if (!var || var->Data() == 0) continue;
    std::string other = SymName(static_cast<int>(sym));
    bool after = dir > 0 ? other > name : other < name;
    if (!after) continue;
    if (!best || (dir > 0 ? other < found : other > found)) {
      found = std::move(other);
      best = &found;
    }
  }
  return best ? found : std::string();
}

// The last subscript is the start point and the earlier ones select the level. Unsubscripted
// locals walk variable names, and unsubscripted globals throw FUNCTION. With target, the found
// node's value is also returned when it has one.
std::string Job::RefOrder(Ref& r, int dir, MValue* target) {
  if (r.Subs.empty()) {
    if (r.K == Ref::Ssvn) return SsvnOrder(r, dir);
    if (r.K == Ref::Local) return LocalNameOrder(SymName(r.Sym), dir);
    throw MError("FUNCTION");
  }
  switch (r.K) {
    case Ref::Local: {
      LocalVar* var = VarOf(r.Sym);
      if (!var) return {};
      // Only the subscripts before the last must be non-empty; the last may be "" to start from
      // either end.
      for (std::size_t i = 0; i + 1 < r.Subs.size(); ++i)
        if (r.Subs[i].empty()) throw MError("SUBSCRIPT", "*" + RefText(r));
      LocalNode* parent = var;
      if (r.Subs.size() > 1) {
        r.Keys.resize(r.Subs.size() - 1);
        for (std::size_t i = 0; i + 1 < r.Subs.size(); ++i) {
          r.Keys[i].clear();
          storage::AppendSubscript(r.Keys[i], r.Subs[i]);
        }
        parent = locals::Find(*var, r.Keys);
        if (!parent) return {};
      }
      // OrderSub leaves the parent's hint on the found child, so the hint read below is that child
      // and needs no second lookup.
      const std::string* found = locals::OrderSub(*parent, r.Subs.back(), dir);
      if (!found) return {};
      std::string next = *found;
      // target receives a value only when the found node holds one; otherwise it keeps its
      // previous content.
      if (target) {
        auto& kids = *parent->Kids;
        if (kids.HintValid && kids.Hint->second.HasValue) *target = kids.Hint->second.Value;
      }
      return next;
    }
    case Ref::Global: {
      for (std::size_t i = 0; i + 1 < r.Subs.size(); ++i)
        if (r.Subs[i].empty()) throw MError("SUBSCRIPT", RefText(r));
      // At the first level, directory globals walk the merged listing of this namespace and %SYS;
      // all other globals walk SpaceOf(r).
      std::string next = r.Subs.size() == 1 && IsRoutineDirectory(r.Name)
                             ? RoutineDirOrder(r.Ns, r.Name, r.Subs[0], dir)
                             : SpaceOf(r)->Order(r.Name, r.Subs, dir);
      // The naked indicator now points at the level walked.
      NoteGlobal(r);
      if (!next.empty()) {
        // $O(^G(1,"")) returning 3 leaves the indicator at ^G(1,3); when the walk ends empty, the
        // start subscript stays. target is read from the updated path.
        FLastRef.Subs.back() = next;
        if (target) {
          auto v = SpaceOf(FLastRef)->Get(r.Name, FLastRef.Subs);
          if (v) *target = MValue(std::move(*v));
        }
      }
      return next;
    }
    case Ref::Ssvn:
      return SsvnOrder(r, dir);
  }
  return {};
}

// One $QUERY step over a routine directory seen as a single listing. Forwards from the start, from
// a % name or from an empty first subscript, %SYS is asked first, then r.Ns from just past the %
// block; a % name returned by r.Ns is rejected. Backwards mirrors this. Requires %SYS to exist;
// RefQuery calls it only then.
bool Job::RoutineDirQuery(const Ref& r, const std::vector<std::string>& from, int dir,
                          std::vector<std::string>& next) {
  // The nodes of the % names come from %SYS, the others from this namespace; all % names
  // collate before the others.
  storage::Namespace* sys = FMachine.Db().GetNamespace("%SYS");
  auto isPercent = [](const std::vector<std::string>& subs) { return !subs.empty() && !subs[0].empty() && subs[0][0] == '%'; };
  const std::vector<std::string> pastPercent{"%~"};
  if (dir > 0) {
    if (from.empty() || isPercent(from) || (!from.empty() && from[0].empty())) {
      if (sys->Query(r.Name, from, 1, next) && isPercent(next)) return true;
      if (!r.Ns->Query(r.Name, pastPercent, 1, next)) return false;
    } else if (!r.Ns->Query(r.Name, from, 1, next)) {
      return false;
    }
    return !isPercent(next);
  }
  if (!isPercent(from)) {
    if (r.Ns->Query(r.Name, from, -1, next) && !isPercent(next) && !next.empty()) return true;
    return sys->Query(r.Name, pastPercent, -1, next) && isPercent(next);
  }
  return sys->Query(r.Name, from, -1, next) && isPercent(next);
}

// Finds the next or previous node with data and writes its reference text into out, returning
// false at the end. For locals, each encoded key is decoded back into a subscript. ^$ variables
// always report false.
bool Job::RefQuery(Ref& r, int dir, std::string& out) {
  switch (r.K) {
    case Ref::Local: {
      LocalVar* var = VarOf(r.Sym);
      if (!var) return false;
      EncodeKeys(r, r.Keys);
      std::vector<std::string> keys;
      if (!locals::Query(*var, r.Keys, dir, keys)) return false;
      std::vector<std::string> subs;
      for (const auto& k : keys) {
        std::vector<std::string> dec;
        if (!storage::DecodeSubscripts(k, dec) || dec.empty()) return false;
        subs.push_back(std::move(dec[0]));
      }
      if (subs.empty()) return false;
      out = mlib::FormatReference(SymName(r.Sym), subs);
      return true;
    }
    case Ref::Global: {
      NoteGlobal(r);
      std::vector<std::string> next;
      // "" as the last subscript starts before the first (or after the last) node at that level.
      std::vector<std::string> from = r.Subs;
      if (!from.empty() && from.back().empty()) {
        from.pop_back();
        if (dir < 0) {
          // The last node of the subtree: walk it forwards (reverse walks from the end are rare).
          std::vector<std::string> cur = from, last;
          bool found = false;
          // From ^G(1,"") backwards, with nodes ^G(1,2) and ^G(1,2,5), the walk visits both and
          // answers ^G(1,2,5).
          while (r.Ns->Query(r.Name, cur, 1, next) && IsPrefixOf(from, next)) {
            last = next;
            found = true;
            cur = next;
          }
          if (!found) return false;
          out = RefText(Ref{Ref::Global, -1, r.Name, r.Env, r.Ns, std::move(last), {}});
          return true;
        }
      }
      // The merged directory walk is used only when %SYS exists and is not the current namespace.
      storage::Namespace* sys = IsRoutineDirectory(r.Name) ? FMachine.Db().GetNamespace("%SYS") : nullptr;
      if (sys && sys != r.Ns) {
        if (!RoutineDirQuery(r, from, dir, next)) return false;
      } else if (!r.Ns->Query(r.Name, from, dir, next)) {
        return false;
      }
      Ref q{Ref::Global, -1, r.Name, r.Env, r.Ns, std::move(next), {}};
      out = RefText(q);
      return true;
    }
    case Ref::Ssvn:
      return false;
  }
  return false;
}

namespace {

// Depth-first copy of a local subtree as pairs of relative path and value; subs holds the path and
// is restored after each child. Keys are decoded because Sub may be empty for nodes created
// without text.
void CollectLocal(const LocalNode& n, std::vector<std::string>& subs,
                  std::vector<std::pair<std::vector<std::string>, std::string>>& out) {
  if (n.HasValue) out.emplace_back(subs, n.Value.Str());
  if (!n.Kids) return;
  for (const auto& [key, child] : n.Kids->Nodes) {
    std::vector<std::string> dec;
    storage::DecodeSubscripts(key, dec);
    subs.push_back(dec.empty() ? std::string() : dec[0]);
    CollectLocal(child, subs, out);
    subs.pop_back();
  }
}

// Compares only the common length, so it is true when either vector is a prefix of the other,
// including equal vectors and an empty one. RefMerge relies on this to detect overlap in either
// direction.
bool IsPrefix(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  std::size_t n = std::min(a.size(), b.size());
  return std::equal(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(n), b.begin());
}

}  // namespace

// Local-to-local merges copy the subtree directly, and globals in one space use the store's Merge.
// Every other pairing collects the source as relative pairs and replays them through RefSet below
// dst. Overlapping ancestor or descendant paths throw COMMAND, and merging a node onto itself does
// nothing.
void Job::RefMerge(Ref& dst, Ref& src) {
  if (dst.K == Ref::Ssvn || src.K == Ref::Ssvn) throw MError("COMMAND");
  // Source nodes as (relative subscripts, value).
  std::vector<std::pair<std::vector<std::string>, std::string>> nodes;
  if (src.K == Ref::Local) {
    LocalVar* var = VarOf(src.Sym);
    if (!var) return;
    EncodeKeys(src, src.Keys);
    LocalNode* n = locals::Find(*var, src.Keys);
    if (!n) return;
    // Because IsPrefix is symmetric, any overlap other than identity throws here, before the
    // target variable is created.
    if (dst.K == Ref::Local && VarOf(dst.Sym) == var && IsPrefix(dst.Subs, src.Subs) && dst.Subs != src.Subs)
      throw MError("COMMAND");
    if (dst.K == Ref::Local && VarOf(dst.Sym) == var && dst.Subs == src.Subs) return;
    if (dst.K == Ref::Local) {
      LocalVar& dvar = EnsureVar(dst.Sym);
      if (&dvar == var && IsPrefix(src.Subs, dst.Subs)) throw MError("COMMAND");
      for (const auto& s : dst.Subs)
        if (s.empty()) throw MError("SUBSCRIPT");
      // Copy first: the target may lie in the same tree.
      LocalNode copy;
      copy.CopyFrom(*n);
      EncodeKeys(dst, dst.Keys);
      LocalNode& d = locals::Ensure(dvar, dst.Keys, dst.Subs);
      d.CopyFrom(copy);
      // When the source had nothing to copy, the node Ensure just made is removed again so no
      // empty node is left behind.
      if (d.Empty()) locals::Kill(dvar, dst.Keys);
      return;
    }
    std::vector<std::string> subs;
    CollectLocal(*n, subs, nodes);
  } else {
    NoteGlobal(src);
    // Same global in the same namespace: identical paths are a no-op, and any other overlap throws
    // COMMAND.
    if (dst.K == Ref::Global && dst.Name == src.Name && dst.Ns == src.Ns && IsPrefix(dst.Subs, src.Subs)) {
      if (dst.Subs == src.Subs) return;
      throw MError("COMMAND");
    }
    if (dst.K == Ref::Global) {
      for (const auto& s : dst.Subs)
        if (s.empty()) throw MError("SUBSCRIPT");
      // Two % globals are also handed to dst.Ns->Merge as one space.
      bool sameSpace = dst.Ns == src.Ns || (!dst.Name.empty() && dst.Name[0] == '%' && !src.Name.empty() && src.Name[0] == '%');
      if (sameSpace) {
        dst.Ns->Merge(dst.Name, dst.Subs, src.Name, src.Subs);
        NoteGlobal(dst);
        return;
      }
    }
    // An odd $DATA means the source has its own value, which is stored under an empty relative
    // path so it lands on dst itself.
    if (src.Ns->Data(src.Name, src.Subs) % 2 == 1) nodes.emplace_back(std::vector<std::string>{}, src.Ns->Get(src.Name, src.Subs).value_or(""));
    std::vector<std::string> cur = src.Subs, next;
    // For src ^S(1) holding ^S(1,2)="a", this collects ({"2"},"a"), which the replay stores at dst
    // with 2 appended.
    while (src.Ns->Query(src.Name, cur, 1, next)) {
      if (next.size() <= src.Subs.size() || !IsPrefix(src.Subs, next)) break;
      auto v = src.Ns->Get(src.Name, next);
      nodes.emplace_back(std::vector<std::string>(next.begin() + static_cast<std::ptrdiff_t>(src.Subs.size()), next.end()),
                         v.value_or(""));
      cur = next;
    }
  }
  for (auto& [rel, value] : nodes) {
    // Each target is a fresh Ref from RefScope built from dst plus the relative path, so RefSet's
    // key encoding never touches dst.
    RefScope target(*this);
    target->K = dst.K;
    target->Sym = dst.Sym;
    target->Name = dst.Name;
    target->Env = dst.Env;
    target->Ns = dst.Ns;
    target->Subs = dst.Subs;
    target->Subs.insert(target->Subs.end(), rel.begin(), rel.end());
    RefSet(*target, MValue(value));
  }
}

// ---------------------------------------------------------------- ^$GLOBAL, ^$ROUTINE, ^$JOB

namespace {

// Accepts names with or without a leading caret, so ^$GLOBAL("^A") and ^$GLOBAL("A") refer to the
// same global.
std::string StripCaret(const std::string& s) { return !s.empty() && s[0] == '^' ? s.substr(1) : s; }

}  // namespace

// Walks ^$GLOBAL, ^$ROUTINE and ^$JOB at their single subscript level; any other depth or name
// yields "". Global names come back with a caret. A job walk starts from 0 when the subscript is
// "", and a 0 from NextJob ends the walk.
std::string Job::SsvnOrder(Ref& r, int dir) {
  if (r.Subs.size() != 1) return {};
  const std::string& from = r.Subs[0];
  if (r.Name == "GLOBAL") {
    std::string next = r.Ns->NextGlobal(StripCaret(from), dir);
    return next.empty() ? next : "^" + next;
  }
  if (r.Name == "ROUTINE") return RoutineDirOrder(r.Ns, "ROUTINE", from, dir);
  if (r.Name == "JOB") {
    std::int64_t n = 0;
    if (!from.empty()) n = MValue(from).ToInt();
    std::int64_t next = FMachine.NextJob(n, dir);
    return next ? std::to_string(next) : std::string();
  }
  return {};
}

// The unsubscripted form reports 10. A global reports 10 when it has any data. A routine reports 1
// when it is native or present in ROUTINE of the namespace RoutineCache::HomeNamespace chooses. A
// job reports 1 when FMachine has information for it.
int Job::SsvnData(Ref& r) {
  if (r.Subs.empty()) return 10;
  if (r.Subs.size() != 1) return 0;
  const std::string& name = r.Subs[0];
  if (r.Name == "GLOBAL") {
    std::string g = StripCaret(name);
    if (g.empty()) return 0;
    return r.Ns->Data(g, {}) != 0 ? 10 : 0;
  }
  if (r.Name == "ROUTINE") {
    if (name.empty()) return 0;
    if (FMachine.Registry().IsNativeRoutine(name)) return 1;
    storage::Namespace* space = FMachine.Db().GetNamespace(RoutineCache::HomeNamespace(FNsName, name));
    if (!space) return 0;
    std::vector<std::string> subs{name};
    return space->Data("ROUTINE", subs) != 0 ? 1 : 0;
  }
  if (r.Name == "JOB") {
    std::int64_t n = MValue(name).ToInt();
    return FMachine.JobInfo(n) ? 1 : 0;
  }
  return 0;
}

// Only ^$JOB(n), holding its info string, and an existing ^$ROUTINE(name), holding "1", have
// values; everything else reads as undefined.
bool Job::SsvnGet(Ref& r, MValue& out) {
  if (r.Name == "JOB" && r.Subs.size() == 1) {
    auto info = FMachine.JobInfo(MValue(r.Subs[0]).ToInt());
    if (!info) return false;
    out = MValue(std::move(*info));
    return true;
  }
  if (r.Name == "ROUTINE" && r.Subs.size() == 1 && SsvnData(r)) {
    out = MValue("1");
    return true;
  }
  return false;
}

}  // namespace zelvar::engine
