#pragma once
// Pieces shared by the Job implementation files; not part of the engine's interface.
#include <memory>
#include <string>

#include "engine/Ast.h"
#include "engine/Job.h"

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
