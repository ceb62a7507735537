// The run loop and the commands.
#include <algorithm>
#include <chrono>
#include <thread>

#include "server/engine/Job.h"
#include "server/engine/JobInternal.h"
#include "server/engine/Machine.h"
#include "server/engine/Symbols.h"
#include "server/engine/mlib/MFunctions.h"
#include "server/storage/Database.h"
#include "server/storage/KeyCodec.h"
#include "server/storage/LockTable.h"

namespace zelvar::engine {

// ---------------------------------------------------------------- run loop

Job::Flow Job::RunFrame(Frame& f, std::size_t from) {
  // Runs the frame's lines in order from f.Line until the level ends, a QUIT leaves it, or a GOTO
  // must leave it. `from` is the index of the command to start at, and only on the first line run.
  for (;;) {
    const std::vector<Line>& lines = f.Rou->Lines();
    // Running off either end of the routine ends the level, as an implicit QUIT does.
    if (f.Line < 0 || f.Line >= static_cast<int>(lines.size())) return Flow::Quit;
    const Line& ln = lines[f.Line];
    // A line at a shallower level than the frame closes the dot block this frame runs.
    if (ln.Level < f.Level) return Flow::Quit;
    // Deeper lines belong to nested dot blocks, which only an argumentless DO enters. Lines
    // flagged Continued are not run as lines of their own. Both are stepped over.
    if (ln.Level > f.Level || ln.Continued) {
      ++f.Line;
      continue;
    }
    Flow fl = ExecLine(ln, from);
    // Every later line starts at its first command.
    from = 0;
    // NextLine (a false IF, an ELSE after a true test) and LoopNext outside a FOR only end the
    // current line, so control moves on to the next line.
    if (fl == Flow::Continue || fl == Flow::NextLine || fl == Flow::LoopNext) {
      ++f.Line;
      continue;
    }
    if (fl == Flow::Quit) return Flow::Quit;
    // GOTO: within this level, or out of dot blocks and XECUTEs to the level that owns it.
    if (f.K == Frame::Xecute) return Flow::Goto;
    const Line& target = FGotoRou->Lines()[FGotoLine];
    // A target at the frame's own level continues in this frame, possibly in another routine.
    // FGotoRou is moved out, so it is empty until the next GOTO.
    if (target.Level == f.Level) {
      f.Rou = std::move(FGotoRou);
      f.Line = FGotoLine;
      continue;
    }
    // A dot block returns Goto to its parent frame, which retries the same target one level up,
    // until a frame at the target's level takes it.
    if (target.Level < f.Level && f.K == Frame::DotBlock) return Flow::Goto;
    // No frame at or below this point can take the target: for example a jump into a deeper dot
    // block, or out of a DO-called level.
    throw MError("NOLINE");
  }
}

// Wraps RunFrame with error trapping. TrapAt decides whether this frame handles the error. If it
// does and does not ask to quit, the frame runs again from wherever TrapAt left it.
Job::Flow Job::RunWithTraps(Frame& f, std::size_t from) {
  for (;;) {
    try {
      return RunFrame(f, from);
    } catch (const MError& e) {
      // The first-line offset applied only to the first entry, not to a run after a trap.
      from = 0;
      Flow fl;
      // An error this frame does not trap goes on up to the callers' frames.
      if (!TrapAt(f, e, fl)) throw;
      if (fl == Flow::Quit) return Flow::Quit;
    }
  }
}

// Runs one line's commands from index `from`. It stops at the first command whose flow is not
// Continue and returns that flow to RunFrame or to the FOR that called it.
Job::Flow Job::ExecLine(const Line& line, std::size_t from) {
  const std::size_t n = line.Cmds.size();
  Frame& f = FFrames.back();
  for (std::size_t i = from; i < n; ++i) {
    const Command& c = line.Cmds[i];
    // The running command's index is kept in the frame, so a trap or a restart after an interrupt
    // knows where the job was.
    f.Cmd = static_cast<int>(i);
    if (FAttention.load(std::memory_order_relaxed)) [[unlikely]]
      CheckAttention();
    // A false postconditional skips only this command. The line goes on.
    if (c.PostCond && !EvalTruth(c.PostCond.get())) continue;
    // SET is by far the most common command, so it is sent straight to CmdSet, ahead of the
    // switch.
    Flow fl = c.Id == CmdId::Set ? CmdSet(c) : ExecCommand(c, line, i);
    if (fl != Flow::Continue) return fl;
  }
  return Flow::Continue;
}

// Dispatches one command by its id and returns the flow that ExecLine and RunFrame act on.
Job::Flow Job::ExecCommand(const Command& c, const Line& line, std::size_t index) {
  switch (c.Id) {
    case CmdId::Set: return CmdSet(c);
    case CmdId::Write: return CmdWrite(c);
    case CmdId::If:
      // Argumentless IF tests $TEST as it stands.
      if (c.Argless) return FTest ? Flow::Continue : Flow::NextLine;
      // Each argument is tested in turn and sets $TEST. The first false one ends the line, so
      // later arguments are not evaluated.
      for (const auto& a : c.Args) {
        bool t;
        if (a->Indirect) {
          MValue tmp;
          // An @ argument: its text is parsed as an expression ('e') and then tested.
          std::string text = Eval(a->Indirect.get(), tmp).Str();
          auto frag = Fragmentize('e', text);
          if (!frag->Ok) throw MError("SYNTAX");
          t = EvalTruth(frag->Expression.get());
        } else {
          t = EvalTruth(static_cast<const ExprArg*>(a.get())->Value.get());
        }
        FTest = t;
        if (!t) return Flow::NextLine;
      }
      return Flow::Continue;
    // ELSE runs the rest of the line only when $TEST is false.
    case CmdId::Else: return FTest ? Flow::NextLine : Flow::Continue;
    case CmdId::Quit: return CmdQuit(c);
    case CmdId::Do: return CmdDo(c, line);
    case CmdId::Goto: case CmdId::ZGoto: return CmdGoto(c);
    case CmdId::For: return CmdFor(c, line, index);
    case CmdId::Kill: return CmdKill(c, false);
    case CmdId::ZKill: return CmdKill(c, true);
    case CmdId::New: return CmdNew(c);
    case CmdId::Xecute: return CmdXecute(c);
    case CmdId::Read: return CmdRead(c);
    case CmdId::Lock: return CmdLock(c);
    case CmdId::Merge: return CmdMerge(c);
    case CmdId::Job: return CmdJob(c);
    case CmdId::ZWrite: return CmdZWrite(c);
    case CmdId::ZLoad: return CmdZLoad(c);
    case CmdId::Halt: case CmdId::ZHalt:
      // Output still buffered is flushed before HaltSignal unwinds the job.
      FCurrent->Flush();
      throw HaltSignal{};
    case CmdId::Hang:
      for (const auto& a : c.Args) {
        MValue tmp;
        const MValue& v = Eval(static_cast<const ExprArg*>(a.get())->Value.get(), tmp);
        // The number, held as mantissa and decimal exponent, becomes seconds as a double. For
        // example, mantissa 15 with exponent -1 gives 1.5.
        mlib::MNum n = v.NumValue();
        double secs = static_cast<double>(n.Mantissa);
        for (int e = n.Exponent; e > 0; --e) secs *= 10;
        for (int e = n.Exponent; e < 0; ++e) secs /= 10;
        Hang(secs);
      }
      return Flow::Continue;
    case CmdId::ZNspace:
      for (const auto& a : c.Args) {
        MValue tmp;
        SwitchNamespace(Eval(static_cast<const ExprArg*>(a.get())->Value.get(), tmp).Str());
      }
      return Flow::Continue;
    case CmdId::TStart:
      // Transactions are kept only as a nesting depth in FTLevel.
      ++FTLevel;
      return Flow::Continue;
    case CmdId::TCommit:
      // TCOMMIT with no open transaction is an error. TROLLBACK closes every level at once.
      if (FTLevel == 0) throw MError("COMMAND");
      --FTLevel;
      return Flow::Continue;
    case CmdId::TRollback:
      FTLevel = 0;
      return Flow::Continue;
    case CmdId::Use:
      for (const auto& a : c.Args) UseOne(*a);
      return Flow::Continue;
    case CmdId::Open:
      for (const auto& a : c.Args) OpenOne(*a);
      return Flow::Continue;
    case CmdId::Close:
      for (const auto& a : c.Args) CloseOne(*a);
      return Flow::Continue;
    case CmdId::ZSave: return CmdZSave(c);
    // BREAK and ZBREAK do nothing here.
    case CmdId::Break:
    case CmdId::ZBreak:
      return Flow::Continue;
    case CmdId::ZTrap: {
      if (c.Argless) throw MError("ZTRAP");
      MValue tmp;
      std::string code = Eval(static_cast<const ExprArg*>(c.Args[0].get())->Value.get(), tmp).Str();
      // "<CODE>" raises CODE itself: "<UNDEF>" throws UNDEF. Text of two characters or fewer, or
      // with no '>', takes the Z path instead.
      if (code.size() > 2 && code[0] == '<') {
        std::size_t close = code.find('>');
        if (close != std::string::npos) throw MError(code.substr(1, close - 1));
      }
      // Any other text becomes a Z error code of at most 21 characters: "ABC" throws "ZABC".
      throw MError("Z" + code.substr(0, 20));
    }
    case CmdId::BlockIf: return CmdBlockIf(c);
    case CmdId::BlockFor: return CmdFor(c, line, index);
    case CmdId::While: case CmdId::BlockDo: return CmdWhile(c);
    case CmdId::Try: return CmdTry(c);
    case CmdId::Throw: return CmdThrow(c);
    case CmdId::Return: return CmdReturn(c);
    // CONTINUE ends the body's line. The enclosing FOR counts LoopNext as one more turn.
    case CmdId::Continue: return Flow::LoopNext;
    case CmdId::Bad:
      // A command that did not parse, kept in its place: reaching it is the error.
      throw MError("SYNTAX");
    default:
      throw MError("COMMAND");
  }
}

// Gives the text an @ argument stands for, to be parsed again as command arguments.
std::string Job::IndirectText(const Expr* e) {
  MValue tmp;
  if (e->Kind == ExprKind::Indirect) {
    // @x@(a,b) as an argument: the text of x with the subscripts appended as literals.
    const auto* ind = static_cast<const IndirectExpr*>(e);
    std::string name = Eval(ind->Target.get(), tmp).Str();
    std::vector<std::string> subs;
    // The subscripts are evaluated to strings, and FormatReference writes them after the name as
    // literal subscripts.
    EvalSubs(ind->Subs, subs);
    return mlib::FormatReference(name, subs);
  }
  return Eval(e, tmp).Str();
}

// ---------------------------------------------------------------- SET, KILL, NEW

Job::Flow Job::CmdSet(const Command& c) {
  // SET arguments run left to right, so a later argument sees what an earlier one stored.
  for (const auto& a : c.Args) {
    if (a->Indirect) [[unlikely]]
      SetIndirect(*a);
    else
      SetOne(static_cast<const SetArg&>(*a));
  }
  return Flow::Continue;
}

// An @ argument: the text it names, parsed as arguments of cmd, each given to one; an
// argument of that text that is indirect again is a syntax error.
template <class Fn>
void Job::ForIndirectArgs(const CmdArg& a, CmdId cmd, Fn&& one) {
  // The text is parsed as the arguments of `cmd` ('a'), so the arguments are checked against that
  // command's grammar.
  MValue tmp;
  auto frag = Fragmentize('a', Eval(a.Indirect.get(), tmp).Str(), cmd);
  for (const auto& ia : frag->Args) {
    // Only one level of argument indirection is allowed here.
    if (ia->Indirect) throw MError("SYNTAX");
    one(*ia);
  }
}

void Job::SetIndirect(const CmdArg& a) {
  ForIndirectArgs(a, CmdId::Set, [&](const CmdArg& ia) { SetOne(static_cast<const SetArg&>(ia)); });
}

// Evaluates the value once and stores it into every target. Where it can, it avoids copying the
// value.
void Job::SetOne(const SetArg& a) {
  // Guards the S K=$O(...) shortcut: $ORDER whose first argument has no side effects, and a single
  // target that is an unsubscripted local.
  if (a.Value->Kind == ExprKind::Func && static_cast<const FuncExpr*>(a.Value.get())->Id == FuncId::Order &&
      !static_cast<const FuncExpr*>(a.Value.get())->Args.empty() &&
      static_cast<const FuncExpr*>(a.Value.get())->Args[0] &&
      a.Targets.size() == 1 && a.Targets[0].K == SetTarget::Var && a.Targets[0].Ref->Kind == ExprKind::Local &&
      static_cast<const LocalExpr*>(a.Targets[0].Ref.get())->Subs.empty() &&
      !static_cast<const FuncExpr*>(a.Value.get())->Args[0]->SideEffects) {
    // S K=$O(...): the fast $ORDER writes its answer last, after every read of its
    // arguments (K among them), so it may write straight into K; arguments without side
    // effects cannot kill or replace K meanwhile.
    LocalVar& var = EnsureVar(static_cast<const LocalExpr*>(a.Targets[0].Ref.get())->Sym);
    // EvalOrderFast may decline, returning false, and the general path below then handles the SET.
    if (EvalOrderFast(static_cast<const FuncExpr*>(a.Value.get()), var.Value)) {
      var.HasValue = true;
      return;
    }
  }
  MValue tmp;
  // Eval either fills tmp or returns a reference to a value that lives elsewhere, for example a
  // variable's.
  const MValue* v = &Eval(a.Value.get(), tmp);
  // The value may live in a variable that evaluating the targets changes: keep a copy then.
  bool copy = v != &tmp;
  if (copy) {
    // With several targets, the first store can change the value the later ones would read, as in
    // S (A,B)=A. Side effects while evaluating target subscripts or piece arguments can do the
    // same.
    bool risky = a.Targets.size() > 1;
    for (const auto& t : a.Targets)
      risky |= (t.Ref && t.Ref->SideEffects) || (t.A2 && t.A2->SideEffects) || (t.A3 && t.A3->SideEffects) ||
               (t.A4 && t.A4->SideEffects);
    if (risky) {
      tmp = *v;
      v = &tmp;
    }
  }
  // This also catches a value that was copied into tmp above, so a risky plain SET still moves its
  // copy in.
  if (v == &tmp && a.Targets.size() == 1 && a.Targets[0].K == SetTarget::Var &&
      a.Targets[0].Ref->Kind == ExprKind::Local && static_cast<const LocalExpr*>(a.Targets[0].Ref.get())->Subs.empty()) {
    // A computed value into a plain local: hand it over instead of copying.
    LocalVar& var = EnsureVar(static_cast<const LocalExpr*>(a.Targets[0].Ref.get())->Sym);
    var.Value = std::move(tmp);
    var.HasValue = true;
    return;
  }
  for (const auto& t : a.Targets) AssignTarget(t, *v);
}

// Stores one SET target. Plain locals and plain globals take fast paths. Pieces, extracts and list
// items are read, edited and written back whole.
void Job::AssignTarget(const SetTarget& t, const MValue& value) {
  switch (t.K) {
    case SetTarget::Var: {
      // Fast path: an unsubscripted local.
      if (t.Ref->Kind == ExprKind::Local) {
        const auto* l = static_cast<const LocalExpr*>(t.Ref.get());
        if (l->Subs.empty()) {
          LocalVar& var = EnsureVar(l->Sym);
          // S X=X hands back X's own value. Assigning it to itself is skipped.
          if (&var.Value != &value) var.Value = value;
          var.HasValue = true;
          return;
        }
      }
      if (t.Ref->Kind == ExprKind::Global && SetGlobalFast(static_cast<const GlobalExpr*>(t.Ref.get()), value))
        return;
      // Everything else (subscripted locals, naked or extended globals) is resolved to a reference
      // and stored through RefSet.
      RefScope r(*this);
      Resolve(t.Ref.get(), *r);
      RefSet(*r, value);
      return;
    }
    case SetTarget::Piece: case SetTarget::Extract: case SetTarget::List: {
      RefScope r(*this);
      Resolve(t.Ref.get(), *r);
      MValue cur;
      bool defined = RefGet(*r, cur);
      // An undefined target edits an empty string, so S $P(X,"^",3)="a" on an undefined X stores
      // "^^a".
      std::string s = defined ? cur.Str() : std::string();
      std::string result;
      if (t.K == SetTarget::Piece) {
        MValue dt;
        std::string delim = Eval(t.A2.get(), dt).Str();
        // $PIECE: A2 is the delimiter, A3 the first piece (default 1) and A4 the last (default the
        // first).
        std::int64_t from = t.A3 ? EvalInt(t.A3.get()) : 1;
        std::int64_t to = t.A4 ? EvalInt(t.A4.get()) : from;
        result = mlib::SetPiece(s, delim, from, to, value.Str());
      } else if (t.K == SetTarget::Extract) {
        // $EXTRACT: A2 is the first position (default 1) and A3 the last (default the first).
        std::int64_t from = t.A2 ? EvalInt(t.A2.get()) : 1;
        std::int64_t to = t.A3 ? EvalInt(t.A3.get()) : from;
        result = mlib::SetExtract(s, from, to, value.Str());
      } else {
        std::int64_t from = t.A2 ? EvalInt(t.A2.get()) : 1;
        std::int64_t to = t.A3 ? EvalInt(t.A3.get()) : from;
        std::string elem;
        // With a range, the value must already be list text. A single element is wrapped as a
        // one-item list and keeps its number flag.
        if (t.A3) {
          elem = value.Str();  // a range takes a list
        } else {
          std::vector<std::optional<mlib::ListItem>> items{mlib::ListItem{value.Str(), value.IsNumber()}};
          elem = mlib::ListBuild(items);
        }
        result = mlib::SetListRange(s, from, to, elem);
      }
      RefSet(*r, MValue(std::move(result)));
      return;
    }
    case SetTarget::SVar: {
      const auto* sv = static_cast<const SVarExpr*>(t.Ref.get());
      SetSpecialVar(t.Sv, sv->Name, value);
      return;
    }
    case SetTarget::Prop: {
      const auto* p = static_cast<const PropExpr*>(t.Ref.get());
      MValue tmp;
      const MValue& target = Eval(p->Target.get(), tmp);
      ObjectOf(target)->Set(*this, p->Prop, value);
      return;
    }
  }
}

// Checks whether a global reference can take the fast path: no naked, environment or side effects,
// at most 255 subscripts, and not the routine directory. If so, it evaluates the subscripts into
// FLastRef.
bool Job::PlainGlobalRef(const GlobalExpr* g) {
  // Subscripts without side effects cannot reach another use of FOrderSubs.
  if (g->Naked || g->Env || g->SideEffects || g->Subs.size() > 255 || IsRoutineDirectory(g->Name)) return false;
  // FOrderSubs is a reused buffer. The swap below trades it with FLastRef.Subs, so no vector is
  // allocated per reference.
  std::vector<std::string>& subs = FOrderSubs;
  // An empty subscript, whether reported by EvalPlainSubs or found last, makes the reference fail
  // below.
  const bool empty = EvalPlainSubs(g->Subs, subs) || (!subs.empty() && subs.back().empty());
  // The naked indicator takes these subscripts (the old ones become scratch), even when the
  // reference then fails.
  FLastRefValid = true;
  FLastRef.K = Ref::Global;
  if (FLastRef.Name != g->Name) FLastRef.Name = g->Name;
  FLastRef.Env.clear();
  FLastRef.Ns = FNs;
  FLastRef.Subs.swap(subs);
  // The error names the full reference, with the subscripts that FLastRef now holds.
  if (empty) throw MError("SUBSCRIPT", mlib::FormatReference("^" + g->Name, FLastRef.Subs));
  return true;
}

bool Job::SetGlobalFast(const GlobalExpr* g, const MValue& value) {
  if (!PlainGlobalRef(g)) return false;
  // After PlainGlobalRef, the evaluated subscripts are in FLastRef.Subs. The value is stored as
  // its string form in the job's current namespace.
  FNs->Set(g->Name, FLastRef.Subs, value.Str());
  return true;
}

Job::Flow Job::CmdKill(const Command& c, bool valueOnly) {
  // Argumentless KILL removes every local. Argumentless ZKILL does nothing.
  if (c.Argless) {
    if (!valueOnly) KillAllLocals(nullptr);
    return Flow::Continue;
  }
  for (const auto& a : c.Args) KillOne(*a, valueOnly);
  return Flow::Continue;
}

void Job::KillOne(const CmdArg& a, bool valueOnly) {
  if (a.Indirect) {
    ForIndirectArgs(a, CmdId::Kill, [&](const CmdArg& ia) { KillOne(ia, valueOnly); });
    return;
  }
  const auto& k = static_cast<const KillArg&>(a);
  // KILL (A,B) removes every local except the listed symbols.
  if (k.Exclusive) {
    KillAllLocals(&k.KeepSyms);
    return;
  }
  RefScope r(*this);
  Resolve(k.Ref.get(), *r);
  // valueOnly keeps descendants and removes only the node's own value, as ZKILL does.
  RefKill(*r, valueOnly);
}

Job::Flow Job::CmdNew(const Command& c) {
  if (c.Argless) {
    // Argumentless NEW is an exclusive NEW that keeps nothing.
    NewExclusive({});
    return Flow::Continue;
  }
  for (const auto& a : c.Args) NewOne(*a);
  return Flow::Continue;
}

void Job::NewOne(const CmdArg& a) {
  if (a.Indirect) {
    ForIndirectArgs(a, CmdId::New, [&](const CmdArg& ia) { NewOne(ia); });
    return;
  }
  const auto& n = static_cast<const NewArg&>(a);
  if (n.Exclusive) {
    NewExclusive(n.KeepSyms);
    return;
  }
  if (!n.IsSvar) {
    NewVar(n.Sym);
    return;
  }
  // A NEWed special variable pushes its current state onto FNewStack. Restoring it is left to the
  // code that unwinds that stack.
  NewEntry e;
  switch (n.Sv) {
    case SvId::ETrap:
      e.K = NewEntry::ETrap;
      e.Text = FETrap;
      break;
    case SvId::EStack:
      e.K = NewEntry::EStack;
      // $ESTACK counts from the level of the NEW: the old base is saved and the base moves to the
      // current stack level.
      e.Int = FEStackBase;
      FEStackBase = StackLevel();
      break;
    case SvId::Test:
      e.K = NewEntry::Test;
      e.Int = FTest ? 1 : 0;
      break;
    case SvId::ZNspace: case SvId::Namespace:
      e.K = NewEntry::Nspace;
      e.Text = FNsName;
      break;
    default:
      // An entry is still pushed for $ZTRAP and any other special variable, so each NEW adds
      // exactly one entry.
      e.K = NewEntry::ZTrap;  // $ZTRAP is per level already; nothing to keep
      break;
  }
  FNewStack.push_back(std::move(e));
}

// ---------------------------------------------------------------- DO, GOTO, QUIT, XECUTE

std::shared_ptr<const Routine> Job::FindRoutine(const std::string& ns, const std::string& name) {
  // The key is namespace, a NUL and the name, so ("AB","C") and ("A","BC") cannot collide.
  std::string key;
  key.reserve(ns.size() + name.size() + 1);
  key.append(ns).push_back('\0');
  key.append(name);
  auto it = FRoutineRefs.find(key);
  // A cached routine is used only while its namespace's ROUTINE generation is unchanged. Any store
  // to the routine store makes the entry stale.
  if (it != FRoutineRefs.end() && it->second.Space->Generation("ROUTINE") == it->second.Generation) {
    // FFoundRoutine tells ResolveEntry which namespace and generation the routine came from, so it
    // can fill its call-site cache.
    FFoundRoutine = it->second;
    return it->second.Rou;
  }
  FFoundRoutine = CachedRoutine{};
  storage::Namespace* space = FMachine.Db().GetNamespace(RoutineCache::HomeNamespace(ns, name));
  if (!space) return nullptr;
  std::uint64_t gen = space->Generation("ROUTINE");
  std::shared_ptr<const Routine> rou = FMachine.Routines().Get(ns, name);
  if (!rou) {
    // A routine that is gone drops its stale entry.
    FRoutineRefs.erase(key);
    return nullptr;
  }
  // The cache is bounded: at 4096 entries it is emptied, not trimmed.
  if (FRoutineRefs.size() >= 4096) FRoutineRefs.clear();
  FFoundRoutine = CachedRoutine{space, gen, rou};
  FRoutineRefs[key] = FFoundRoutine;
  return rou;
}

// Turns label+offset^routine into a routine and line index. Native routines return with Rou null
// and only the names set. forText allows positions that only $TEXT may read.
Job::Target Job::ResolveEntry(const EntryRef& ref, bool forText) {
  Target t;
  // label^routine written out: what it reaches depends only on the names, the namespace and
  // the stored routine, so a call site that ran before needs no lookup.
  const bool plain = !forText && ref.HasRoutine && !ref.RoutineInd && !ref.LabelInd && !ref.Env && !ref.Offset &&
                     !ref.Label.empty();
  CallSite* site = nullptr;
  if (plain) {
    // One slot per call site, chosen from the EntryRef's address. A different ref that hashes to
    // the same slot simply replaces it.
    site = &FCallSites[(reinterpret_cast<std::uintptr_t>(&ref) >> 4) % FCallSites.size()];
    // The slot is used only if it is for this ref, in the same job namespace, with the same names,
    // and its routine store has the same generation.
    if (site->Ref == &ref && site->JobSpace == FNs && site->T.Label == ref.Label &&
        site->T.RoutineName == ref.Routine && site->Space->Generation("ROUTINE") == site->Generation) {
      // The names matter only to a native routine, which is never kept here.
      t.Rou = site->T.Rou;
      t.Line = site->T.Line;
      return t;
    }
  }
  // The routine: named, or that of the nearest level running a stored routine.
  std::shared_ptr<const Routine> rou;
  if (ref.HasRoutine) {
    if (ref.RoutineInd) {
      MValue tmp;
      t.RoutineName = Eval(ref.RoutineInd.get(), tmp).Str();
    } else {
      t.RoutineName = ref.Routine;
    }
    std::string ns = FNsName;
    if (ref.Env) {
      MValue tmp;
      ns = UpperCase(Eval(ref.Env.get(), tmp).Str());
      // An extended reference names a namespace that must exist. Its name is uppercased first.
      if (!FMachine.Db().HasNamespace(ns)) throw MError("NAMESPACE", ns);
    }
    if (t.RoutineName.empty()) throw MError("NOROUTINE");
    if (!forText && FMachine.Registry().IsNativeRoutine(t.RoutineName)) {
      if (ref.LabelInd) {
        MValue tmp;
        t.Label = Eval(ref.LabelInd.get(), tmp).Str();
      } else {
        t.Label = ref.Label;
      }
      return t;  // Rou stays null: a native routine
    }
    rou = FindRoutine(ns, t.RoutineName);
    if (!rou) throw MError("NOROUTINE", "*" + t.RoutineName);
  } else {
    // With no routine named, the nearest frame that holds a ZLOADed routine, or that runs a named
    // routine, supplies it. Frames running XECUTE text have an empty name and are passed over.
    for (auto it = FFrames.rbegin(); it != FFrames.rend(); ++it) {
      if (it->Loaded) [[unlikely]] {
        rou = it->Loaded;
        break;
      }
      if (it->Rou && !it->Rou->Name().empty()) {
        rou = it->Rou;
        break;
      }
    }
    // In direct mode, a routine ZLOADed there stands in for a running one.
    if (!rou && FDirectLoaded) rou = FDirectLoaded;
    if (!rou) {
      // Direct mode: labels without a routine name the job's direct-mode routine, if any.
      if (FDirectRoutine.empty()) throw MError("NOLINE");
      t.RoutineName = FDirectRoutine;
      if (!forText && FMachine.Registry().IsNativeRoutine(t.RoutineName)) {
        if (ref.LabelInd) {
          MValue tmp;
          t.Label = Eval(ref.LabelInd.get(), tmp).Str();
        } else {
          t.Label = ref.Label;
        }
        return t;
      }
      rou = FMachine.Routines().Get(FNsName, t.RoutineName);
      if (!rou) throw MError("NOLINE");
    } else {
      t.RoutineName = rou->Name();
    }
  }
  int line;
  if (ref.LabelInd) {
    MValue tmp;
    t.Label = Eval(ref.LabelInd.get(), tmp).Str();
  } else {
    t.Label = ref.Label;
  }
  if (t.Label.empty()) {
    line = 0;
    if (ref.Offset) {
      std::int64_t off = EvalInt(ref.Offset.get());
      if (off < 0) throw MError("NOLINE");
      if (off == 0 && !forText) throw MError("NOLINE");
      line = static_cast<int>(std::min<std::int64_t>(off, 1 << 30)) - 1;
    }
  } else {
    // A label in the current routine that was resolved at parse time uses its stored line and
    // skips the label search.
    if (!ref.HasRoutine && ref.Resolved && !ref.LabelInd && FFrames.back().Rou == rou) line = ref.LocalLine;
    else line = rou->FindLabel(t.Label);
    if (line < 0) throw MError("NOLINE", t.Label + "^" + t.RoutineName);
    if (ref.Offset) {
      std::int64_t off = EvalInt(ref.Offset.get());
      if (off < 0) throw MError("NOLINE");
      // LBL+2 with LBL at index 10 gives index 12. Very large offsets are clamped to 2^30 and then
      // fail the range check.
      line = static_cast<int>(std::min<std::int64_t>(line + off, 1 << 30));
    }
  }
  if (!forText && (line < 0 || line >= static_cast<int>(rou->LineCount()))) throw MError("NOLINE");
  t.Rou = std::move(rou);
  t.Line = line;
  // The site is cached only when the routine came from FindRoutine in this lookup, so the stored
  // generation describes the routine.
  if (site && FFoundRoutine.Rou == t.Rou) {
    site->Ref = &ref;
    site->JobSpace = FNs;
    site->Space = FFoundRoutine.Space;
    site->Generation = FFoundRoutine.Generation;
    site->T = t;
  }
  return t;
}

// Evaluates a call's actual arguments into CallArg records. A value argument is given by value. A
// .name argument shares the variable. An omitted argument leaves Given false.
void Job::EvalActuals(const std::vector<ActualArg>& args, std::vector<CallArg>& out) {
  out.clear();
  out.reserve(args.size());
  for (const ActualArg& a : args) {
    CallArg c;
    switch (a.K) {
      case ActualArg::Value: {
        MValue tmp;
        const MValue& v = Eval(a.Val.get(), tmp);
        // A computed value is moved. A value that lives in a variable is copied.
        c.Value = &v == &tmp ? std::move(tmp) : v;
        c.Given = true;
        break;
      }
      case ActualArg::ByRef: {
        int sym = a.Sym;
        if (a.RefInd) {
          MValue tmp;
          std::string name = Eval(a.RefInd.get(), tmp).Str();
          // .@X: the evaluated name must be a valid local name. Names longer than 31 characters
          // are cut to 31 before interning.
          if (name.empty() || !IsNameStart(name[0]) ||
              !std::all_of(name.begin() + 1, name.end(), [](char ch) { return IsNameChar(ch); }))
            throw MError("SYNTAX");
          sym = FMachine.Syms().Intern(std::string_view(name).substr(0, 31));
        }
        // The variable is created if it is missing, so the callee can define it through the shared
        // reference.
        EnsureVar(sym);
        c.Ref = FVars[sym];
        if (c.Ref->HasValue) c.Value = c.Ref->Value;
        c.Given = true;
        break;
      }
      case ActualArg::Missing:
        break;
    }
    out.push_back(std::move(c));
  }
}

// Pushes a DO or extrinsic level at the target line, binds the formals, and runs it. For an
// extrinsic it returns the QUIT value in *result.
void Job::Call(const Target& t, std::vector<CallArg>& args, bool hasArgs, bool extrinsic, MValue* result) {
  if (!t.Rou) {
    CallNative(t.RoutineName, t.Label, args, extrinsic, result);
    return;
  }
  const Line& ln = t.Rou->Lines()[t.Line];
  // Parentheses at the call need a formal list at the label. More actuals than formals is also a
  // PARAMETER error.
  if (hasArgs && !ln.HasFormals) throw MError("PARAMETER");
  if (args.size() > ln.Formals.size()) throw MError("PARAMETER");
  Frame& f = PushFrame(extrinsic ? Frame::Extrinsic : Frame::Do);
  f.Rou = t.Rou;
  f.Line = t.Line;
  f.Level = ln.Level;
  if (extrinsic) {
    // An extrinsic restores $TEST on return. A DO leaves the callee's $TEST in place.
    f.RestoreTest = true;
    f.SavedTest = FTest;
  }
  try {
    if (ln.HasFormals) {
      for (std::size_t i = 0; i < ln.Formals.size(); ++i) {
        int sym = ln.Formals[i].Sym;
        // Every formal is NEWed, so it is undefined unless an actual fills it. The caller's
        // variable of that name is hidden, not changed.
        NewVar(sym);
        if (i >= args.size() || !args[i].Given) continue;
        if (args[i].Ref) {
          // By reference, the formal's symbol points at the caller's variable object, so both
          // names see every change.
          FVars[sym] = args[i].Ref;
        } else {
          LocalVar& v = EnsureVar(sym);
          v.Value = std::move(args[i].Value);
          v.HasValue = true;
        }
      }
    }
    // Cleared first, so that only a QUIT at this level can mark a value.
    FQuitHasValue = false;
    RunWithTraps(f);
    if (extrinsic) {
      // An extrinsic that ends without QUIT value is an error. A value from a DO is dropped.
      if (!FQuitHasValue) throw MError("COMMAND");
      *result = std::move(FQuitValue);
      FQuitHasValue = false;
    } else if (FQuitHasValue) {
      FQuitHasValue = false;
    }
  } catch (...) {
    // The frame is popped on every path, including errors that leave this level.
    PopFrame();
    throw;
  }
  PopFrame();
}

void Job::CallNative(const std::string& routine, const std::string& label, std::vector<CallArg>& args,
                     bool extrinsic, MValue* result) {
  auto fn = FMachine.Registry().FindNativeLabel(routine, label);
  if (!fn) throw MError("NOLINE", label + "^" + routine);
  // A Native frame keeps the stack depth true while native code runs.
  Frame& f = PushFrame(Frame::Native);
  (void)f;
  try {
    MValue v = fn(*this, args, extrinsic);
    if (extrinsic) *result = std::move(v);
  } catch (...) {
    PopFrame();
    throw;
  }
  PopFrame();
}

Job::Flow Job::CmdDo(const Command& c, const Line& line) {
  // Argumentless DO runs the dot block under this line.
  if (c.Argless) return RunDotBlock(line);
  for (const auto& a : c.Args) {
    const auto& d = static_cast<const DoArg&>(*a);
    if (d.PostCond && !EvalTruth(d.PostCond.get())) continue;
    if (d.Indirect) {
      // An @ argument may stand for several entry references. Each is parsed, postconditioned and
      // run in order.
      auto frag = Fragmentize('a', IndirectText(d.Indirect.get()), CmdId::Do);
      for (const auto& ia : frag->Args) {
        const auto& id = static_cast<const DoArg&>(*ia);
        if (id.Indirect) throw MError("SYNTAX");
        if (id.PostCond && !EvalTruth(id.PostCond.get())) continue;
        DoOne(id);
      }
      continue;
    }
    DoOne(d);
  }
  return Flow::Continue;
}

void Job::DoOne(const DoArg& d) {
  // An argument that is a call expression is evaluated only for its effects, and its value is
  // dropped.
  if (d.Call) {
    MValue tmp;
    Eval(d.Call.get(), tmp);
    return;
  }
  Target t = ResolveEntry(d.Ref, false);
  // ArgScope lends a vector for the actuals, which lives until Call returns.
  ArgScope scope(*this);
  std::vector<CallArg>& args = scope.Args;
  EvalActuals(d.Args, args);
  Call(t, args, d.HasArgs, false, nullptr);
}

Job::Flow Job::RunDotBlock(const Line& line) {
  Frame& parent = FFrames.back();
  std::shared_ptr<const Routine> rou = parent.Rou;
  // The block starts after the DO's line and after the text lines that line spans.
  int start = parent.Line + 1 + (rou && parent.Line < static_cast<int>(rou->LineCount()) ? rou->Lines()[parent.Line].Spans : 0);
  Frame& f = PushFrame(Frame::DotBlock);
  f.Rou = std::move(rou);
  f.Line = start;
  f.Level = line.Level + 1;
  // Leaving the block restores $TEST as it was at the DO.
  f.RestoreTest = true;
  f.SavedTest = FTest;
  Flow fl;
  try {
    fl = RunWithTraps(f);
  } catch (...) {
    PopFrame();
    throw;
  }
  PopFrame();
  // A RETURN still in progress goes on past this level. QUIT with a value inside a dot block is an
  // error.
  if (FReturning) return Flow::Quit;
  if (FQuitHasValue) throw MError("COMMAND");
  // Any other end of the block goes back to the rest of the DO's line.
  return fl == Flow::Goto ? Flow::Goto : Flow::Continue;
}

// The first argument whose postconditional is true decides the GOTO. Later arguments are not
// looked at.
Job::Flow Job::CmdGoto(const Command& c) {
  for (const auto& a : c.Args) {
    const auto& d = static_cast<const DoArg&>(*a);
    if (d.PostCond && !EvalTruth(d.PostCond.get())) continue;
    const DoArg* target = &d;
    std::shared_ptr<Fragment> frag;
    if (d.Indirect) {
      frag = Fragmentize('a', IndirectText(d.Indirect.get()), CmdId::Goto);
      target = nullptr;
      // Within an @ argument, the first inner argument whose postconditional is true is the
      // target. If none is, the next outer argument is tried.
      for (const auto& ia : frag->Args) {
        const auto& id = static_cast<const DoArg&>(*ia);
        if (id.Indirect) throw MError("SYNTAX");
        if (id.PostCond && !EvalTruth(id.PostCond.get())) continue;
        target = &id;
        break;
      }
      if (!target) continue;
    }
    Target t = ResolveEntry(target->Ref, false);
    // A native routine has no lines to jump to.
    if (!t.Rou) throw MError("NOLINE");
    FGotoRou = t.Rou;
    FGotoLine = t.Line;
    return Flow::Goto;
  }
  return Flow::Continue;
}

Job::Flow Job::CmdQuit(const Command& c) {
  Frame& f = FFrames.back();
  if (c.Argless) {
    // Inside an extrinsic, an argumentless QUIT is an error unless it ends a FOR, which CmdFor
    // handles.
    if (f.ForDepth == 0 && f.K == Frame::Extrinsic) throw MError("COMMAND");
    return Flow::Quit;
  }
  if (f.K != Frame::Extrinsic) {
    // $ETRAP code quits the level that had the error: QUIT:$QUIT "" gives an extrinsic its value.
    bool trapOfExtrinsic = f.K == Frame::Xecute && f.InETrap && FFrames.size() >= 2 &&
                           FFrames[FFrames.size() - 2].K == Frame::Extrinsic;
    if (!trapOfExtrinsic) throw MError("COMMAND");
  }
  MValue tmp;
  const MValue& v = Eval(static_cast<const QuitArg&>(*c.Args[0]).Value.get(), tmp);
  // The value is kept until Call reads it for the extrinsic's result.
  FQuitValue = &v == &tmp ? std::move(tmp) : v;
  FQuitHasValue = true;
  return Flow::Quit;
}

namespace {

// Expressions whose value and effects are the same at any level: no calls, indirection or
// objects (they reach code that might look), nothing that reads the stack.
bool SameAtAnyLevel(const Expr* e);

bool AllSameAtAnyLevel(const std::vector<ExprPtr>& es) {
  for (const auto& e : es)
    if (!SameAtAnyLevel(e.get())) return false;
  return true;
}

// A null expression counts as level-free. Any kind not listed (indirection, extrinsic calls and
// others) is not.
bool SameAtAnyLevel(const Expr* e) {
  if (!e) return true;
  switch (e->Kind) {
    case ExprKind::Literal:
      return true;
    case ExprKind::Local:
      return AllSameAtAnyLevel(static_cast<const LocalExpr*>(e)->Subs);
    case ExprKind::Global: {
      const auto* g = static_cast<const GlobalExpr*>(e);
      return SameAtAnyLevel(g->Env.get()) && AllSameAtAnyLevel(g->Subs);
    }
    case ExprKind::Unary:
      return SameAtAnyLevel(static_cast<const UnaryExpr*>(e)->Operand.get());
    case ExprKind::Binary: {
      const auto* b = static_cast<const BinaryExpr*>(e);
      return SameAtAnyLevel(b->Left.get()) && SameAtAnyLevel(b->Right.get());
    }
    case ExprKind::Match: {
      const auto* m = static_cast<const MatchExpr*>(e);
      // An indirect pattern is compiled from text at run time and is excluded.
      return !m->PatInd && SameAtAnyLevel(m->Left.get());
    }
    case ExprKind::SVar:
      switch (static_cast<const SVarExpr*>(e)->Id) {
        // $STACK, $ESTACK and $QUIT read the level, so their value depends on it.
        case SvId::Stack: case SvId::EStack: case SvId::Quit:
          return false;
        default:
          return true;
      }
    case ExprKind::Func: {
      const auto* f = static_cast<const FuncExpr*>(e);
      switch (f->Id) {
        // $ZUTIL and $VIEW reach native extensions that get the whole job.
        case FuncId::Stack: case FuncId::Text: case FuncId::ZUtil: case FuncId::View:
        case FuncId::ClassMethod: case FuncId::Method: case FuncId::Property: case FuncId::ZUnknown:
          return false;
        default:
          break;
      }
      // An argument given by .@ reference names its variable at run time, so it is not level-free.
      for (const auto& a : f->RefArgs)
        if (a.RefInd || !SameAtAnyLevel(a.Val.get())) return false;
      return AllSameAtAnyLevel(f->Args) && AllSameAtAnyLevel(f->Args2) && SameAtAnyLevel(f->Default.get());
    }
    default:
      return false;
  }
}

// A command qualifies when it has no indirect arguments and is one of SET, KILL, ZKILL, WRITE, IF
// or ELSE, with every expression in it level-free.
bool SameAtAnyLevel(const Command& c) {
  if (!SameAtAnyLevel(c.PostCond.get())) return false;
  for (const auto& a : c.Args)
    if (a->Indirect) return false;
  switch (c.Id) {
    case CmdId::Set:
      for (const auto& a : c.Args) {
        const auto& set = static_cast<const SetArg&>(*a);
        if (!SameAtAnyLevel(set.Value.get())) return false;
        for (const auto& t : set.Targets) {
          // Special variables are left out: $ZTRAP belongs to the level that sets it.
          if (t.K != SetTarget::Var && t.K != SetTarget::Piece && t.K != SetTarget::Extract &&
              t.K != SetTarget::List)
            return false;
          if (!SameAtAnyLevel(t.Ref.get()) || !SameAtAnyLevel(t.A2.get()) || !SameAtAnyLevel(t.A3.get()) ||
              !SameAtAnyLevel(t.A4.get()))
            return false;
        }
      }
      return true;
    case CmdId::Kill: case CmdId::ZKill:
      for (const auto& a : c.Args)
        if (!SameAtAnyLevel(static_cast<const KillArg&>(*a).Ref.get())) return false;
      return true;
    case CmdId::Write:
      for (const auto& a : c.Args) {
        const auto& w = static_cast<const WriteArg&>(*a);
        if (!SameAtAnyLevel(w.E.get()) || !AllSameAtAnyLevel(w.ControlArgs)) return false;
      }
      return true;
    case CmdId::If:
      for (const auto& a : c.Args)
        if (!SameAtAnyLevel(static_cast<const ExprArg&>(*a).Value.get())) return false;
      return true;
    case CmdId::Else:
      return true;
    default:
      return false;
  }
}

}  // namespace

// True for a level-0, error-free line in which every command could run at any level without a
// different result.
bool NeedsNoLevel(const Line& line) {
  if (line.Level != 0 || line.HasError) return false;
  for (const Command& c : line.Cmds)
    if (!SameAtAnyLevel(c)) return false;
  return true;
}

Job::Flow Job::RunXecute(const std::string& code) {
  // A loop runs one text again and again: the last one is kept at hand, ahead of the general
  // cache and the key it builds. The frame holds the parsed routine, so a nested XECUTE that
  // replaces this one cannot free what is running.
  if (!FXecuteFrag || FXecuteText != code) {
    FXecuteFrag = Fragmentize('x', code);
    FXecuteText = code;
  }
  const Fragment& frag = *FXecuteFrag;
  // A text that did not parse fails at run time, when the XECUTE is reached.
  if (!frag.Ok) throw MError("SYNTAX");
  std::size_t from = 0;
  if (frag.LevelFree && !FAttention.load(std::memory_order_relaxed)) {
    // Nothing in the text can tell its level from its caller's, so it runs at the caller's
    // until its level is needed after all: an error to trap there, or a debugger or an
    // interrupt that must see where the job is. Pushing and popping a level for every
    // XECUTE of a short text costs more than the text itself.
    const Line& ln = frag.Code->Lines()[0];
    const std::size_t n = ln.Cmds.size();
    bool needLevel = false;
    try {
      // Commands run in place until one changes the flow or attention is raised. `from` ends as
      // the index of the first command not run.
      for (; from < n; ++from) {
        if (FAttention.load(std::memory_order_relaxed)) [[unlikely]] {
          needLevel = true;
          break;
        }
        const Command& c = ln.Cmds[from];
        if (c.PostCond && !EvalTruth(c.PostCond.get())) continue;
        // SET, KILL and WRITE go on; IF and ELSE end the line.
        if ((c.Id == CmdId::Set ? CmdSet(c) : ExecCommand(c, ln, from)) != Flow::Continue) break;
      }
    } catch (const MError& e) {
      // Trapped where the text's own level would have trapped it. The trap may run other
      // XECUTEs: from here on only the frame keeps the parsed text.
      Frame& f = PushFrame(Frame::Xecute);
      f.Rou = frag.Code;
      f.Cmd = static_cast<int>(from);
      Flow fl;
      try {
        if (!TrapAt(f, e, fl)) throw;
        // A trap that does not quit resumes the frame, and the rest of the text runs at its own
        // level.
        if (fl != Flow::Quit) fl = RunWithTraps(f);
      } catch (...) {
        PopFrame();
        throw;
      }
      PopFrame();
      // A QUIT with a value inside XECUTE text is an error.
      if (FQuitHasValue) throw MError("COMMAND");
      return fl;
    }
    // Run to the end without needing a level: the XECUTE is done.
    if (!needLevel) {
      if (FQuitHasValue) throw MError("COMMAND");
      return Flow::Quit;
    }
  }
  Frame& f = PushFrame(Frame::Xecute);
  f.Rou = frag.Code;
  f.Line = 0;
  f.Level = 0;
  Flow fl;
  try {
    // This covers a text that is not level-free, and a level-free text that met attention at
    // command `from`. It resumes there.
    fl = RunWithTraps(f, from);
  } catch (...) {
    PopFrame();
    throw;
  }
  PopFrame();
  if (FQuitHasValue) throw MError("COMMAND");
  return fl;
}

Job::Flow Job::CmdXecute(const Command& c) {
  for (const auto& a : c.Args) {
    if (a->Indirect) {
      MValue tmp;
      auto frag = Fragmentize('a', Eval(a->Indirect.get(), tmp).Str(), CmdId::Xecute);
      for (const auto& ia : frag->Args) {
        const auto& x = static_cast<const ExprArg&>(*ia);
        if (x.PostCond && !EvalTruth(x.PostCond.get())) continue;
        MValue t2;
        // A GOTO out of XECUTE text ends this XECUTE command, and the caller's frame jumps.
        if (RunXecute(Eval(x.Value.get(), t2).Str()) == Flow::Goto) return Flow::Goto;
      }
      continue;
    }
    const auto& x = static_cast<const ExprArg&>(*a);
    if (x.PostCond && !EvalTruth(x.PostCond.get())) continue;
    MValue tmp;
    // The text is read only before it runs (it may be a variable the code changes).
    if (RunXecute(Eval(x.Value.get(), tmp).Str()) == Flow::Goto) return Flow::Goto;
  }
  return Flow::Continue;
}

// ---------------------------------------------------------------- FOR

Job::Flow Job::CmdFor(const Command& c, const Line& line, std::size_t index) {
  // ForDepth counts FORs open in this frame while this one runs. CmdQuit reads it, and the
  // destructor lowers it on every way out, exceptions included.
  Frame& f = FFrames.back();
  struct Depth {
    Frame& F;
    explicit Depth(Frame& fr) : F(fr) { ++F.ForDepth; }
    ~Depth() { --F.ForDepth; }
  } depth(f);

  // A block FOR runs its body and goes on after the block; a line FOR runs the rest of its
  // line and ends the line.
  const bool block = c.Id == CmdId::BlockFor;
  const Flow done = block ? Flow::Continue : Flow::NextLine;
  // Runs one turn of the body and reports whether to go on. If not, `out` holds the flow the FOR
  // ends with.
  auto body = [&](Flow& out) -> bool {  // false: leave the FOR with out
    Flow fl = block ? RunBody(c.Clauses[0]) : ExecLine(line, index + 1);
    // NextLine in the body, as from a false IF, ends only this turn.
    if (fl == Flow::Continue || fl == Flow::NextLine || fl == Flow::LoopNext) return true;
    if (fl == Flow::Quit) {
      // A plain QUIT ends just the FOR. QUIT with a value, or a RETURN, goes on out.
      out = FQuitHasValue || FReturning ? Flow::Quit : done;
      return false;
    }
    out = fl;
    return false;
  };

  Flow out = done;
  if (c.Argless) {
    for (;;) {
      // Argumentless FOR runs until the body leaves it. Attention is checked each turn so the loop
      // can be interrupted.
      if (FAttention.load(std::memory_order_relaxed)) CheckAttention();
      if (!body(out)) return out;
    }
  }
  const auto& fa = static_cast<const ForArg&>(*c.Args[0]);
  const auto* local = fa.Var->Kind == ExprKind::Local ? static_cast<const LocalExpr*>(fa.Var.get()) : nullptr;
  bool simple = local && local->Subs.empty();
  int sym = simple ? local->Sym : -1;

  // The variable: simple locals by symbol; anything else resolved once.
  RefScope ref(*this);
  // A subscripted or global loop variable is resolved once, before the first turn, so its
  // subscripts are not evaluated again.
  if (!simple) Resolve(fa.Var.get(), *ref);
  auto assign = [&](const MValue& v) {
    if (simple) {
      LocalVar& var = EnsureVar(sym);
      var.Value = v;
      var.HasValue = true;
    } else {
      RefSet(*ref, v);
    }
  };
  auto current = [&](MValue& out) -> const MValue& {
    if (simple) {
      LocalVar* var = VarOf(sym);
      // The body killed the loop variable, so the next value cannot be computed.
      if (!var || !var->HasValue) throw MError("UNDEFINED", "*" + local->Name);
      return var->Value;
    }
    if (!RefGet(*ref, out)) Undefined(*ref);
    return out;
  };

  for (const ForRange& r : fa.Ranges) {
    MValue st;
    const MValue& startRef = Eval(r.Start.get(), st);
    MValue start = &startRef == &st ? std::move(st) : startRef;
    // A range without an increment gives exactly one turn with that value.
    if (!r.Incr) {
      assign(start);
      if (!body(out)) return out;
      continue;
    }
    // The increment and the limit are evaluated once per range, before the first turn.
    MValue incr = EvalValue(r.Incr.get()).ToNumber();
    std::optional<MValue> limit;
    if (r.Limit) limit = EvalValue(r.Limit.get()).ToNumber();
    MValue value = start.ToNumber();
    // A zero increment counts as upward. With no limit, the range runs until the body leaves.
    bool up = !(incr.IsInt() ? incr.IntValue() < 0 : incr.NumValue().Mantissa < 0);
    auto beyond = [&](const MValue& v) {
      if (!limit) return false;
      int cmp;
      if (v.IsInt() && limit->IsInt()) cmp = v.IntValue() < limit->IntValue() ? -1 : (v.IntValue() > limit->IntValue() ? 1 : 0);
      else cmp = mlib::Compare(v.NumValue(), limit->NumValue());
      // Upward, the range stops once the value is above the limit, downward once it is below: F
      // I=1:2:6 runs 1, 3, 5 and stops at 7.
      return up ? cmp > 0 : cmp < 0;
    };
    bool done = false;
    // Integer fast path: no decimal arithmetic and no allocation per turn.
    if (simple && value.IsInt() && incr.IsInt() && (!limit || limit->IsInt())) {
      std::int64_t v = value.IntValue(), inc = incr.IntValue();
      std::int64_t lim = limit ? limit->IntValue() : 0;
      for (;;) {
        // The limit is tested before each assignment, so a start already past the limit runs no
        // turn.
        if (limit && (up ? v > lim : v < lim)) {
          done = true;
          break;
        }
        LocalVar& var = EnsureVar(sym);
        var.Value.AssignInt(v);
        var.HasValue = true;
        if (!body(out)) return out;
        if (FAttention.load(std::memory_order_relaxed)) CheckAttention();
        // The next value is computed from the variable as the body left it, not from the loop's
        // own copy.
        LocalVar* now = VarOf(sym);
        if (!now || !now->HasValue) throw MError("UNDEFINED", "*" + local->Name);
        // Integer path: values in int64, continuing only while the addition does not overflow.
        if (now->Value.IsInt() && !__builtin_add_overflow(now->Value.IntValue(), inc, &v)) continue;
        // Off the integer path (the body changed the variable, or an overflow): go on in decimals.
        value = MValue::Num(mlib::Add(now->Value.NumValue(), incr.NumValue()));
        break;
      }
    }
    if (done) continue;
    for (;;) {
      if (beyond(value)) break;
      assign(value);
      if (!body(out)) return out;
      if (FAttention.load(std::memory_order_relaxed)) CheckAttention();
      MValue cur;
      const MValue& now = current(cur);
      value = MValue::Num(mlib::Add(now.NumValue(), incr.NumValue()));
    }
  }
  // Every range ran out: block FOR goes on after its block, line FOR ends the line.
  return done;
}

// ---------------------------------------------------------------- WRITE, READ

Job::Flow Job::CmdWrite(const Command& c) {
  // Argumentless WRITE lists the locals, as argumentless ZWRITE does.
  if (c.Argless) return CmdZWrite(c);
  for (const auto& a : c.Args) WriteOne(*a);
  return Flow::Continue;
}


void Job::WriteNewLine() {
  FCurrent->Write(FCurrent->NewLine());
  // FX and FY hold the column and line count. A new line resets the column and adds one line.
  FX = 0;
  ++FY;
}

void Job::WriteFormFeed() {
  FCurrent->Write(FCurrent->FormFeed());
  FX = 0;
  FY = 0;
}

void Job::WriteTab(const Expr* column) {
  const std::int64_t col = EvalInt(column);
  // ?N only moves forward: with FX at 3, ?10 writes 7 spaces, and ?2 writes nothing. The padding
  // is capped at kMaxString.
  if (col > FX) WriteOut(std::string(static_cast<std::size_t>(std::min<std::int64_t>(col - FX, kMaxString)), ' '));
}

// WRITE's and READ's arguments list these four kinds first, in the same order.
static_assert(static_cast<int>(WriteArg::Value) == static_cast<int>(ReadArg::Prompt) &&
              static_cast<int>(WriteArg::NewLine) == static_cast<int>(ReadArg::NewLine) &&
              static_cast<int>(WriteArg::FormFeed) == static_cast<int>(ReadArg::FormFeed) &&
              static_cast<int>(WriteArg::Tab) == static_cast<int>(ReadArg::Tab));

// Handles the argument kinds WRITE and READ share. It returns false for any other kind, which the
// caller then handles.
bool Job::WriteFormat(int kind, const Expr* e) {
  switch (kind) {
    case WriteArg::Value: {
      MValue tmp;
      WriteOut(Eval(e, tmp).Str());
      return true;
    }
    case WriteArg::NewLine:
      WriteNewLine();
      return true;
    case WriteArg::FormFeed:
      WriteFormFeed();
      return true;
    case WriteArg::Tab:
      WriteTab(e);
      return true;
    default:
      return false;
  }
}

void Job::WriteOne(const CmdArg& a) {
  if (a.Indirect) return EachIndirectArg(a, CmdId::Write, [this](const CmdArg& ia) { WriteOne(ia); });
  const auto& w = static_cast<const WriteArg&>(a);
  if (WriteFormat(w.K, w.E.get())) return;
  switch (w.K) {
    case WriteArg::Char: {
      std::int64_t code = EvalInt(w.E.get());
      // *N writes one byte for codes 0 to 255. Any other code writes nothing.
      if (code >= 0 && code <= 255) FCurrent->Write(std::string(1, static_cast<char>(code)));
      return;
    }
    case WriteArg::Control: {
      std::vector<MValue> args;
      for (const auto& e : w.ControlArgs) args.push_back(EvalValue(e.get()));
      // As in the dialect, a device control the device's mnemonic space lacks is a missing
      // label.
      if (!FCurrent->Control(w.ControlName, args)) throw MError("NOLINE", "/" + w.ControlName);
      return;
    }
    default:
      return;
  }
}

Job::Flow Job::CmdRead(const Command& c) {
  for (const auto& a : c.Args) ReadOne(*a);
  return Flow::Continue;
}

// READ argument: prompts and format controls are written. A variable target gets a line, or a
// single character for READ *X.
void Job::ReadOne(const CmdArg& a) {
  if (a.Indirect) return EachIndirectArg(a, CmdId::Read, [this](const CmdArg& ia) { ReadOne(ia); });
  const auto& r = static_cast<const ReadArg&>(a);
  if (WriteFormat(r.K, r.E.get())) return;
  std::optional<double> timeout;
  if (r.Timeout) {
    MValue tmp;
    const MValue& t = Eval(r.Timeout.get(), tmp);
    mlib::MNum n = t.NumValue();
    double secs = static_cast<double>(n.Mantissa);
    for (int e = n.Exponent; e > 0; --e) secs *= 10;
    for (int e = n.Exponent; e < 0; ++e) secs /= 10;
    // A negative timeout becomes 0, one poll.
    timeout = secs < 0 ? 0 : secs;
  }
  std::optional<std::size_t> maxLen;
  if (r.MaxLen) {
    std::int64_t n = EvalInt(r.MaxLen.get());
    // READ X#0 or a negative length is an error. The length is capped at 32767.
    if (n <= 0) throw MError("SYNTAX");
    maxLen = static_cast<std::size_t>(std::min<std::int64_t>(n, 32767));
  }
  RefScope target(*this);
  // The target is resolved before the read, so its subscripts are evaluated before input arrives.
  Resolve(r.E.get(), *target);
  // Pending output, such as a prompt, is flushed before the job waits.
  FCurrent->Flush();
  ReadStatus st;
  MValue result;
  if (r.K == ReadArg::CharVar) {
    int code = -1;
    st = FCurrent->ReadChar(code, timeout, FWaitBreak);
    // READ *X stores the character code, or -1 when no character came.
    if (st == ReadStatus::Ok) result = MValue::Int(code);
    else result = MValue::Int(-1);
  } else {
    std::string line;
    st = FCurrent->ReadLine(line, maxLen, timeout, FWaitBreak, FKey);
    result = MValue(std::move(line));
    FX = 0;
  }
  if (st == ReadStatus::Interrupted) {
    CheckAttention();
    throw MError("INTERRUPT");
  }
  // End of file is an error, except for a timed read on the principal device, which gives $TEST 0.
  if (st == ReadStatus::EndOfFile && (!timeout || FCurrent != FPrincipal)) {
    FZEof = -1;
    throw MError("ENDOFFILE");
  }
  FZEof = 0;
  // Only a timed READ sets $TEST: 1 if input came in time.
  if (timeout) FTest = st == ReadStatus::Ok;
  RefSet(*target, result);
}

void Job::Hang(double seconds) {
  FCurrent->Flush();
  // Zero, negative and NaN durations do not wait, after the output is flushed.
  if (!(seconds > 0)) return;
  if (FAttention.load(std::memory_order_relaxed) & kAttnSteps) {
    // With step accounting on, a HANG is charged as steps instead of slept: 2.5 seconds costs 2501
    // steps.
    ChargeSteps(static_cast<std::int64_t>(std::min(seconds, 1e9) * 1000) + 1);
    return;
  }
  using clock = std::chrono::steady_clock;
  auto end = clock::now() + std::chrono::duration_cast<clock::duration>(
                                std::chrono::duration<double>(std::min(seconds, 1e9)));
  while (clock::now() < end) {
    if (FWaitBreak.load()) CheckAttention();
    // A debugger attached meanwhile may stop the job in the middle of a long HANG.
    else if (FAttention.load(std::memory_order_relaxed) & kAttnDebug) CheckAttention();
    auto left = end - clock::now();
    // Sleeps in slices of at most 50 ms, so a break or a newly attached debugger is noticed while
    // it waits.
    std::this_thread::sleep_for(std::min<clock::duration>(left, std::chrono::milliseconds(50)));
  }
}

// ---------------------------------------------------------------- LOCK, MERGE, JOB, ZWRITE

Job::Flow Job::CmdLock(const Command& c) {
  // Locks are held per job, with the job number as owner.
  auto owner = static_cast<storage::LockTable::Owner>(FNumber);
  if (c.Argless) {
    // Argumentless LOCK releases every lock this job holds.
    FMachine.Locks().ReleaseAll(owner);
    return Flow::Continue;
  }
  for (const auto& a : c.Args) LockOne(*a);
  return Flow::Continue;
}

void Job::LockOne(const CmdArg& a) {
  if (a.Indirect) {
    ForIndirectArgs(a, CmdId::Lock, [&](const CmdArg& ia) { LockOne(ia); });
    return;
  }
  const auto& l = static_cast<const LockArg&>(a);
  // Builds one lock name per reference, then acts on all of them together.
  auto owner = static_cast<storage::LockTable::Owner>(FNumber);
  std::vector<storage::LockName> names;
  for (const auto& e : l.Refs) {
    RefScope r(*this);
    Resolve(e.get(), *r);
    storage::LockName n;
    if (r->K == Ref::Global) {
      // A global's lock carries its namespace. A % global is locked under "%SYS", and a local's
      // lock has no space.
      n.Space = r->Ns->Name();
      if (!r->Name.empty() && r->Name[0] == '%') n.Space = "%SYS";
    }
    // The key encodes the name as its first subscript, followed by the reference's subscripts.
    storage::AppendSubscript(n.Key, r->K == Ref::Global ? r->Name : SymName(r->Sym));
    for (const auto& s : r->Subs) storage::AppendSubscript(n.Key, s);
    names.push_back(std::move(n));
  }
  if (l.Mode == '-') {
    for (const auto& n : names) FMachine.Locks().Release(owner, n);
    return;
  }
  // -1 means no timeout: wait until the locks are granted or the wait is broken.
  std::chrono::milliseconds timeout(-1);
  if (l.Timeout) {
    MValue tmp;
    mlib::MNum n = Eval(l.Timeout.get(), tmp).NumValue();
    double secs = static_cast<double>(n.Mantissa);
    for (int e = n.Exponent; e > 0; --e) secs *= 10;
    for (int e = n.Exponent; e < 0; ++e) secs /= 10;
    if (secs < 0) secs = 0;
    timeout = std::chrono::milliseconds(static_cast<std::int64_t>(std::min(secs, 1e9) * 1000));
  }
  // Mode 0, a LOCK without + or -, first gives up everything held. It then asks for the whole list
  // at once.
  if (l.Mode == 0) FMachine.Locks().ReleaseAll(owner);
  FCurrent->Flush();
  bool ok = FMachine.Locks().Acquire(owner, names, timeout, [this] { return FWaitBreak.load(); });
  if (!ok && FWaitBreak.load()) CheckAttention();
  // A timed LOCK sets $TEST. An untimed one that fails, which only a break can cause, raises
  // INTERRUPT.
  if (l.Timeout) FTest = ok;
  else if (!ok) throw MError("INTERRUPT");
}

Job::Flow Job::CmdMerge(const Command& c) {
  for (const auto& a : c.Args) MergeOne(*a);
  return Flow::Continue;
}

void Job::MergeOne(const CmdArg& a) {
  if (a.Indirect) {
    ForIndirectArgs(a, CmdId::Merge, [&](const CmdArg& ia) { MergeOne(ia); });
    return;
  }
  const auto& m = static_cast<const MergeArg&>(a);
  RefScope src(*this);
  // The source is resolved once. Each target is resolved and merged in turn, so a later target can
  // see an earlier merge.
  Resolve(m.Source.get(), *src);
  for (const auto& t : m.Targets) {
    RefScope dst(*this);
    Resolve(t.get(), *dst);
    RefMerge(*dst, *src);
  }
}

Job::Flow Job::CmdJob(const Command& c) {
  for (const auto& a : c.Args) {
    // JOB arguments may not be indirect.
    if (a->Indirect) throw MError("SYNTAX");
    const auto& j = static_cast<const JobArg&>(*a);
    JobRequest req;
    req.Namespace = FNsName;
    if (j.Ref.Env) {
      MValue tmp;
      req.Namespace = UpperCase(Eval(j.Ref.Env.get(), tmp).Str());
    }
    if (j.Ref.LabelInd) req.Label = EvalValue(j.Ref.LabelInd.get()).Str();
    else req.Label = j.Ref.Label;
    if (j.Ref.HasRoutine) {
      req.Routine = j.Ref.RoutineInd ? EvalValue(j.Ref.RoutineInd.get()).Str() : j.Ref.Routine;
    } else {
      // Without a routine name, the nearest frame running a named routine supplies it. A ZLOADed
      // routine is not looked at here.
      for (auto it = FFrames.rbegin(); it != FFrames.rend(); ++it)
        if (it->Rou && !it->Rou->Name().empty()) {
          req.Routine = it->Rou->Name();
          break;
        }
      if (req.Routine.empty()) throw MError("NOLINE");
    }
    for (const auto& arg : j.Args) {
      // A new job cannot share the caller's variables, so .name arguments are refused. Omitted
      // ones become empty values.
      if (arg.K == ActualArg::ByRef) throw MError("PARAMETER");
      req.Args.push_back(arg.K == ActualArg::Missing ? MValue() : EvalValue(arg.Val.get()));
    }
    for (const auto& p : j.Params) req.Params.push_back(p ? EvalValue(p.get()) : MValue());
    if (j.Timeout) {
      mlib::MNum n = EvalValue(j.Timeout.get()).NumValue();
      double secs = static_cast<double>(n.Mantissa);
      for (int e = n.Exponent; e > 0; --e) secs *= 10;
      for (int e = n.Exponent; e < 0; ++e) secs /= 10;
      req.Timeout = secs;
    }
    auto starter = FMachine.GetJobStarter();
    // If the machine cannot start jobs, a timed JOB sets $TEST to 0 and an untimed one fails.
    if (!starter) {
      if (j.Timeout) {
        FTest = false;
        continue;
      }
      throw MError("FUNCTION", "JOB");
    }
    try {
      // The starter's result is kept in FZChild. With a timeout, $TEST reports success, and a
      // failure becomes $TEST 0 instead of an error.
      FZChild = starter(*this, req);
      if (j.Timeout) FTest = true;
    } catch (const MError&) {
      if (!j.Timeout) throw;
      FTest = false;
    }
  }
  return Flow::Continue;
}

// Reads routine lines from the current device until a line is empty, the read fails, or input
// ends. It parses them as a routine with an empty name.
std::shared_ptr<const Routine> Job::LoadFromDevice() {
  std::vector<std::string> lines;
  std::string terminator;
  for (;;) {
    std::string line;
    // Timeout 0 takes only the lines already waiting, so the load does not block for more.
    ReadStatus st = FCurrent->ReadLine(line, std::nullopt, 0.0, FWaitBreak, terminator);
    if (st == ReadStatus::Interrupted) {
      CheckAttention();
      throw MError("INTERRUPT");
    }
    if (st != ReadStatus::Ok || line.empty()) break;
    lines.push_back(std::move(line));
  }
  FX = 0;
  return Routine::Parse(std::string(), lines, FMachine.Syms());
}

Job::Flow Job::CmdZLoad(const Command& c) {
  std::shared_ptr<const Routine> rou;
  if (c.Argless) {
    rou = LoadFromDevice();
  } else {
    const auto& a = *c.Args[0];
    if (a.Indirect) throw MError("SYNTAX");
    const auto& g = static_cast<const GenericArg&>(a);
    if (!g.Value) throw MError("SYNTAX");
    // The argument names the routine: ZL ROU, or ZL @X with the name in X.
    std::string name;
    // ZL ROU takes ROU as a literal name. ZL @X takes the name from X's value. Any other
    // expression gives the name as its value.
    if (g.Value->Kind == ExprKind::Local && static_cast<const LocalExpr*>(g.Value.get())->Subs.empty())
      name = static_cast<const LocalExpr*>(g.Value.get())->Name;
    else if (g.Value->Kind == ExprKind::Indirect)
      name = EvalValue(static_cast<const IndirectExpr*>(g.Value.get())->Target.get()).Str();
    else
      name = EvalValue(g.Value.get()).Str();
    rou = FindRoutine(FNsName, name);
    if (!rou) throw MError("NOROUTINE", "*" + name);
  }
  // The frame that ran ZLOAD sees the routine (an XECUTE of "ZL X F I=1:1 ..." reads it
  // with $TEXT(+I)); in direct mode it stays for the session's next lines too.
  Frame& f = FFrames.back();
  // Only the frame that ran ZLOAD holds the routine. It is dropped when that frame is popped.
  f.Loaded = rou;
  bool direct = true;
  // Direct mode here means that no frame runs a named routine.
  for (const auto& fr : FFrames)
    if (fr.Rou && !fr.Rou->Name().empty()) direct = false;
  if (direct) FDirectLoaded = rou;
  return Flow::Continue;
}

Job::Flow Job::CmdZSave(const Command& c) {
  // ZSAVE NAME: the routine ZLOAD loaded (from a routine or from the current device) is
  // stored under that name.
  std::shared_ptr<const Routine> rou;
  // The nearest frame with a ZLOADed routine supplies it, and failing that the direct-mode one.
  for (auto it = FFrames.rbegin(); it != FFrames.rend() && !rou; ++it) rou = it->Loaded;
  if (!rou) rou = FDirectLoaded;
  if (!rou) throw MError("COMMAND", "ZSAVE without a loaded routine");
  // The default name is the loaded routine's own. A routine read from a device has an empty name,
  // so it needs an argument.
  std::string name = rou->Name();
  if (!c.Argless) {
    const auto& a = *c.Args[0];
    if (a.Indirect) throw MError("SYNTAX");
    const auto& g = static_cast<const GenericArg&>(a);
    if (g.Value->Kind == ExprKind::Local && static_cast<const LocalExpr*>(g.Value.get())->Subs.empty())
      name = static_cast<const LocalExpr*>(g.Value.get())->Name;
    else if (g.Value->Kind == ExprKind::Indirect)
      name = EvalValue(static_cast<const IndirectExpr*>(g.Value.get())->Target.get()).Str();
    else
      name = EvalValue(g.Value.get()).Str();
  }
  // The name must start with a name-start character, and every other character must be a name
  // character.
  if (name.empty() || !(IsNameStart(name[0])) ||
      !std::all_of(name.begin() + 1, name.end(), [](char ch) { return IsNameChar(ch); }))
    throw MError("NOROUTINE", "*" + name);
  std::vector<std::string> lines;
  // The source lines are stored as they are, including any that did not parse.
  for (const auto& l : rou->Lines()) lines.push_back(l.Text);
  storage::Namespace* space = FMachine.Db().GetNamespace(RoutineCache::HomeNamespace(FNsName, name));
  if (!space) throw MError("NAMESPACE");
  RoutineCache::WriteLines(*space, "ROUTINE", name, lines);
  return Flow::Continue;
}

Job::Flow Job::CmdZWrite(const Command& c) {
  auto emit = [this](const std::string& line) {
    WriteOut(line);
    WriteNewLine();
  };
  if (c.Argless) {
    // Argumentless: every local node with a value, as ref=value.
    VisitLocals([&](const std::string& ref, const MValue& v) { emit(ref + "=" + mlib::ZWriteValue(v.Str())); });
    return Flow::Continue;
  }
  for (const auto& a : c.Args) {
    if (a->Indirect) throw MError("SYNTAX");
    const auto& g = static_cast<const GenericArg&>(*a);
    RefScope r(*this);
    Resolve(g.Value.get(), *r);
    if (r->K == Ref::Local) {
      LocalVar* var = VarOf(r->Sym);
      if (!var) continue;
      // The subscripts are encoded to find the node. The walk then lists that node and its
      // descendants under the given subscripts.
      EncodeKeys(*r, FKeyScratch);
      LocalNode* node = locals::Find(*var, FKeyScratch);
      if (!node) continue;
      std::vector<std::string> subs = r->Subs;
      locals::Visit(*node, SymName(r->Sym), subs,
                    [&](const std::string& ref, const MValue& v) { emit(ref + "=" + mlib::ZWriteValue(v.Str())); });
      continue;
    }
    if (r->K != Ref::Global) throw MError("SYNTAX");
    std::string name = "^" + r->Name;
    int d = r->Ns->Data(r->Name, r->Subs);
    // An odd $DATA (1 or 11) means that the node itself has a value.
    if (d % 2 == 1) {
      auto v = r->Ns->Get(r->Name, r->Subs);
      emit(mlib::FormatReference(name, r->Subs) + "=" + mlib::ZWriteValue(v.value_or("")));
    }
    std::vector<std::string> cur = r->Subs, next;
    std::size_t depth = r->Subs.size();
    // Walks forward in collation order. It stops at the first node that is not a descendant: from
    // ^X(1), it lists ^X(1,2) and stops at ^X(2).
    while (r->Ns->Query(r->Name, cur, 1, next)) {
      if (next.size() <= depth || !std::equal(r->Subs.begin(), r->Subs.end(), next.begin())) break;
      auto v = r->Ns->Get(r->Name, next);
      emit(mlib::FormatReference(name, next) + "=" + mlib::ZWriteValue(v.value_or("")));
      cur = next;
    }
  }
  return Flow::Continue;
}

}  // namespace zelvar::engine
