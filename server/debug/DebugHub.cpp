#include "server/debug/DebugHub.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <deque>
#include <functional>

#include "server/engine/MError.h"
#include "server/engine/Machine.h"
#include "server/engine/mlib/MFunctions.h"

namespace zelvar::debug {

using engine::ExecPoint;
using engine::Job;
using engine::MValue;
using namespace std::chrono_literals;

namespace {

// A stopped job looks at its interrupt flag this often: a server stop, a Ctrl-C on its
// console or its client going away ends the stop even though nobody signals the hub.
constexpr auto kStopTick = 100ms;
// How long a request waits for the job: attach and pause for the stop to happen, the
// requests that run inside the job for their answer.
constexpr auto kAttachWait = 500ms;
constexpr auto kPauseWait = 1000ms;
constexpr auto kInsideWait = 5000ms;

constexpr int kNoStep = INT_MIN;
constexpr int kStepInto = -1;

enum PauseKind : std::uint8_t {
  kNoPause,
  kPauseAny,      // at the next command, wherever it is (attach, pause)
  kPauseRoutine,  // at the next command of a stored routine (a job caught at its start)
};

// In the order the debugger's system variable view lists them.
constexpr const char* kSystemVariables[] = {"$ECODE", "$ESTACK", "$ETRAP", "$IO",   "$JOB",
                                            "$KEY",   "$PRINCIPAL", "$QUIT", "$REFERENCE", "$STACK",
                                            "$TEST",  "$TLEVEL", "$X",     "$Y",    "$ZERROR"};
constexpr std::int64_t kSystemVariableCount = sizeof kSystemVariables / sizeof kSystemVariables[0];

std::string Upper(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return r;
}

bool SameNamespace(std::string_view a, std::string_view b) { return Upper(a) == Upper(b); }

std::string Arg(const std::vector<MValue>& args, std::size_t i) {
  return i < args.size() ? args[i].Str() : std::string();
}

std::int64_t IntArg(const std::vector<MValue>& args, std::size_t i) {
  return i < args.size() ? args[i].ToInt() : 0;
}

// A place as the engine gives it (label+offset^ROUTINE, or "@" for code that is no stored
// routine), with the routine's namespace written in when it is not the debugger's own.
std::string PlaceFor(const std::string& place, const std::string& jobNs, const std::string& callerNs) {
  auto caret = place.find('^');
  if (caret == std::string::npos || caret + 1 >= place.size()) return place;
  if (place[caret + 1] == '%' || SameNamespace(jobNs, callerNs)) return place;
  return place.substr(0, caret + 1) + "|\"" + jobNs + "\"|" + place.substr(caret + 1);
}

}  // namespace

struct DebugHub::Breakpoint {
  std::string Ns;       // upper case
  std::string Routine;
  std::string Label;
  int Offset = 0;
  int Line = 0;         // 1-based; 0 or less: found from Label and Offset
  bool RunToCursor = false;
};

// What the hook acts on. The debugger changes it under the target's mutex and bumps the
// generation; the job copies it when it sees a new generation, so the hook takes no lock
// while nothing changes.
struct DebugHub::Plan {
  bool Attached = false;
  PauseKind PauseAt = kNoPause;
  int Step = kNoStep;
  std::vector<Breakpoint> Breakpoints;
};

struct DebugHub::Command {
  std::function<void(Job&)> Fn;
  bool Taken = false;
  bool Done = false;
};

struct DebugHub::Target {
  std::int64_t Pid = 0;
  Origin From = Origin::Direct;

  // Guarded by Mutex (and J also by the hub's mutex: it is cleared under both).
  std::mutex Mutex;
  std::condition_variable Changed;
  Job* J = nullptr;  // null once the job ended
  std::int64_t Debugger = 0;
  Plan Wanted;
  std::atomic<std::uint64_t> Generation{1};
  bool Stopped = false;
  std::deque<std::shared_ptr<Command>> Commands;

  // The job's thread only.
  std::uint64_t SeenGeneration = 0;
  Plan Seen;
  const engine::Routine* PrevRou = nullptr;
  int PrevLine = -1, PrevCmd = -1, PrevLevel = 0;

  void Bump() { Generation.fetch_add(1, std::memory_order_release); }
};

DebugHub::DebugHub(engine::Machine& machine) : FMachine(machine) {}

DebugHub::~DebugHub() { Shutdown(); }

void DebugHub::Install() {
  FMachine.Registry().AddView("dbg", [this](Job& job, std::vector<MValue>& args) {
    return MValue(Request(job, args));
  });
}

// ---------------------------------------------------------------- job lifecycle

void DebugHub::JobStarted(Job& job, Origin origin) {
  auto t = std::make_shared<Target>();
  t->Pid = job.Number();
  t->From = origin;
  t->J = &job;
  job.SetDebugHook([this, t](Job& j, const ExecPoint& p) { OnCommand(*t, j, p); });
  {
    std::lock_guard lock(FMutex);
    // Under the lock: an attach right after the job is listed must not be undone here.
    bool caught = FWaiting != 0 && FWaiting != t->Pid && !FShutdown;
    job.SetDebugAttention(caught);
    if (caught) {
      t->Debugger = FWaiting;
      t->Wanted.Attached = true;
      t->Wanted.PauseAt = kPauseRoutine;
      t->Bump();
      FCaught[FWaiting] = t->Pid;
      FWaiting = 0;
    }
    FTargets[t->Pid] = t;
  }
}

void DebugHub::JobEnded(Job& job) {
  std::lock_guard lock(FMutex);
  std::int64_t pid = job.Number();
  if (FWaiting == pid) FWaiting = 0;
  FCaught.erase(pid);
  // The jobs this one debugged run on: a debugger that goes away leaves nothing stopped.
  for (auto& [other, u] : FTargets) {
    std::lock_guard l(u->Mutex);
    if (u->Debugger == pid && u->J) Release(*u);
  }
  auto it = FTargets.find(pid);
  if (it == FTargets.end()) return;
  std::shared_ptr<Target> t = it->second;
  FTargets.erase(it);
  std::lock_guard l(t->Mutex);
  t->J = nullptr;
  t->Debugger = 0;
  t->Wanted = Plan{};
  t->Stopped = false;
  t->Commands.clear();
  t->Changed.notify_all();
}

void DebugHub::Shutdown() {
  std::lock_guard lock(FMutex);
  FShutdown = true;
  FWaiting = 0;
  FCaught.clear();
  for (auto& [pid, t] : FTargets) {
    std::lock_guard l(t->Mutex);
    if (t->J && t->Debugger) Release(*t);
  }
}

void DebugHub::Release(Target& t) {
  t.Debugger = 0;
  t.Wanted = Plan{};
  t.Bump();
  t.Stopped = false;
  for (auto& c : t.Commands) c->Done = true;
  t.Commands.clear();
  if (t.J) t.J->SetDebugAttention(false);
  t.Changed.notify_all();
}

std::shared_ptr<DebugHub::Target> DebugHub::Find(std::int64_t pid) {
  std::lock_guard lock(FMutex);
  auto it = FTargets.find(pid);
  return it == FTargets.end() ? nullptr : it->second;
}

// ---------------------------------------------------------------- the hook (job's thread)

void DebugHub::OnCommand(Target& t, Job& job, const ExecPoint& p) {
  if (t.Generation.load(std::memory_order_acquire) != t.SeenGeneration) {
    std::lock_guard l(t.Mutex);
    t.Seen = t.Wanted;
    t.SeenGeneration = t.Generation.load(std::memory_order_relaxed);
  }
  const Plan& plan = t.Seen;
  // Running between breakpoints, only the first command of a line matters: the loop of a
  // one-line FOR comes through here twice a turn and leaves at once.
  if (p.Cmd != 0 && plan.PauseAt == kNoPause && plan.Step == kNoStep) {
    t.PrevCmd = p.Cmd;
    return;
  }
  // A line is reached when its first command comes up. The first turn of an argumentless
  // FOR that opens a line reports that same command once more; that is not a new line.
  const bool line = p.Cmd == 0 && !(t.PrevCmd == 0 && p.Rou == t.PrevRou && p.Line == t.PrevLine &&
                                    p.Level == t.PrevLevel);
  // Back in a caller, in the middle of its line, after a QUIT.
  const bool back = p.Level < t.PrevLevel;
  t.PrevRou = p.Rou;
  t.PrevLine = p.Line;
  t.PrevCmd = p.Cmd;
  t.PrevLevel = p.Level;

  if (!plan.Attached) return;
  bool stop = plan.PauseAt == kPauseAny;
  if (!stop && p.Rou) {
    if (plan.PauseAt == kPauseRoutine) stop = true;
    else if (plan.Step == kStepInto) stop = line || back;
    else if (plan.Step >= 0) stop = (line && p.Level <= plan.Step) || (back && p.Level < plan.Step);
    if (!stop && line) {
      const int line1 = p.Line + 1;
      for (const Breakpoint& b : plan.Breakpoints) {
        if (b.Line > 0 && b.Line != line1) continue;
        if (b.Routine != p.Rou->Name()) continue;
        if (b.Line <= 0) {
          int at = b.Label.empty() ? -1 : p.Rou->FindLabel(b.Label);
          if (at < 0 || at + b.Offset != p.Line) continue;
        }
        if (b.Routine[0] != '%' && !SameNamespace(b.Ns, job.NamespaceName())) continue;
        stop = true;
        break;
      }
    }
  }
  if (stop) Stop(t, job);
}

void DebugHub::Stop(Target& t, Job& job) {
  std::unique_lock l(t.Mutex);
  if (!t.Wanted.Attached) return;
  // Steps, a pause and a run-to-cursor breakpoint are used up by any stop.
  t.Wanted.PauseAt = kNoPause;
  t.Wanted.Step = kNoStep;
  std::erase_if(t.Wanted.Breakpoints, [](const Breakpoint& b) { return b.RunToCursor; });
  t.Bump();
  t.Stopped = true;
  t.Changed.notify_all();
  for (;;) {
    t.Changed.wait_for(l, kStopTick, [&] {
      return !t.Commands.empty() || !t.Stopped || job.InterruptFlag().load();
    });
    if (!t.Commands.empty() && t.Stopped) {
      std::shared_ptr<Command> c = t.Commands.front();
      t.Commands.pop_front();
      c->Taken = true;
      l.unlock();
      c->Fn(job);
      l.lock();
      c->Done = true;
      t.Changed.notify_all();
      continue;
    }
    if (!t.Stopped || job.InterruptFlag().load()) break;
  }
  // Interrupted or ended from outside: the job goes on to take that, still attached.
  t.Stopped = false;
  t.Changed.notify_all();
}

bool DebugHub::RunInside(Target& t, std::int64_t caller, const std::function<void(Job&)>& fn) {
  auto c = std::make_shared<Command>();
  c->Fn = fn;
  std::unique_lock l(t.Mutex);
  if (!t.J || t.Debugger != caller || !t.Stopped) return false;
  t.Commands.push_back(c);
  t.Changed.notify_all();
  bool done = t.Changed.wait_for(l, kInsideWait, [&] { return c->Done || (!c->Taken && !t.Stopped); });
  if (!c->Taken) {
    // The job left its stop first (or never took it up): the request is dropped.
    std::erase(t.Commands, c);
    return false;
  }
  // Taken but still running past the wait: its result is dropped; fn's data is its own.
  return done && c->Done;
}

// ---------------------------------------------------------------- requests

std::string DebugHub::Request(Job& caller, const std::vector<MValue>& args) {
  const std::int64_t code = IntArg(args, 1);
  switch (code) {
    case 1014: return WaitNext(caller);
    case 1015: return CancelNext(caller);
    case 1016: return PollNext(caller);
    case 1001: return Attach(caller, IntArg(args, 2));
    default: break;
  }
  if (code < 1000 || code > 1010) throw MError("FUNCTION", "$VIEW(\"dbg\"," + std::to_string(code) + ")");
  std::shared_ptr<Target> t = Find(IntArg(args, 2));
  if (!t) {
    // The job is gone: whatever the debugger read last is no longer true.
    if (code == 1006 || code == 1007 || code == 1008) caller.SetLocal("dbg", "");
    return "1";
  }
  switch (code) {
    case 1000: return State(caller, *t);
    case 1002: return Detach(caller, *t);
    case 1003: return Pause(caller, *t);
    case 1004: return SetBreakpoint(caller, *t, args);
    case 1005: return RemoveBreakpoint(caller, *t, args);
    case 1006: return Evaluate(caller, *t, Arg(args, 3));
    case 1007: return SystemVariable(caller, *t, IntArg(args, 3));
    case 1008: return StackFrame(caller, *t, IntArg(args, 3));
    case 1009: return Reset(caller, *t);
    case 1010: return Run(caller, *t);
    default: return "0";
  }
}

std::string DebugHub::State(Job& caller, Target& t) {
  std::lock_guard l(t.Mutex);
  if (!t.J) return "1";
  if (t.Debugger == caller.Number() && t.Stopped) return "7";
  return "0";
}

std::string DebugHub::Attach(Job& caller, std::int64_t pid) {
  if (pid == caller.Number()) return "2";
  std::shared_ptr<Target> t;
  {
    std::lock_guard lock(FMutex);
    auto it = FTargets.find(pid);
    if (it == FTargets.end() || FShutdown) return "1";
    t = it->second;
    // Two jobs debugging each other would each wait for the other.
    auto me = FTargets.find(caller.Number());
    if (me != FTargets.end()) {
      std::lock_guard l(me->second->Mutex);
      if (me->second->Debugger == pid) return "2";
    }
    std::lock_guard l(t->Mutex);
    if (!t->J) return "1";
    if (t->Debugger != 0 && t->Debugger != caller.Number()) return "2";
    if (t->Debugger == 0) {
      t->Debugger = caller.Number();
      t->Wanted = Plan{};
      t->Wanted.Attached = true;
      t->Wanted.PauseAt = kPauseAny;
      t->Bump();
      t->J->SetDebugAttention(true);
    }
  }
  // Most jobs reach their next command at once; one in a HANG, a READ or between two
  // requests of its client stops when it gets there.
  std::unique_lock l(t->Mutex);
  t->Changed.wait_for(l, kAttachWait, [&] { return t->Stopped || !t->J || t->Debugger != caller.Number(); });
  return "0";
}

std::string DebugHub::Detach(Job& caller, Target& t) {
  std::lock_guard l(t.Mutex);
  if (!t.J) return "1";
  if (t.Debugger == caller.Number()) Release(t);
  return "0";
}

std::string DebugHub::Pause(Job& caller, Target& t) {
  std::unique_lock l(t.Mutex);
  if (!t.J) return "1";
  if (t.Debugger != caller.Number()) return "3";
  if (!t.Stopped) {
    t.Wanted.PauseAt = kPauseAny;
    t.Bump();
    t.Changed.wait_for(l, kPauseWait, [&] { return t.Stopped || !t.J || t.Debugger != caller.Number(); });
  }
  if (!t.J) return "1";
  return t.Stopped ? "7" : "0";
}

std::string DebugHub::SetBreakpoint(Job& caller, Target& t, const std::vector<MValue>& args) {
  const std::int64_t mode = IntArg(args, 3);
  Breakpoint b;
  b.Label = Arg(args, 4);
  b.Offset = static_cast<int>(std::clamp<std::int64_t>(IntArg(args, 5), INT_MIN, INT_MAX));
  b.Line = static_cast<int>(std::clamp<std::int64_t>(IntArg(args, 6), INT_MIN, INT_MAX));
  b.Ns = Upper(Arg(args, 7));
  if (b.Ns.empty()) b.Ns = caller.NamespaceName();
  b.Routine = Arg(args, 8);
  b.RunToCursor = mode == -2;
  std::lock_guard l(t.Mutex);
  if (!t.J) return "1";
  if (t.Debugger != caller.Number()) return "3";
  if (mode == kStepInto || mode >= 0) {
    t.Wanted.Step = mode >= 0 ? static_cast<int>(std::min<std::int64_t>(mode, INT_MAX)) : kStepInto;
  } else if (mode == -3 || mode == -2) {
    if (b.Routine.empty() || (b.Line <= 0 && b.Label.empty())) return "0";
    auto& list = t.Wanted.Breakpoints;
    // The same place set again replaces the older one of its kind; a run-to-cursor mark on a
    // breakpoint's line must not take the breakpoint with it when the stop drops the mark.
    std::erase_if(list, [&](const Breakpoint& o) {
      return o.RunToCursor == b.RunToCursor && o.Routine == b.Routine && o.Line == b.Line &&
             o.Label == b.Label && o.Offset == b.Offset && (o.Routine[0] == '%' || o.Ns == b.Ns);
    });
    list.push_back(std::move(b));
  } else {
    return "0";
  }
  t.Bump();
  return "0";
}

std::string DebugHub::RemoveBreakpoint(Job& caller, Target& t, const std::vector<MValue>& args) {
  const std::int64_t line = IntArg(args, 3);
  std::string ns = Upper(Arg(args, 4));
  if (ns.empty()) ns = caller.NamespaceName();
  const std::string routine = Arg(args, 5);
  std::lock_guard l(t.Mutex);
  if (!t.J) return "1";
  if (t.Debugger != caller.Number()) return "3";
  if (routine.empty()) {
    t.Wanted.Step = kNoStep;
  } else {
    std::erase_if(t.Wanted.Breakpoints, [&](const Breakpoint& b) {
      return b.Routine == routine && b.Line == line && (routine[0] == '%' || b.Ns == ns);
    });
  }
  t.Bump();
  return "0";
}

std::string DebugHub::Evaluate(Job& caller, Target& t, const std::string& expression) {
  auto result = std::make_shared<engine::RunResult>();
  bool ran = RunInside(t, caller.Number(), [result, expression](Job& job) {
    *result = job.EvaluateInside(expression);
  });
  if (!ran) {
    std::lock_guard l(t.Mutex);
    return t.J ? "3" : "1";
  }
  if (result->Halted) {
    result->Ok = false;
    result->Error = "<HALT>";
  }
  caller.SetLocal("dbg", result->Ok ? result->Value : std::string());
  caller.SetLocal("dbgerr", result->Ok ? std::string() : result->Error.empty() ? "<" + result->ErrorCode + ">" : result->Error);
  return "0";
}

std::string DebugHub::SystemVariable(Job& caller, Target& t, std::int64_t index) {
  auto value = std::make_shared<std::string>();
  bool ran = true;
  if (index >= 0 && index < kSystemVariableCount) {
    const char* name = kSystemVariables[index];
    ran = RunInside(t, caller.Number(), [value, name](Job& job) {
      engine::RunResult r = job.EvaluateInside(name);
      if (r.Ok) *value = r.Value;
    });
  }
  caller.SetLocal("dbg", ran ? *value : std::string());
  if (!ran) {
    std::lock_guard l(t.Mutex);
    return t.J ? "3" : "1";
  }
  return "0";
}

std::string DebugHub::StackFrame(Job& caller, Target& t, std::int64_t index) {
  auto value = std::make_shared<std::string>();
  const std::string callerNs = caller.NamespaceName();
  const Origin from = t.From;
  bool ran = RunInside(t, caller.Number(), [value, index, callerNs, from](Job& job) {
    const int top = job.StackLevel();
    if (index == -1) {
      *value = std::to_string(top);
      return;
    }
    if (index < 0 || index > top) return;
    const int level = static_cast<int>(index);
    std::string context;
    if (level == 0) {
      context = from == Origin::Job ? "JOB" : "DIRECT";
    } else {
      context = job.EvaluateInside("$STACK(" + std::to_string(level) + ")").Value;
    }
    std::vector<std::optional<mlib::ListItem>> items{
        mlib::ListItem{context, false},
        mlib::ListItem{PlaceFor(job.FramePlace(level), job.NamespaceName(), callerNs), false},
        mlib::ListItem{job.FrameCode(level), false}};
    *value = mlib::ListBuild(items);
  });
  if (!ran) {
    // An empty stack: the debugger's loop over the frames runs no turn.
    caller.SetLocal("dbg", index == -1 ? "-1" : "");
    std::lock_guard l(t.Mutex);
    return t.J ? "3" : "1";
  }
  caller.SetLocal("dbg", *value);
  return "0";
}

std::string DebugHub::Reset(Job& caller, Target& t) {
  std::lock_guard l(t.Mutex);
  if (!t.J) return "1";
  if (t.Debugger != caller.Number()) return "3";
  // Terminate first: the job leaves its stop with the halt already pending, so the command
  // it stood before never runs.
  t.J->Terminate();
  Release(t);
  return "0";
}

std::string DebugHub::Run(Job& caller, Target& t) {
  std::lock_guard l(t.Mutex);
  if (!t.J) return "1";
  if (t.Debugger != caller.Number()) return "3";
  // A pause asked for by the attach and not reached yet is dropped: the user said run.
  t.Wanted.PauseAt = kNoPause;
  t.Bump();
  t.Stopped = false;
  t.Changed.notify_all();
  return "0";
}

std::string DebugHub::WaitNext(Job& caller) {
  std::lock_guard lock(FMutex);
  if (FShutdown) return "2";
  if (FWaiting != 0 && FWaiting != caller.Number()) return "2";
  FWaiting = caller.Number();
  FCaught.erase(caller.Number());
  return "0";
}

std::string DebugHub::CancelNext(Job& caller) {
  std::lock_guard lock(FMutex);
  if (FWaiting == caller.Number()) FWaiting = 0;
  FCaught.erase(caller.Number());
  return "0";
}

std::string DebugHub::PollNext(Job& caller) {
  std::lock_guard lock(FMutex);
  auto it = FCaught.find(caller.Number());
  return it == FCaught.end() ? "0" : std::to_string(it->second);
}

}  // namespace zelvar::debug
