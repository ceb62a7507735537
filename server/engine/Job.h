#pragma once
// One M process: its locals and NEW stack, its frames, $JOB, principal device, current
// namespace, $TEST, naked indicator and error state. A job runs on one thread at a time;
// many jobs of a Machine run at once in separate threads and share nothing else mutable.
//
// M errors unwind as MError exceptions to the frame that traps them ($ZTRAP, $ETRAP) or to
// the entry point (Execute, Evaluate, Run), which returns them as data. M recursion is
// bounded by a frame limit and by the native stack left, so runaway recursion gives
// <FRAMESTACK> instead of a crash.
#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "server/engine/Ast.h"
#include "server/engine/Device.h"
#include "server/engine/Locals.h"
#include "server/engine/MObject.h"
#include "server/engine/MValue.h"
#include "server/engine/Routine.h"

namespace zelvar::storage {
class Namespace;
}

namespace zelvar::engine {

class Machine;

// Where a job is, for the debugger hook and $STACK.
struct ExecPoint {
  const Routine* Rou = nullptr;  // null in direct mode
  int Line = 0;                  // 0-based line index
  int Cmd = 0;                   // 0-based command index within the line
  int Level = 0;                 // $STACK
};

// The outcome of an entry point.
struct RunResult {
  bool Ok = true;          // no untrapped error
  bool Halted = false;     // HALT was executed: the job should end
  std::string Error;       // $ZERROR of the untrapped error: <UNDEFINED>label+1^ROU *x
  std::string ErrorCode;   // its bare code: UNDEFINED
  std::string Value;       // Evaluate: the value
};

class Job {
 public:
  Job(Machine& machine, Device& principal, std::string nameSpace = "USER");
  ~Job();
  Job(const Job&) = delete;
  Job& operator=(const Job&) = delete;

  // ---- entry points (the protocol's "x", "r", "w", "k"; the zelvar program) ----
  RunResult Execute(std::string_view commandLine);
  RunResult Evaluate(std::string_view expression);
  // SET of a reference given as text (its subscripts are evaluated) to a value.
  RunResult SetReference(std::string_view reference, std::string_view value);
  RunResult KillReference(std::string_view reference);
  // DO of an entry reference label+offset^routine with argument values (JOB children).
  RunResult Run(std::string_view entryRef, const std::vector<MValue>& args = {});
  // Evaluates an expression inside a job that is stopped in the debugger hook, leaving the
  // job's own state ($ECODE, $ZERROR, $TEST, the naked indicator) as it was.
  RunResult EvaluateInside(std::string_view expression);

  // ---- state the server reads and sets ----
  Machine& GetMachine() { return FMachine; }
  std::int64_t Number() const { return FNumber; }
  const std::string& NamespaceName() const { return FNsName; }
  // Raises <NAMESPACE> for an unknown one.
  void SwitchNamespace(std::string_view name);
  storage::Namespace& Space() { return *FNs; }
  Device& Principal() { return *FPrincipal; }
  std::int64_t DollarX() const { return FX; }
  void SetPrincipal(Device& device);
  void SetParent(std::int64_t parent) { FZParent = parent; }
  void SetUserName(std::string name) { FUserName = std::move(name); }
  const std::string& UserName() const { return FUserName; }
  // Local variables by name, for the server's own bookkeeping (%username and the like).
  std::optional<std::string> GetLocal(std::string_view name);
  void SetLocal(std::string_view name, std::string_view value);
  void KillLocal(std::string_view name);
  // Every local node with a value, in name and collation order, as ZWRITE lists them:
  // visit(reference text, value). For the debugger's variable views.
  void VisitLocals(const std::function<void(const std::string& ref, const MValue& value)>& visit);
  // Text written with WRITE goes to the current device; the server may write too.
  void WriteOut(std::string_view bytes);

  // ---- control from other threads ----
  // Raises <INTERRUPT> in the job at its next command boundary or wait.
  void Interrupt();
  // Ends the job at its next command boundary or wait, untrappable (as HALT).
  void Terminate();
  const std::atomic<bool>& InterruptFlag() const { return FWaitBreak; }

  // ---- debugger ----
  using DebugHook = std::function<void(Job&, const ExecPoint&)>;
  // Called before every command while set. Setting it costs the run loop one flag test.
  void SetDebugHook(DebugHook hook);
  // Turns the hook's calls on and off from any thread, the hook staying set: a debugger
  // attaches to a running job and leaves it this way.
  void SetDebugAttention(bool on);
  int StackLevel() const { return static_cast<int>(FFrames.size()) - 1; }
  ExecPoint FrameAt(int level) const;
  // $STACK(level,"PLACE") and $STACK(level,"MCODE").
  std::string FramePlace(int level) const;
  std::string FrameCode(int level) const;

  // ---- objects ----
  MValue NewObject(std::shared_ptr<MObject> obj);
  // The object of an oref value; raises <INVALID OREF>.
  std::shared_ptr<MObject> ObjectOf(const MValue& oref);
  void CloseObject(const MValue& oref);

  // Limits.
  void SetFrameLimit(int frames) { FFrameLimit = frames; }
  // A budget of steps for running text nobody vetted (a fuzzer's input): each command and each
  // turn of a loop costs one. When it runs out, the running entry point ends with the error
  // STEPLIMIT, which no M code can trap, and so does every later one until the budget is set
  // again. A job on a budget never waits: HANG costs a step a millisecond instead. 0 (the
  // default) runs without a budget.
  void SetStepLimit(std::int64_t steps);
  // Back to the state of a new job in nameSpace, for running unrelated work in the same job:
  // no locals, no error, $ETRAP and $TEST cleared, files closed and the principal device
  // current, locks released, no objects. Globals are the store's and stay.
  void ResetState(std::string_view nameSpace);
  // The routine whose labels a direct-mode command reaches without naming a routine
  // (d Label, $$Label): a server session runs its commands in its session routine.
  void SetDirectModeRoutine(std::string name) { FDirectRoutine = std::move(name); }

  // What other threads may read about this job (^$JOB): kept apart under a lock.
  std::string PublicNamespace() const;
  std::string PublicDevice() const;

 private:
  friend class JobAccess;
  // LoopNext: CONTINUE, on to the next turn of the block loop around it.
  enum class Flow : std::uint8_t { Continue, NextLine, Quit, Goto, LoopNext };

  struct Frame {
    enum Kind : std::uint8_t { Direct, Do, Extrinsic, DotBlock, Xecute, Native } K = Direct;
    std::shared_ptr<const Routine> Rou;
    int Line = 0;
    int Cmd = 0;
    int Level = 0;
    std::size_t NewMark = 0;
    bool RestoreTest = false;
    bool SavedTest = false;
    bool HasZTrap = false;
    std::string ZTrap;
    bool InTrap = false;
    bool InETrap = false;
    int ForDepth = 0;
    // While a block body runs, Line is the source line of its commands, this many lines
    // after the routine line that holds the block.
    int SegOff = 0;
    // ZLOAD in this frame: labels without a routine name ($TEXT(+N), DO LABEL) reach it.
    std::shared_ptr<const Routine> Loaded;
  };

  struct NewEntry {
    enum Kind : std::uint8_t { Var, ETrap, EStack, ZTrap, Test, Nspace, Exclusive } K = Var;
    int Sym = -1;
    VarPtr Saved;
    std::string Text;
    std::int64_t Int = 0;
  };

  // A resolved variable reference.
  struct Ref {
    enum Kind : std::uint8_t { Local, Global, Ssvn } K = Local;
    int Sym = -1;
    std::string Name;       // global or ssvn name without "^"; local name for texts
    std::string Env;        // extended reference namespace as written (for $NAME)
    storage::Namespace* Ns = nullptr;
    std::vector<std::string> Subs;
    std::vector<std::string> Keys;  // locals: the encoded subscripts
  };

  struct Fragment;  // a parsed piece of indirection or XECUTE text

  // ---- run loop (JobExec.cpp) ----
  // From command `from` of the frame's first line, then line by line.
  Flow RunFrame(Frame& f, std::size_t from = 0);
  Flow RunWithTraps(Frame& f, std::size_t from = 0);
  Flow ExecLine(const Line& line, std::size_t from);
  Flow ExecCommand(const Command& cmd, const Line& line, std::size_t index);
  Flow CmdSet(const Command& cmd);
  void SetOne(const SetArg& a);
  [[gnu::noinline]] void SetIndirect(const CmdArg& a);  // S @x: kept out of the common path
  void AssignTarget(const SetTarget& t, const MValue& value);
  // SET of a global of this namespace without a reference scope; false when it needs the
  // general path (naked, extended, subscripts with side effects or an empty one).
  bool SetGlobalFast(const GlobalExpr* g, const MValue& value);
  // A global of this namespace named plainly (no naked, extended or side-effect subscripts):
  // its subscripts evaluated into FLastRef, the naked indicator. False for any other.
  bool PlainGlobalRef(const GlobalExpr* g);
  Flow CmdKill(const Command& cmd, bool valueOnly);
  void KillOne(const CmdArg& a, bool valueOnly);
  Flow CmdNew(const Command& cmd);
  void NewOne(const CmdArg& a);
  Flow CmdDo(const Command& cmd, const Line& line);
  void DoOne(const DoArg& a);
  Flow CmdGoto(const Command& cmd);
  std::string IndirectText(const Expr* e);
  Flow CmdQuit(const Command& cmd);
  Flow CmdFor(const Command& cmd, const Line& line, std::size_t index);
  Flow CmdWrite(const Command& cmd);
  void WriteOne(const CmdArg& a);
  Flow CmdRead(const Command& cmd);
  void ReadOne(const CmdArg& a);
  // The arguments an indirect argument of WRITE or READ stands for, each handed to one(arg);
  // they may not be indirect again.
  template <class One>
  void EachIndirectArg(const CmdArg& a, CmdId cmd, One one);
  // "!", "#" and "?col" on the current device, with $X and $Y following.
  void WriteNewLine();
  void WriteFormFeed();
  void WriteTab(const Expr* column);
  // A text, "!", "#" or "?col": what WRITE and READ output alike. False for another kind.
  bool WriteFormat(int kind, const Expr* e);
  Flow CmdXecute(const Command& cmd);
  Flow CmdLock(const Command& cmd);
  void LockOne(const CmdArg& a);
  Flow CmdMerge(const Command& cmd);
  void MergeOne(const CmdArg& a);
  Flow CmdJob(const Command& cmd);
  Flow CmdZWrite(const Command& cmd);
  Flow CmdZLoad(const Command& cmd);
  Flow CmdZSave(const Command& cmd);
  // ---- sequential files (JobDevices.cpp) ----
  void OpenOne(const CmdArg& a);
  void UseOne(const CmdArg& a);
  void CloseOne(const CmdArg& a);
  // The path under the files root a device name stands for; <NOTOPEN> when it leaves it.
  std::string FilePath(const std::string& name);
  Device* DeviceNamed(const std::string& name);
  void SwitchDevice(Device* device);
  // ---- block syntax (JobBlocks.cpp) ----
  Flow RunBody(const BlockClause& clause);
  bool AllTrue(const std::vector<ExprPtr>& conds);
  Flow LoopTurn(Flow fl, bool& leave);
  Flow CmdBlockIf(const Command& cmd);
  Flow CmdWhile(const Command& cmd);  // WHILE {} and DO {} WHILE
  Flow CmdTry(const Command& cmd);
  Flow CmdThrow(const Command& cmd);
  Flow CmdReturn(const Command& cmd);
  // Argumentless ZLOAD: routine lines from the current device up to an empty line or its end.
  std::shared_ptr<const Routine> LoadFromDevice();
  void Hang(double seconds);
  void CheckAttention();

  // Calls: DO/extrinsic/JOB of an entry reference.
  struct Target {
    std::shared_ptr<const Routine> Rou;
    int Line = -1;
    std::string RoutineName;
    std::string Label;
  };
  Target ResolveEntry(const EntryRef& ref, bool forText);
  void EvalActuals(const std::vector<ActualArg>& args, std::vector<CallArg>& out);
  // Runs the target with the arguments in a new frame; returns the QUIT value for extrinsics.
  void Call(const Target& t, std::vector<CallArg>& args, bool hasArgs, bool extrinsic, MValue* result);
  void CallNative(const std::string& routine, const std::string& label, std::vector<CallArg>& args,
                  bool extrinsic, MValue* result);
  Frame& PushFrame(Frame::Kind kind);
  void PopFrame();
  Flow RunXecute(const std::string& code);
  Flow RunDotBlock(const Line& line);

  // ---- NEW stack and locals (Job.cpp) ----
  LocalVar* VarOf(int sym) {
    return sym < static_cast<int>(FVars.size()) ? FVars[sym].get() : nullptr;
  }
  LocalVar& EnsureVar(int sym) {
    if (sym < static_cast<int>(FVars.size()) && FVars[sym]) [[likely]]
      return *FVars[sym];
    return MakeVar(sym);
  }
  LocalVar& MakeVar(int sym);
  void NewVar(int sym);
  void NewExclusive(const std::vector<int>& keep);
  void UnwindNew(std::size_t mark);
  void KillAllLocals(const std::vector<int>* keep);
  std::string SymName(int sym) const;

  // ---- expressions (JobEval.cpp) ----
  // Literals and plain locals that have a value are answered here, without a call: they are
  // most of the operands of every loop.
  const MValue& Eval(const Expr* e, MValue& tmp) {
    if (e->Kind == ExprKind::Literal) return static_cast<const LiteralExpr*>(e)->Value;
    if (e->Kind == ExprKind::Local) {
      const auto* l = static_cast<const LocalExpr*>(e);
      if (l->Subs.empty()) {
        LocalVar* v = VarOf(l->Sym);
        if (v && v->HasValue) [[likely]]
          return v->Value;
      }
    }
    return EvalNode(e, tmp);
  }
  const MValue& EvalNode(const Expr* e, MValue& tmp);
  // The subscripts of a plain global reference into out, whose strings keep their buffers
  // from the last reference: true when one before the last is empty.
  bool EvalPlainSubs(const std::vector<ExprPtr>& subs, std::vector<std::string>& out) {
    out.resize(subs.size());
    bool emptyInside = false;
    for (std::size_t i = 0; i < out.size(); ++i) {
      MValue st;
      out[i] = Eval(subs[i].get(), st).Str();
      emptyInside |= i + 1 < out.size() && out[i].empty();
    }
    return emptyInside;
  }
  MValue EvalValue(const Expr* e) {
    MValue t;
    const MValue& r = Eval(e, t);
    return &r == &t ? std::move(t) : r;
  }
  // Conditions (postconditionals, IF, QUIT:x) are mostly one comparison: its truth is taken
  // without building the 0/1 value.
  bool EvalTruth(const Expr* e);
  std::int64_t EvalInt(const Expr* e) {
    MValue t;
    return Eval(e, t).ToInt();
  }
  const MValue& EvalBinary(const BinaryExpr* b, MValue& tmp);
  const MValue& EvalLocal(const LocalExpr* e, MValue& tmp);
  const MValue& EvalReference(const Expr* e, MValue& tmp);  // globals, ^$..., @x
  // $ORDER of a local or of a global of this namespace without the general set-up of a
  // function; null when the call takes the general path.
  const MValue* EvalOrderFast(const FuncExpr* f, MValue& tmp);
  const MValue& EvalExtrinsic(const ExtrinsicExpr* e, MValue& tmp);
  const MValue& EvalClassCall(const ClassCallExpr* e, MValue& tmp);
  const MValue& EvalMethodCall(const MethodCallExpr* e, MValue& tmp);
  const MValue& EvalProp(const PropExpr* e, MValue& tmp);
  bool EvalMatch(const MatchExpr* m);

  // ---- intrinsics (JobFunctions.cpp dispatches to the family files JobFn*.cpp) ----
  struct FnArgs;  // the arguments of one call, evaluated on demand
  const MValue& EvalFunction(const FuncExpr* f, MValue& tmp);
  const MValue& EvalStringFunction(const FuncExpr* f, MValue& tmp);
  const MValue& EvalListFunction(const FuncExpr* f, MValue& tmp);
  const MValue& EvalReferenceFunction(const FuncExpr* f, MValue& tmp);
  const MValue& EvalSystemFunction(const FuncExpr* f, MValue& tmp);
  const MValue& EvalSpecialVar(const SVarExpr* s, MValue& tmp);
  void SetSpecialVar(SvId id, const std::string& name, const MValue& value);
  MValue FnText(const FuncExpr* f);
  MValue FnStack(const FuncExpr* f);
  MValue FnZu(const FuncExpr* f);
  MValue FnView(const FuncExpr* f);
  MValue FnListBuild(const FuncExpr* f);

  // ---- references (JobRefs.cpp) ----
  // Fills r for a reference expression (local, global, ssvn, indirect), evaluating its
  // subscripts and indirection; naked references use and check the naked indicator.
  void Resolve(const Expr* e, Ref& r);
  void EvalSubs(const std::vector<ExprPtr>& subs, std::vector<std::string>& out);
  bool RefGet(Ref& r, MValue& out);  // false when undefined
  const MValue* LocalGet(Ref& r);
  void RefSet(Ref& r, const MValue& value);
  void RefKill(Ref& r, bool valueOnly);
  int RefData(Ref& r);
  std::string RefOrder(Ref& r, int dir, MValue* target);
  std::string LocalNameOrder(const std::string& name, int dir);
  // The routine directories ^ROUTINE, ^rMAC and ^rINC show the % routines of %SYS in every
  // namespace: the namespace a node of r lives in, and the walks that merge both.
  storage::Namespace* SpaceOf(const Ref& r);
  std::string RoutineDirOrder(storage::Namespace* space, const std::string& global, const std::string& from, int dir);
  bool RoutineDirQuery(const Ref& r, const std::vector<std::string>& from, int dir, std::vector<std::string>& next);
  bool RefQuery(Ref& r, int dir, std::string& out);
  void RefMerge(Ref& dst, Ref& src);
  std::string RefText(const Ref& r) const;
  void NoteGlobal(const Ref& r);
  [[noreturn]] void Undefined(const Ref& r);
  storage::Namespace* SpaceFor(const std::string& env);
  void EncodeKeys(const Ref& r, std::vector<std::string>& keys);
  std::string SsvnOrder(Ref& r, int dir);
  int SsvnData(Ref& r);
  bool SsvnGet(Ref& r, MValue& out);
  std::shared_ptr<Fragment> Fragmentize(char kind, const std::string& text, CmdId cmd = CmdId::Set);
  template <class Fn>
  void ForIndirectArgs(const CmdArg& a, CmdId cmd, Fn&& one);
  const Expr* IndirectRefExpr(const IndirectExpr* e, std::shared_ptr<Fragment>& keep);

  // ---- errors (JobErrors.cpp) ----
  // Records a new error in $ECODE/$ZERROR at the current place.
  void RecordError(const MError& e);
  // Called with the error caught at frame f: true when f handles it and execution should
  // continue in f (the frame's line was moved to the $ZTRAP label); false to pass it down.
  bool TrapAt(Frame& f, const MError& e, Flow& flow);
  std::string CurrentPlace() const;
  std::string ECodeOf(const MError& e) const;
  RunResult Protect(const std::function<void()>& body);
  void CheckStack();

  // ---- state ----
  Machine& FMachine;
  std::int64_t FNumber;
  std::int64_t FZParent = 0;
  std::int64_t FZChild = 0;
  std::string FUserName;
  Device* FPrincipal;
  Device* FCurrent;
  std::int64_t FX = 0, FY = 0;
  // Files opened by this job, by the name OPEN gave; $X and $Y of the devices not current.
  std::map<std::string, std::unique_ptr<Device>> FFiles;
  std::map<const Device*, std::pair<std::int64_t, std::int64_t>> FDeviceXY;
  std::int64_t FZEof = 0;
  std::string FKey;
  std::string FNsName;
  storage::Namespace* FNs = nullptr;

  std::vector<VarPtr> FVars;
  std::vector<NewEntry> FNewStack;
  std::deque<Frame> FFrames;
  int FFrameLimit = 10000;
  std::int64_t FStepsLeft = 0;  // while kAttnSteps is set
  void ChargeSteps(std::int64_t steps);
  std::string FDirectRoutine;
  const char* FStackFloor = nullptr;  // lowest native stack address we let recursion reach

  bool FTest = false;
  std::int64_t FTLevel = 0;
  MValue FQuitValue;
  bool FQuitHasValue = false;
  std::shared_ptr<const Routine> FGotoRou;
  int FGotoLine = -1;
  // RETURN leaves its DO or extrinsic through every block and loop around it.
  bool FReturning = false;
  MValue FThrown;                  // the exception object of the THROW in flight
  std::vector<MValue> FCatching;   // the exceptions of the CATCH blocks running now
  // ZLOAD in direct mode: kept across the session's command lines.
  std::shared_ptr<const Routine> FDirectLoaded;

  // Naked indicator and $REFERENCE: the last global reference.
  bool FLastRefValid = false;
  Ref FLastRef;

  // Error state.
  std::string FECode;
  std::string FZError;
  std::string FETrap;
  std::int64_t FEStackBase = 0;
  bool FErrorRecorded = false;  // the exception in flight already set $ZERROR
  std::vector<std::pair<std::string, std::string>> FErrorStack;  // place, code of frames at the error

  // Control.
  std::atomic<std::uint32_t> FAttention{0};
  std::atomic<bool> FWaitBreak{false};  // interrupt or terminate: ends waits
  DebugHook FDebugHook;
  bool FInDebugHook = false;

  // Objects.
  std::map<std::int64_t, std::shared_ptr<MObject>> FObjects;
  std::int64_t FNextOref = 1;

  // Routines this job called, by namespace and name, valid while ^ROUTINE's generation holds.
  struct CachedRoutine {
    storage::Namespace* Space = nullptr;
    std::uint64_t Generation = 0;
    std::shared_ptr<const Routine> Rou;
  };
  std::unordered_map<std::string, CachedRoutine> FRoutineRefs;
  std::shared_ptr<const Routine> FindRoutine(const std::string& ns, const std::string& name);
  // What FindRoutine found last, for the routine's generation check of the call-site cache.
  CachedRoutine FFoundRoutine;

  // Resolved label^routine call sites, so that a loop of calls skips the routine lookup:
  // valid while the job's namespace and the generation of ^ROUTINE in the routine's home
  // stay, and while the site still names the same label and routine (its memory could be
  // reused by another parse).
  struct CallSite {
    const EntryRef* Ref = nullptr;
    storage::Namespace* JobSpace = nullptr;
    storage::Namespace* Space = nullptr;
    std::uint64_t Generation = 0;
    Target T;
  };
  std::array<CallSite, 64> FCallSites;

  // Parsed indirection and XECUTE texts, by kind and text.
  std::unordered_map<std::string, std::shared_ptr<Fragment>> FFragments;
  std::string FXecuteText;  // the last XECUTE text and its parse
  std::shared_ptr<Fragment> FXecuteFrag;

  mutable std::mutex FPublicMutex;
  std::string FPublicNs;
  std::string FPublicDevice;

  // Scratch.
  std::vector<std::unique_ptr<Ref>> FRefPool;
  std::size_t FRefDepth = 0;
  // Argument lists of the calls in progress, kept so that a call allocates no list.
  std::vector<std::unique_ptr<std::vector<CallArg>>> FArgPool;
  std::size_t FArgDepth = 0;
  friend struct ArgScope;
  std::vector<std::string> FKeyScratch;
  std::vector<std::string> FOrderSubs;  // subscripts of a global $ORDER
  std::string FReadTerminator;

  friend struct RefScope;
};

}  // namespace zelvar::engine
