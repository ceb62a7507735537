#pragma once
// Objects of built-in classes, reached through object references (orefs) held in locals:
// s rou=##class(%Routine).%New("X.INT") d rou.WriteLine(x). The server adds its classes
// through the Registries; the engine only dispatches.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "server/engine/Locals.h"
#include "server/engine/MValue.h"

namespace zelvar::engine {

class Job;

// One actual argument of a method or native routine.
struct CallArg {
  MValue Value;        // the value (for a by-reference argument: the variable's value, if any)
  bool Given = false;  // false for a missing argument: $$f(1,,3)
  VarPtr Ref;          // set for .x: the caller's variable, to read or fill
};

class MObject {
 public:
  virtual ~MObject() = default;
  virtual std::string ClassName() const = 0;
  // Raises <METHOD DOES NOT EXIST> unless overridden.
  virtual MValue Call(Job& job, std::string_view method, std::vector<CallArg>& args);
  // Raises <PROPERTY DOES NOT EXIST> unless overridden.
  virtual MValue Get(Job& job, std::string_view property);
  virtual void Set(Job& job, std::string_view property, const MValue& value);
};

}  // namespace zelvar::engine
