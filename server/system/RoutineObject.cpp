/*
 * Serves the M calls on a %Routine object. Write and WriteLine gather text in FLines, and Save
 * writes those lines to the store under the object's name. Compile compiles what the store holds
 * for that name, not FLines, so new writes need a Save before a Compile sees them. The name is
 * parsed anew on each Save or Compile.
 */
#include "server/system/RoutineObject.h"

#include "server/system/ServerEnvironment.h"
#include "server/engine/Job.h"
#include "server/engine/MError.h"

namespace zelvar::system {

engine::MValue RoutineObject::Call(engine::Job& job, std::string_view method,
                                   std::vector<engine::CallArg>& args) {
  if (method == "WriteLine" || method == "Write") {
    std::string text = args.empty() ? "" : args[0].Value.Str();
    // Write continues the last line, and with no lines yet it starts one: Write("a"), Write("b"),
    // WriteLine("c") leaves "ab" and "c".
    if (method == "Write" && !FLines.empty()) FLines.back() += text;
    else FLines.push_back(std::move(text));
    return engine::MValue("1");
  }
  if (method == "Save") {
    auto id = RoutineStore::Parse(FFullName);
    if (!id) return engine::MValue(Failed("ERROR #5001: Invalid routine name '" + FFullName + "'"));
    std::string failure = FEnv.Routines().Save(job.NamespaceName(), *id, FLines);
    if (!failure.empty()) return engine::MValue(Failed("ERROR #5002: " + failure));
    return engine::MValue(Ok());
  }
  if (method == "Compile") {
    auto id = RoutineStore::Parse(FFullName);
    if (!id) {
      job.WriteOut("Invalid routine name '" + FFullName + "'\r\n");
      return engine::MValue(Failed("ERROR #5001: Invalid routine name '" + FFullName + "'"));
    }
    // The compiler's messages go straight to the job's output; only the error count decides the
    // status.
    int errors = FEnv.Compiler().Compile(job.NamespaceName(), *id,
                                         [&](std::string_view text) { job.WriteOut(text); });
    return engine::MValue(errors == 0 ? Ok() : Failed("ERROR #5003: compile errors"));
  }
  if (method == "Clear") {
    FLines.clear();
    return engine::MValue("1");
  }
  return MObject::Call(job, method, args);
}

engine::MValue RoutineObject::Get(engine::Job& job, std::string_view property) {
  if (property == "Name") return engine::MValue(FFullName);
  if (property == "LineCount") return engine::MValue::Int(static_cast<std::int64_t>(FLines.size()));
  return MObject::Get(job, property);
}

}  // namespace zelvar::system
