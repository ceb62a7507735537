#pragma once
// An object of the class %Routine: a routine being written line by line and saved, or
// compiled. Save returns a %Status: "1", or "0 " followed by the reason.
#include <string>
#include <vector>

#include "server/engine/MObject.h"

namespace zelvar::system {

class ServerEnvironment;

class RoutineObject final : public engine::MObject {
 public:
  RoutineObject(ServerEnvironment& env, std::string fullName)
      : FEnv(env), FFullName(std::move(fullName)) {}

  std::string ClassName() const override { return "%Routine"; }
  engine::MValue Call(engine::Job& job, std::string_view method,
                      std::vector<engine::CallArg>& args) override;
  engine::MValue Get(engine::Job& job, std::string_view property) override;

  // The statuses of the class.
  static std::string Ok() { return "1"; }
  static std::string Failed(const std::string& reason) { return "0 " + reason; }

 private:
  ServerEnvironment& FEnv;
  std::string FFullName;
  std::vector<std::string> FLines;
};

}  // namespace zelvar::system
