#pragma once
// The server's debugger: $VIEW("dbg",code,...) lets one job (the debugger, normally a client
// session of the routine editor) attach to another job of the server, stop it at breakpoints,
// step it, look at its stack, system variables and locals, and let it go again.
//
// Every job of the server is registered here while it lives (JobStarted / JobEnded, called by
// the code that creates it). A registered job carries the hub's hook, but the engine calls it
// only while the job's debug attention is on, that is while a debugger is attached: a job
// nobody debugs pays nothing beyond the attention test the run loop makes anyway.
//
// A stopped job waits in the hook on a condition variable. Requests that need the job's own
// state (evaluation, system variables, stack) are handed to it there and run on its thread,
// so its locals, devices and per-thread caches are never touched from another thread.
//
// Codes and replies ("1" always means that no such job exists any more):
//   1000 state       "7" stopped, "0" running
//   1001 attach      "0" attached (the job stops at its next command), "2" debugged already
//                    (or the caller itself, or a job debugging the caller)
//   1002 detach      "0"; the job runs on
//   1003 pause       "7" once it stopped (waits up to a second), else "0"; a job in a HANG
//                    stops at once, one in a READ or between two requests of its client
//                    when it gets to its next command
//   1004 breakpoint  mode -3 ordinary, -2 run to cursor (dropped at the next stop), -1 step
//                    into, >= 0 step over to that stack depth; "0"
//   1005 remove      by line, namespace and routine; line -1 and no routine: the step; "0"
//   1006 evaluate    "0": local dbg = value, dbgerr = error text (one of them empty)
//   1007 system var  index 0..14 -> dbg
//   1008 stack       index -1 -> dbg = top frame index; index I -> dbg = $LB(context,place,code)
//   1009 reset       halts the job; "0"
//   1010 run         "0"
//   1014 wait next   "2" when another debugger waits already, else "0"
//   1015 cancel      "0"
//   1016 poll        the number of the job caught for this debugger, or "0"
// A job that is attached to another debugger, or not stopped where the request needs it,
// answers "3" to the requests that act on it.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "server/engine/Job.h"
#include "server/engine/MValue.h"

namespace zelvar::engine {
class Machine;
}

namespace zelvar::debug {

class DebugHub {
 public:
  explicit DebugHub(engine::Machine& machine);
  ~DebugHub();
  DebugHub(const DebugHub&) = delete;
  DebugHub& operator=(const DebugHub&) = delete;

  // Registers $VIEW("dbg",...) with the machine.
  void Install();

  // How a job came to be; $STACK(0)'s context in the debugger's stack view.
  enum class Origin { Direct, Job };
  // Before the job runs any code, on the thread that made it. A debugger waiting for the
  // next job (1014) catches it here: it stops at its first line of a routine.
  void JobStarted(engine::Job& job, Origin origin = Origin::Direct);
  // When the job ends, before it is destroyed. Its debugger learns it is gone; the jobs it
  // was debugging run on without it.
  void JobEnded(engine::Job& job);
  // Server stop: every debugged job is let go and nothing new is attached or caught.
  void Shutdown();

  // The request behind $VIEW("dbg",code,...); args[0] is "dbg". Raises MError on a bad code.
  std::string Request(engine::Job& caller, const std::vector<engine::MValue>& args);

 private:
  struct Target;
  struct Command;
  struct Breakpoint;
  struct Plan;

  std::shared_ptr<Target> Find(std::int64_t pid);
  void OnCommand(Target& t, engine::Job& job, const engine::ExecPoint& p);
  void Stop(Target& t, engine::Job& job);
  // Lets the target go: no debugger, no stop, no hook calls. Caller holds t's mutex.
  static void Release(Target& t);
  // Runs fn on the stopped target's thread; false when it is not stopped for caller.
  bool RunInside(Target& t, std::int64_t caller, const std::function<void(engine::Job&)>& fn);

  std::string State(engine::Job& caller, Target& t);
  std::string Attach(engine::Job& caller, std::int64_t pid);
  std::string Detach(engine::Job& caller, Target& t);
  std::string Pause(engine::Job& caller, Target& t);
  std::string SetBreakpoint(engine::Job& caller, Target& t, const std::vector<engine::MValue>& args);
  std::string RemoveBreakpoint(engine::Job& caller, Target& t, const std::vector<engine::MValue>& args);
  std::string Evaluate(engine::Job& caller, Target& t, const std::string& expression);
  std::string SystemVariable(engine::Job& caller, Target& t, std::int64_t index);
  std::string StackFrame(engine::Job& caller, Target& t, std::int64_t index);
  std::string Reset(engine::Job& caller, Target& t);
  std::string Run(engine::Job& caller, Target& t);
  std::string WaitNext(engine::Job& caller);
  std::string CancelNext(engine::Job& caller);
  std::string PollNext(engine::Job& caller);

  engine::Machine& FMachine;
  std::mutex FMutex;  // taken before any target's mutex, never after
  std::map<std::int64_t, std::shared_ptr<Target>> FTargets;
  std::int64_t FWaiting = 0;                  // the debugger waiting for the next job
  std::map<std::int64_t, std::int64_t> FCaught;  // debugger -> the job caught for it
  bool FShutdown = false;
};

}  // namespace zelvar::debug
