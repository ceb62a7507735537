/*
 * Registers the server's native labels, class methods and $VIEW entry on the machine: session
 * labels under %zelvar, routine tools under %R, %apiOBJ, %T and %Routine, and the sign-on class
 * methods. Each handler reads its arguments through Arg, which turns a missing or omitted argument
 * into "". Routine handlers parse names with RoutineStore::Parse before reaching the store through
 * the environment. Results go back by return value or through by-reference arrays filled by
 * FillArray.
 */
#include "server/system/SystemRoutines.h"

#include "server/system/AsciiUpper.h"
#include "server/system/JobSession.h"
#include "server/system/RoutineObject.h"
#include "server/system/ServerEnvironment.h"
#include "server/system/SessionDevice.h"
#include "server/engine/Job.h"
#include "server/engine/Locals.h"
#include "server/engine/MError.h"
#include "server/engine/mlib/MFunctions.h"
#include "server/storage/KeyCodec.h"

namespace zelvar::system {

namespace {

using engine::CallArg;
using engine::Job;
using engine::MValue;

std::string Arg(const std::vector<CallArg>& args, std::size_t i) {
  return i < args.size() && args[i].Given ? args[i].Value.Str() : std::string();
}

// The namespace argument of the %R labels: given and not empty, else the job's own.
std::string NamespaceArg(Job& job, const std::vector<CallArg>& args, std::size_t i) {
  std::string ns = AsciiUpper(Arg(args, i));
  if (ns.empty()) return job.NamespaceName();
  return ns;
}

RoutineId RoutineArg(const std::vector<CallArg>& args, std::size_t i) {
  auto id = RoutineStore::Parse(Arg(args, i));
  // The bad text is reported with a leading "*" in the error's extra text.
  if (!id) throw MError("ILLEGAL VALUE", "*" + Arg(args, i));
  return *id;
}

SessionDevice* SessionDeviceOf(Job& job) {
  return dynamic_cast<SessionDevice*>(&job.Principal());
}

JobSession* SessionOf(Job& job) {
  auto* device = SessionDeviceOf(job);
  return device ? device->Owner() : nullptr;
}

// Replaces the by-reference variable with var(1..n) = values (and var = top when given).
// The values are moved in: a routine's lines are not copied once more on their way.
void FillArray(CallArg& a, std::vector<std::string> values, const std::optional<std::string>& top = std::nullopt) {
  // A by-value argument gets nothing, and the values are dropped.
  if (!a.Ref) return;
  engine::LocalVar& var = *a.Ref;
  var.Clear();
  std::vector<std::string> keys(1);
  for (std::size_t i = 0; i < values.size(); ++i) {
    keys[0].clear();
    // Each subscript is encoded into the key form the locals use, in one reused buffer; values
    // {"a","b"} with top "2" give var="2", var(1)="a", var(2)="b".
    storage::AppendSubscript(keys[0], std::to_string(i + 1));
    engine::LocalNode& node = engine::locals::Ensure(var, keys);
    node.Value = MValue(std::move(values[i]));
    node.HasValue = true;
  }
  if (top) {
    var.Value = MValue(*top);
    var.HasValue = true;
  }
}

void RegisterSessionLabels(ServerEnvironment& env, engine::Registries& reg) {
  // wo^%srv: one item; in a terminal request (or outside a session) it is printed text.
  reg.AddNativeLabel("%zelvar", "item", [](Job& job, std::vector<CallArg>& args, bool) {
    std::string value = Arg(args, 0);
    auto* device = SessionDeviceOf(job);
    // Inside a session with a bound sink the value goes out as an item; otherwise, as between
    // requests, it is written as text.
    if (device && device->Sink() && &job.Principal() == device) device->Sink()->Item(value);
    else job.WriteOut(value);
    return MValue();
  });
  // $$callback^%zelvar(command): the client computes a result (its OnCallback).
  reg.AddNativeLabel("%zelvar", "callback", [](Job& job, std::vector<CallArg>& args, bool) {
    auto* device = SessionDeviceOf(job);
    // Outside a session or between requests there is no client to ask, so the result is empty.
    if (!device || !device->Sink()) return MValue();
    auto answer = device->Sink()->Callback(Arg(args, 0));
    // No answer from the sink ends the call with an INTERRUPT error.
    if (!answer) throw MError("INTERRUPT");
    return MValue(*answer);
  });
  reg.AddNativeLabel("%zelvar", "subs", [&env](Job& job, std::vector<CallArg>& args, bool) {
    JobSession* session = SessionOf(job);
    std::string name = Arg(args, 0);
    if (!session || name.empty()) return MValue("0");
    // A true second argument subscribes, passing the third argument's truth as the flag; anything
    // else unsubscribes.
    if (args.size() > 1 && args[1].Value.Truth())
      env.Hub().Subscribe(name, session, args.size() > 2 && args[2].Value.Truth());
    else
      env.Hub().Unsubscribe(name, session);
    return MValue("1");
  });
  reg.AddNativeLabel("%zelvar", "post", [&env](Job& job, std::vector<CallArg>& args, bool) {
    std::string name = Arg(args, 0);
    if (name.empty()) throw MError("ILLEGAL VALUE", "*event name");
    // The sending session is null outside a session; the result is whatever number Post reports.
    return MValue::Int(env.Hub().Post(name, Arg(args, 1), SessionOf(job)));
  });
}

void RegisterRoutineLabels(ServerEnvironment& env, engine::Registries& reg) {
  // $$ROUTINE^%R(name.type,.lines,.errs,flags,,,namespace): lines(1..n); 1 when found.
  reg.AddNativeLabel("%R", "ROUTINE", [&env](Job& job, std::vector<CallArg>& args, bool) {
    RoutineId id = RoutineArg(args, 0);
    std::vector<std::string> lines;
    // The namespace is the seventh argument; Read throws NAMESPACE for an unknown one.
    bool found = env.Routines().Read(NamespaceArg(job, args, 6), id, lines);
    if (args.size() > 1) FillArray(args[1], std::move(lines));
    // errs is 0 when found, else 1 with errs(1) holding the message.
    if (args.size() > 2) FillArray(args[2], found ? std::vector<std::string>{}
                                                   : std::vector<std::string>{"routine " + id.FullName() + " does not exist"},
                                   std::to_string(found ? 0 : 1));
    return MValue(found ? "1" : "0");
  });
  reg.AddNativeLabel("%R", "EXIST", [&env](Job& job, std::vector<CallArg>& args, bool) {
    auto id = RoutineStore::Parse(Arg(args, 0));
    // Unlike ROUTINE, a bad name answers 0 here instead of raising an error; DATE and DEL do the
    // same.
    if (!id) return MValue("0");
    return MValue(env.Routines().Exists(NamespaceArg(job, args, 1), *id) ? "1" : "0");
  });
  // $$DATE^%R(name.type,format,namespace): the date stamp, new with every save.
  reg.AddNativeLabel("%R", "DATE", [&env](Job& job, std::vector<CallArg>& args, bool) {
    auto id = RoutineStore::Parse(Arg(args, 0));
    if (!id) return MValue("");
    return MValue(env.Routines().Date(NamespaceArg(job, args, 2), *id));
  });
  reg.AddNativeLabel("%R", "DEL", [&env](Job& job, std::vector<CallArg>& args, bool) {
    auto id = RoutineStore::Parse(Arg(args, 0));
    if (!id) return MValue("0");
    return MValue(env.Routines().Delete(NamespaceArg(job, args, 1), *id) ? "1" : "0");
  });

  // DecomposeStatus^%apiOBJ(status,.errs,flags): errs = count, errs(i) = one error line.
  reg.AddNativeLabel("%apiOBJ", "DecomposeStatus", [](Job&, std::vector<CallArg>& args, bool) {
    std::string status = Arg(args, 0);
    std::vector<std::string> lines;
    // A status starting with 1 yields no lines and a count of 0.
    if (status.empty() || status[0] != '1') {
      std::string text = status.rfind("0 ", 0) == 0 ? status.substr(2) : status;
      std::size_t start = 0;
      for (;;) {
        auto nl = text.find('\n', start);
        // Splits on LF, drops a trailing CR and skips empty lines: "0 A\r\nB" gives "A" and "B".
        std::string line = text.substr(start, nl == std::string::npos ? nl : nl - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) lines.push_back(line);
        if (nl == std::string::npos) break;
        start = nl + 1;
      }
      // A failed status without text, including "", still counts as one error.
      if (lines.empty()) lines.push_back("ERROR: unknown error");
    }
    if (args.size() > 1) FillArray(args[1], lines, std::to_string(lines.size()));
    return MValue(std::to_string(lines.size()));
  });

  // INT^%T: %TIM is the time of day.
  reg.AddNativeLabel("%T", "INT", [](Job& job, std::vector<CallArg>&, bool) {
    auto now = mlib::LocalNow();
    // The seconds part of the local time, formatted by ZTime with format 4.
    job.SetLocal("%TIM", mlib::ZTime(std::to_string(now.Seconds), 4, std::nullopt));
    return MValue();
  });

  reg.AddClassMethod("%Routine", "%New", [&env](Job& job, std::vector<CallArg>& args) {
    // The name is kept as given and only checked when Save or Compile runs.
    return job.NewObject(std::make_shared<RoutineObject>(env, Arg(args, 0)));
  });
  reg.AddClassMethod("%Routine", "Delete", [&env](Job& job, std::vector<CallArg>& args) {
    auto id = RoutineStore::Parse(Arg(args, 0));
    if (!id) return MValue(RoutineObject::Failed("ERROR #5001: Invalid routine name '" + Arg(args, 0) + "'"));
    // Ok is returned whether or not a routine existed.
    env.Routines().Delete(job.NamespaceName(), *id);
    return MValue(RoutineObject::Ok());
  });
  reg.AddClassMethod("%Routine", "Exists", [&env](Job& job, std::vector<CallArg>& args) {
    auto id = RoutineStore::Parse(Arg(args, 0));
    return MValue(id && env.Routines().Exists(job.NamespaceName(), *id) ? "1" : "0");
  });

  // $v("rou","c",name): compiles a stored routine (INT when no type is given), printing the
  // compiler's messages; 1 when it compiled.
  reg.AddView("rou", [&env](Job& job, std::vector<MValue>& args) {
    std::string op = args.size() > 1 ? args[1].Str() : "";
    // Only the operation c, in either case, exists; a missing name reads as "", which Parse
    // rejects.
    if (op != "c" && op != "C") throw MError("FUNCTION", "$VIEW(\"rou\") takes \"c\"");
    std::string name = args.size() > 2 ? args[2].Str() : "";
    auto id = RoutineStore::Parse(name);
    if (!id) throw MError("ILLEGAL VALUE", "*" + name);
    // Compiled in the job's own namespace, with the compiler's lines printed on the job's output.
    int errors = env.Compiler().Compile(job.NamespaceName(), *id,
                                        [&](std::string_view text) { job.WriteOut(text); });
    return MValue(errors == 0 ? "1" : "0");
  });
}

void RegisterSignOn(ServerEnvironment& env, engine::Registries& reg) {
  reg.AddClassMethod("%SYSTEM.Security", "Login", [&env](Job& job, std::vector<CallArg>& args) {
    return MValue(env.SignOn(job, Arg(args, 0), Arg(args, 1)) ? "1" : "0");
  });
  reg.AddClassMethod("%SYSTEM.License", "Login", [](Job&, std::vector<CallArg>&) {
    // Always succeeds.
    return MValue("1");
  });
}

}  // namespace

void RegisterSystemRoutines(ServerEnvironment& env) {
  engine::Registries& reg = env.GetMachine().Registry();
  RegisterSessionLabels(env, reg);
  RegisterRoutineLabels(env, reg);
  RegisterSignOn(env, reg);
  // Starting a job from M is handed to BackgroundJobs, and Jobs() is looked up anew at each start.
  env.GetMachine().SetJobStarter([&env](Job& parent, const engine::JobRequest& request) {
    return env.Jobs().Start(parent, request);
  });
}

}  // namespace zelvar::system
