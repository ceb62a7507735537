#pragma once
// Pieces shared by the Job implementation files; not part of the engine's interface.
#include <memory>
#include <string>

#include "server/engine/Ast.h"
#include "server/engine/Job.h"

namespace zelvar::engine {

// HALT and Terminate unwind the whole job with this; no M code can trap it.
struct HaltSignal {};
// A job whose step budget ran out unwinds with this: no M code can trap it either.
struct StepLimitSignal {};

// Attention bits of a job: any of them set sends the run loop off its fast path.
enum : std::uint32_t {
  kAttnInterrupt = 1,
  kAttnTerminate = 2,
  kAttnDebug = 4,
  kAttnSteps = 8,  // a step budget is set: every command counts
};

// Parsed text of indirection and XECUTE, cached per job by kind and text.
struct Job::Fragment {
  ExprPtr Expression;                 // 'e': expression, 'r': reference
  std::vector<CmdArgPtr> Args;        // 'a': command arguments
  CmdId Cmd = CmdId::Set;
  std::shared_ptr<const Routine> Code;  // 'x': XECUTE text as a one-line routine
  std::unique_ptr<EntryRef> Entry;    // 't': $TEXT(@x)
  std::optional<mlib::Pattern> Pat;   // 'p': pattern
  ParseError Error;
  bool Ok = false;
  // 'x': nothing in the text can tell whether it runs at a level of its own (see
  // NeedsNoLevel), so it may run at its caller's.
  bool LevelFree = false;
};

// Whether an XECUTE of this line could run without the level it adds: no command or
// expression in it reads or changes what a level holds (QUIT, NEW, $STACK, $ZTRAP, GOTO,
// FOR, dot blocks) or reaches other code that might (calls, indirection, XECUTE).
bool NeedsNoLevel(const Line& line);

// The arguments of one intrinsic function call, evaluated on demand.
struct Job::FnArgs {
  FnArgs(Job& job, const FuncExpr* f) : J(job), A(f->Args), N(f->Args.size()) {
    // A value held by reference into a variable must not outlive a later argument that
    // could change the variable ($P(x,$$f()) where f kills x): copy it then.
    for (std::size_t i = 1; i < N; ++i) LaterEffects |= A[i] && A[i]->SideEffects;
  }
  // Argument i, null when it is absent; t holds it when it is not a variable's own value.
  // Inlined: it is on the path of every $PIECE and $EXTRACT.
  [[gnu::always_inline]] const MValue* Val(std::size_t i, MValue& t) {
    if (i >= N || !A[i]) return nullptr;
    const MValue* v = &J.Eval(A[i].get(), t);
    if (LaterEffects && v != &t) {
      t = *v;
      v = &t;
    }
    return v;
  }
  std::string Str(std::size_t i, MValue& t) {
    const MValue* v = Val(i, t);
    return v ? v->Str() : std::string();
  }
  // The first count arguments must be there.
  void Need(std::size_t count) const {
    if (N < count) throw MError("SYNTAX");
    for (std::size_t i = 0; i < count; ++i)
      if (!A[i]) throw MError("SYNTAX");
  }

  Job& J;
  const std::vector<ExprPtr>& A;
  std::size_t N;
  bool LaterEffects = false;
};

// A scratch reference taken from the job's pool for the duration of a scope.
struct RefScope {
  explicit RefScope(Job& job);
  ~RefScope();
  Job::Ref& operator*() { return *FRef; }
  Job::Ref* operator->() { return FRef; }
  Job& FJob;
  Job::Ref* FRef;
};

// The argument list of one call, taken from the job's pool for the duration of a scope.
struct ArgScope {
  explicit ArgScope(Job& job) : FJob(job), Args(Take(job)) {}
  ~ArgScope() {
    Args.clear();
    --FJob.FArgDepth;
  }
  static std::vector<CallArg>& Take(Job& job) {
    if (job.FArgDepth == job.FArgPool.size()) job.FArgPool.push_back(std::make_unique<std::vector<CallArg>>());
    return *job.FArgPool[job.FArgDepth++];
  }
  Job& FJob;
  std::vector<CallArg>& Args;
};

std::string UpperCase(std::string_view s);

template <class One>
void Job::EachIndirectArg(const CmdArg& a, CmdId cmd, One one) {
  MValue tmp;
  auto frag = Fragmentize('a', Eval(a.Indirect.get(), tmp).Str(), cmd);
  for (const auto& ia : frag->Args) {
    if (ia->Indirect) throw MError("SYNTAX");
    one(*ia);
  }
}


// ^ROUTINE, ^rMAC, ^rINC: their % nodes are those of %SYS in every namespace.
bool IsRoutineDirectory(const std::string& global);

}  // namespace zelvar::engine
