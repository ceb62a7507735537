/*
 * Runs M work for one job. Each public entry point (Execute, Evaluate, SetReference,
 * KillReference, Run) parses its text and hands a body to Protect. Protect fixes a native stack
 * floor, runs the body and turns every exception it catches into a RunResult after popping the
 * frames the body pushed. Other threads steer a running job only through the atomic attention bits
 * and the wait-break flag, which CheckAttention reads. NEW saves variable pointers and other state
 * on FNewStack; each frame records the stack height at its push, and PopFrame unwinds back to it.
 * Objects live in a per-job map keyed by the number before the '@' of their oref text.
 */
#include "engine/Job.h"

#include <pthread.h>

#include <algorithm>
#include <cctype>
#include <new>

#include "engine/JobInternal.h"
#include "engine/Machine.h"
#include "engine/Parser.h"
#include "engine/Symbols.h"
#include "engine/mlib/MFunctions.h"
#include "storage/KeyCodec.h"
#include "storage/Database.h"
#include "storage/LockTable.h"

namespace zelvar::engine {

// Byte-by-byte ASCII upper-casing, so "user" becomes "USER"; the cast to unsigned char keeps
// toupper defined for bytes above 127.
std::string UpperCase(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return r;
}

// Borrows the pooled Ref at the current depth, growing the pool only when every pooled Ref is in
// use, and clears the fields a resolution fills so nothing carries over from its last user. The
// destructor only decrements the depth, so scopes must end in reverse order of creation.
RefScope::RefScope(Job& job) : FJob(job) {
  if (job.FRefDepth == job.FRefPool.size()) job.FRefPool.push_back(std::make_unique<Job::Ref>());
  FRef = job.FRefPool[job.FRefDepth++].get();
  FRef->Subs.clear();
  FRef->Env.clear();
  FRef->Ns = nullptr;
  FRef->Sym = -1;
}

RefScope::~RefScope() { --FJob.FRefDepth; }

// The namespace is checked before the base frame is pushed and before registration, so an unknown
// namespace throws from the constructor and the machine never registers the job.
Job::Job(Machine& machine, Device& principal, std::string nameSpace)
    : FMachine(machine), FNumber(machine.NewJobNumber()), FPrincipal(&principal), FCurrent(&principal) {
  SwitchNamespace(nameSpace);
  FPublicDevice = principal.Name();
  Frame base;
  base.K = Frame::Direct;
  FFrames.push_back(std::move(base));
  FMachine.RegisterJob(FNumber, this);
}

Job::~Job() {
  // Locks are released under the job number as owner before the job leaves the machine's registry.
  FMachine.Locks().ReleaseAll(static_cast<storage::LockTable::Owner>(FNumber));
  FMachine.UnregisterJob(FNumber);
  // Variables may hold each other's references only through VarPtr; clearing the stacks in
  // order keeps destruction shallow.
  FNewStack.clear();
  FVars.clear();
}

void Job::SwitchNamespace(std::string_view name) {
  // Upper-casing before the lookup makes "user" and "USER" the same namespace; the fields change
  // only after the check, so a failed switch leaves the job where it was.
  std::string ns = UpperCase(name);
  storage::Namespace* space = FMachine.Db().GetNamespace(ns);
  if (!space) throw MError("NAMESPACE", ns);
  FNsName = ns;
  FNs = space;
  // The public copy is written under the mutex because PublicNamespace may read it from another
  // thread.
  std::lock_guard l(FPublicMutex);
  FPublicNs = ns;
}

std::string Job::PublicNamespace() const {
  std::lock_guard l(FPublicMutex);
  return FPublicNs;
}

std::string Job::PublicDevice() const {
  std::lock_guard l(FPublicMutex);
  return FPublicDevice;
}

void Job::SetPrincipal(Device& device) {
  // The current device follows the principal only when the two were the same; a job that has USEd
  // another device keeps it.
  if (FCurrent == FPrincipal) FCurrent = &device;
  FPrincipal = &device;
  std::lock_guard l(FPublicMutex);
  FPublicDevice = device.Name();
}

void Job::WriteOut(std::string_view bytes) {
  FCurrent->Write(bytes);
  // $X/$Y tracking: CR resets X, LF advances Y without touching X, FF resets both, BS moves X back
  // but not below 0, and any other byte counts one column. Writing "ab\r\n" from X=0 leaves X at 0
  // and Y one higher; a tab counts as one column.
  for (char c : bytes) {
    switch (c) {
      case '\r': FX = 0; break;
      case '\n': ++FY; break;
      case '\f': FX = 0; FY = 0; break;
      case '\b': if (FX > 0) --FX; break;
      default: ++FX; break;
    }
  }
}

// ---------------------------------------------------------------- control

void Job::Interrupt() {
  // Only bits are set here; the job acts on them at its next CheckAttention, while FWaitBreak ends
  // a wait it is in.
  FAttention.fetch_or(kAttnInterrupt);
  FWaitBreak.store(true);
}

void Job::Terminate() {
  FAttention.fetch_or(kAttnTerminate);
  FWaitBreak.store(true);
}

void Job::SetStepLimit(std::int64_t steps) {
  FStepsLeft = steps;
  // The steps bit is set only for a positive budget, so 0 or a negative value turns counting off.
  if (steps > 0) FAttention.fetch_or(kAttnSteps);
  else FAttention.fetch_and(~static_cast<std::uint32_t>(kAttnSteps));
}

void Job::ChargeSteps(std::int64_t steps) {
  // A charge above what remains empties the budget and throws. With 3 left, charging 5 leaves 0
  // and throws; since kAttnSteps stays set, every later ChargeSteps(1) finds 0 < 1 and throws
  // again.
  if (FStepsLeft < steps) {
    FStepsLeft = 0;
    throw StepLimitSignal{};
  }
  FStepsLeft -= steps;
}

void Job::SetDebugHook(DebugHook hook) {
  FDebugHook = std::move(hook);
  if (FDebugHook) FAttention.fetch_or(kAttnDebug);
  else FAttention.fetch_and(~static_cast<std::uint32_t>(kAttnDebug));
}

void Job::SetDebugAttention(bool on) {
  if (on) FAttention.fetch_or(kAttnDebug);
  else FAttention.fetch_and(~static_cast<std::uint32_t>(kAttnDebug));
}

void Job::CheckAttention() {
  // The order of the tests is the order of precedence: termination, then one step charged, then an
  // interrupt (its bit and the wait flag cleared so it is raised once), and only then the debug
  // hook.
  std::uint32_t a = FAttention.load(std::memory_order_relaxed);
  if (a & kAttnTerminate) throw HaltSignal{};
  if (a & kAttnSteps) ChargeSteps(1);
  if (a & kAttnInterrupt) {
    FAttention.fetch_and(~static_cast<std::uint32_t>(kAttnInterrupt));
    FWaitBreak.store(false);
    throw MError("INTERRUPT");
  }
  // FInDebugHook stops the hook from being re-entered when code it runs reaches CheckAttention;
  // the catch resets it however the hook ends.
  if ((a & kAttnDebug) && FDebugHook && !FInDebugHook) {
    const Frame& f = FFrames.back();
    // Direct-mode code runs in a routine without a name, which is reported as a null routine.
    ExecPoint p{f.Rou && !f.Rou->Name().empty() ? f.Rou.get() : nullptr, f.Line, f.Cmd, StackLevel()};
    FInDebugHook = true;
    try {
      FDebugHook(*this, p);
    } catch (...) {
      FInDebugHook = false;
      throw;
    }
    FInDebugHook = false;
    // Ended or interrupted while it stood in the hook (a debugger's reset, a server stop):
    // that takes effect before the command runs.
    if (FAttention.load(std::memory_order_relaxed) & (kAttnTerminate | kAttnInterrupt)) CheckAttention();
  }
}

// ---------------------------------------------------------------- entry points

RunResult Job::Protect(const std::function<void()>& body) {
  // frames is the depth on entry: unwind pops back to it whatever the body pushed.
  RunResult result;
  std::size_t frames = FFrames.size();
  // Recursion may use the native stack down to this address; a margin stays for the
  // unwinding and for error handling itself.
  const char* savedFloor = FStackFloor;
  if (!FStackFloor) {
    // The stack's bounds cost a system call (and on a main thread a read of /proc), so each
    // thread looks them up once; a server session calls in here once per request.
    thread_local const char* stackLow = nullptr;
    thread_local bool stackKnown = false;
    if (!stackKnown) {
      pthread_attr_t attr;
      void* addr = nullptr;
      std::size_t size = 0;
      if (pthread_getattr_np(pthread_self(), &attr) == 0) {
        pthread_attr_getstack(&attr, &addr, &size);
        pthread_attr_destroy(&attr);
      }
      // A size of 0 means the query failed, leaving no known low bound.
      stackLow = size == 0 ? nullptr : static_cast<const char*>(addr);
      stackKnown = true;
    }
    char here;
    const char* low = stackLow;
    // Without a low bound, or with one above this frame, a stack of 1 MiB below here is assumed.
    if (!low || low > &here) low = &here - (1 << 20);
    std::size_t margin = 256 * 1024;
    // The floor sits 256 KiB above the low end; when that would lie above here, it goes 64 KiB
    // below here instead. With low = here - 1 MiB, the floor is here - 768 KiB.
    FStackFloor = low + margin < &here ? low + margin : &here - 64 * 1024;
  }
  auto unwind = [&] {
    while (FFrames.size() > frames) PopFrame();
  };
  try {
    body();
  } catch (const MError& e) {
    // An error already recorded at the place it arose is not recorded again; the flag is cleared
    // for the next error.
    if (!FErrorRecorded) RecordError(e);
    FErrorRecorded = false;
    unwind();
    result.Ok = false;
    result.Error = FZError;
    result.ErrorCode = e.Code;
  } catch (const HaltSignal&) {
    // HALT ends as Halted, not as an error; clearing the terminate bit and the wait flag lets the
    // job run later work.
    unwind();
    result.Halted = true;
    FAttention.fetch_and(~static_cast<std::uint32_t>(kAttnTerminate));
    FWaitBreak.store(false);
  } catch (const StepLimitSignal&) {
    // The step limit is recorded here rather than raised as MError, so no $ZTRAP or $ETRAP handler
    // sees it.
    MError e("STEPLIMIT");
    RecordError(e);
    FErrorRecorded = false;
    unwind();
    result.Ok = false;
    result.Error = FZError;
    result.ErrorCode = e.Code;
  } catch (const std::bad_alloc&) {
    unwind();
    MError e("STORE");
    RecordError(e);
    FErrorRecorded = false;
    result.Ok = false;
    result.Error = FZError;
    result.ErrorCode = e.Code;
  } catch (const std::exception& ex) {
    // A fault below M (a store or a built-in that threw something else) still ends as an M
    // error of this job, never as an exception in the server's thread.
    unwind();
    MError e("INTERNAL ERROR", ex.what());
    RecordError(e);
    FErrorRecorded = false;
    result.Ok = false;
    result.Error = FZError;
    result.ErrorCode = e.Code;
  }
  FStackFloor = savedFloor;
  return result;
}

RunResult Job::Execute(std::string_view commandLine) {
  return Protect([&] {
    // The line is compiled as an 'x' fragment; a parse failure gives SYNTAX before any frame state
    // changes.
    std::shared_ptr<Fragment> frag = Fragmentize('x', std::string(commandLine));
    if (!frag->Ok) throw MError("SYNTAX");
    // A RETURN flag left from an earlier run is cleared so it does not carry into this line.
    FReturning = false;
    Frame& base = FFrames.back();
    // The direct-mode frame runs the line; a GOTO from it may take it into a routine.
    auto savedRou = base.Rou;
    int savedLine = base.Line;
    base.Rou = frag->Code;
    base.Line = 0;
    base.Level = 0;
    // The guard puts back the base frame's routine and line even when an error leaves the lambda,
    // so the next Execute starts from the same base.
    struct Restore {
      Frame& F;
      std::shared_ptr<const Routine> Rou;
      int Line;
      ~Restore() {
        F.Rou = Rou;
        F.Line = Line;
      }
    } restore{base, savedRou, savedLine};
    // An error trapped at the base frame resumes RunFrame there, a trap that quits ends the line,
    // and an untrapped one goes on to Protect.
    for (;;) {
      try {
        RunFrame(base);
        break;
      } catch (const MError& e) {
        Flow flow;
        if (!TrapAt(base, e, flow)) throw;
        if (flow == Flow::Quit) break;
      }
    }
  });
}

RunResult Job::Evaluate(std::string_view expression) {
  // On an error the value stays empty and the RunResult carries the error.
  std::string value;
  RunResult r = Protect([&] {
    std::shared_ptr<Fragment> frag = Fragmentize('e', std::string(expression));
    if (!frag->Ok) throw MError("SYNTAX");
    MValue tmp;
    value = Eval(frag->Expression.get(), tmp).Str();
  });
  r.Value = std::move(value);
  return r;
}

RunResult Job::EvaluateInside(std::string_view expression) {
  // Snapshot of everything an evaluation could change, down to $X/$Y, so output or errors inside
  // it leave the stopped job as it was.
  std::string ecode = FECode, zerror = FZError;
  auto errorStack = FErrorStack;
  bool test = FTest, lastValid = FLastRefValid, recorded = FErrorRecorded;
  Ref lastRef = FLastRef;
  MValue quitValue = FQuitValue;
  bool quitHas = FQuitHasValue;
  std::int64_t x = FX, y = FY;
  bool inHook = FInDebugHook;
  // FErrorRecorded is cleared so an error inside the evaluation is recorded afresh rather than
  // skipped as already recorded.
  FInDebugHook = true;  // no stops inside the evaluation
  FErrorRecorded = false;
  RunResult r = Evaluate(expression);
  FInDebugHook = inHook;
  FECode = std::move(ecode);
  FZError = std::move(zerror);
  FErrorStack = std::move(errorStack);
  FTest = test;
  FLastRefValid = lastValid;
  FLastRef = std::move(lastRef);
  FQuitValue = std::move(quitValue);
  FQuitHasValue = quitHas;
  FErrorRecorded = recorded;
  FX = x;
  FY = y;
  return r;
}

RunResult Job::SetReference(std::string_view reference, std::string_view value) {
  return Protect([&] {
    std::shared_ptr<Fragment> frag = Fragmentize('r', std::string(reference));
    if (!frag->Ok) throw MError("SYNTAX");
    RefScope r(*this);
    Resolve(frag->Expression.get(), *r);
    RefSet(*r, MValue(value));
  });
}

RunResult Job::KillReference(std::string_view reference) {
  return Protect([&] {
    std::shared_ptr<Fragment> frag = Fragmentize('r', std::string(reference));
    if (!frag->Ok) throw MError("SYNTAX");
    RefScope r(*this);
    Resolve(frag->Expression.get(), *r);
    RefKill(*r, false);
  });
}

RunResult Job::Run(std::string_view entryRef, const std::vector<MValue>& args) {
  return Protect([&] {
    Parser parser(FMachine.Syms());
    EntryRef ref;
    ParseError err;
    if (!parser.ParseEntryRef(entryRef, ref, err)) throw MError("SYNTAX");
    Target t = ResolveEntry(ref, false);
    std::vector<CallArg> call;
    // hasArgs is true only when arguments were given, so Run with none calls the entry without an
    // argument list.
    for (const MValue& v : args) call.push_back(CallArg{v, true, {}});
    Call(t, call, !args.empty(), false, nullptr);
  });
}

// ---------------------------------------------------------------- locals

std::optional<std::string> Job::GetLocal(std::string_view name) {
  // Names are cut to 31 characters, so two names sharing their first 31 reach the same variable.
  // Get and Kill use Find and add no symbol for an unknown name; Set interns it.
  int sym = FMachine.Syms().Find(name.substr(0, 31));
  if (sym < 0) return std::nullopt;
  LocalVar* v = VarOf(sym);
  if (!v || !v->HasValue) return std::nullopt;
  return v->Value.Str();
}

void Job::SetLocal(std::string_view name, std::string_view value) {
  LocalVar& v = EnsureVar(FMachine.Syms().Intern(name.substr(0, 31)));
  v.Value.Assign(value);
  v.HasValue = true;
}

void Job::KillLocal(std::string_view name) {
  int sym = FMachine.Syms().Find(name.substr(0, 31));
  if (sym < 0) return;
  if (LocalVar* v = VarOf(sym)) v->Clear();
}

// Names are collected and sorted by bytes because FVars is indexed by symbol number, not by name;
// empty variables are skipped.
void Job::VisitLocals(const std::function<void(const std::string& ref, const MValue& value)>& visit) {
  std::vector<std::pair<std::string, LocalVar*>> vars;
  for (int sym = 0; sym < static_cast<int>(FVars.size()); ++sym)
    if (FVars[sym] && !FVars[sym]->Empty()) vars.emplace_back(SymName(sym), FVars[sym].get());
  std::sort(vars.begin(), vars.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (auto& [name, var] : vars) {
    std::vector<std::string> subs;
    locals::Visit(*var, name, subs, visit);
  }
}

LocalVar& Job::MakeVar(int sym) {
  // Grows FVars to cover sym and creates the variable on first use.
  if (sym >= static_cast<int>(FVars.size())) FVars.resize(sym + 1);
  if (!FVars[sym]) FVars[sym] = VarPtr::Make();
  return *FVars[sym];
}

std::string Job::SymName(int sym) const { return FMachine.Syms().Name(sym); }

// The current pointer, possibly null, is saved on the NEW stack and an empty VarPtr takes its
// place; EnsureVar creates the variable when it is next used.
void Job::NewVar(int sym) {
  if (sym >= static_cast<int>(FVars.size())) FVars.resize(sym + 1);
  NewEntry e;
  e.K = NewEntry::Var;
  e.Sym = sym;
  e.Saved = std::move(FVars[sym]);
  FNewStack.push_back(std::move(e));
  FVars[sym] = VarPtr();
}

void Job::NewExclusive(const std::vector<int>& keep) {
  // Every variable but the kept ones is hidden; names first seen later are killed when
  // the level ends (the marker remembers how many symbols existed).
  NewEntry marker;
  // The marker is pushed before the saved variables, so unwinding restores them first and then
  // clears every symbol numbered from the marker's count up. With 10 symbols at the NEW, a
  // variable with symbol 12 made later is dropped when the level ends.
  marker.K = NewEntry::Exclusive;
  marker.Int = static_cast<std::int64_t>(FVars.size());
  FNewStack.push_back(std::move(marker));
  for (int sym = 0; sym < static_cast<int>(FVars.size()); ++sym) {
    if (!FVars[sym]) continue;
    if (std::find(keep.begin(), keep.end(), sym) != keep.end()) continue;
    NewEntry e;
    e.K = NewEntry::Var;
    e.Sym = sym;
    e.Saved = std::move(FVars[sym]);
    FNewStack.push_back(std::move(e));
  }
}

void Job::UnwindNew(std::size_t mark) {
  // Entries come off in reverse order of push, so a variable NEWed twice gets its oldest value
  // back last.
  while (FNewStack.size() > mark) {
    NewEntry e = std::move(FNewStack.back());
    FNewStack.pop_back();
    switch (e.K) {
      case NewEntry::Var:
        if (e.Sym >= static_cast<int>(FVars.size())) FVars.resize(e.Sym + 1);
        FVars[e.Sym] = std::move(e.Saved);
        break;
      case NewEntry::Exclusive:
        for (std::size_t sym = static_cast<std::size_t>(e.Int); sym < FVars.size(); ++sym) FVars[sym] = VarPtr();
        break;
      case NewEntry::ETrap:
        FETrap = std::move(e.Text);
        break;
      case NewEntry::EStack:
        FEStackBase = e.Int;
        break;
      case NewEntry::ZTrap:
        break;
      case NewEntry::Test:
        FTest = e.Int != 0;
        break;
      case NewEntry::Nspace:
        try {
          SwitchNamespace(e.Text);
        } catch (const MError&) {
        }
        break;
    }
  }
}

void Job::KillAllLocals(const std::vector<int>* keep) {
  // Values are cleared in place instead of replacing pointers, so the variables saved by NEW stay
  // untouched.
  for (int sym = 0; sym < static_cast<int>(FVars.size()); ++sym) {
    if (!FVars[sym]) continue;
    if (keep && std::find(keep->begin(), keep->end(), sym) != keep->end()) continue;
    FVars[sym]->Clear();
  }
}

// ---------------------------------------------------------------- frames

Job::Frame& Job::PushFrame(Frame::Kind kind) {
  // Two limits give FRAMESTACK: the frame count and the native stack floor set by Protect.
  if (static_cast<int>(FFrames.size()) >= FFrameLimit) throw MError("FRAMESTACK");
  CheckStack();
  Frame& f = FFrames.emplace_back();
  f.K = kind;
  // NewMark lets PopFrame undo exactly the NEWs made while this frame ran.
  f.NewMark = FNewStack.size();
  return f;
}

void Job::CheckStack() {
  char probe;
  if (FStackFloor && &probe < FStackFloor) throw MError("FRAMESTACK");
}

void Job::PopFrame() {
  Frame& f = FFrames.back();
  // Leaving any frame but a dot block ends a RETURN in flight; $TEST is restored only for frames
  // that set RestoreTest.
  if (f.K != Frame::DotBlock) FReturning = false;
  UnwindNew(f.NewMark);
  if (f.RestoreTest) FTest = f.SavedTest;
  FFrames.pop_back();
}

ExecPoint Job::FrameAt(int level) const {
  ExecPoint p;
  // A level out of range yields the default point: null routine, level 0.
  if (level < 0 || level >= static_cast<int>(FFrames.size())) return p;
  const Frame& f = FFrames[level];
  p.Rou = f.Rou && !f.Rou->Name().empty() ? f.Rou.get() : nullptr;
  p.Line = f.Line;
  p.Cmd = f.Cmd;
  p.Level = level;
  return p;
}

std::string Job::FramePlace(int level) const {
  if (level < 0 || level >= static_cast<int>(FFrames.size())) return {};
  const Frame& f = FFrames[level];
  // "@" stands for direct-mode code in an unnamed routine; a level out of range gives the empty
  // string.
  if (!f.Rou || f.Rou->Name().empty()) return "@";
  return f.Rou->PlaceOf(f.Line);
}

std::string Job::FrameCode(int level) const {
  if (level < 0 || level >= static_cast<int>(FFrames.size())) return {};
  const Frame& f = FFrames[level];
  if (!f.Rou || f.Line < 0 || f.Line >= static_cast<int>(f.Rou->LineCount())) return {};
  return f.Rou->Lines()[f.Line].Text;
}

// ---------------------------------------------------------------- objects

MValue Job::NewObject(std::shared_ptr<MObject> obj) {
  // At most 100000 live objects, beyond which STORE is raised. Ids only grow and are not reused;
  // the first object of class Foo reads "1@Foo".
  if (FObjects.size() >= 100000) throw MError("STORE");
  std::int64_t id = FNextOref++;
  std::string cls = obj->ClassName();
  FObjects[id] = std::move(obj);
  MValue v(std::to_string(id) + "@" + cls);
  v.MarkOref();
  return v;
}

std::shared_ptr<MObject> Job::ObjectOf(const MValue& oref) {
  // A value not marked as an oref, text without '@', digits that are not a canonic integer, or an
  // id already closed all give INVALID OREF.
  if (!oref.IsOref()) throw MError("INVALID OREF");
  std::int64_t id = 0;
  const std::string& s = oref.Str();
  std::size_t at = s.find('@');
  if (at == std::string::npos || !ParseCanonicInt(std::string_view(s).substr(0, at), id)) throw MError("INVALID OREF");
  auto it = FObjects.find(id);
  if (it == FObjects.end()) throw MError("INVALID OREF");
  return it->second;
}

void Job::CloseObject(const MValue& oref) {
  // Values that are not orefs and ids not in the map are ignored; erasing drops only the job's
  // hold on the object.
  if (!oref.IsOref()) return;
  const std::string& s = oref.Str();
  std::size_t at = s.find('@');
  std::int64_t id;
  if (at != std::string::npos && ParseCanonicInt(std::string_view(s).substr(0, at), id)) FObjects.erase(id);
}

}  // namespace zelvar::engine
