#pragma once
// The in-process machine behind libzelvarmono.so: one server environment over a data
// directory and one job whose principal device hands its output to the caller's callbacks.
// The process that loads the library works on its own data files, so there is no sign-on.
#include <memory>
#include <string>

#include "server/mono/ZelvarMonoApi.h"

namespace zelvar::system {
class ServerEnvironment;
}
namespace zelvar::engine {
class Job;
}

namespace zelvar::mono {

class MonoDevice;

class MonoMachine {
 public:
  // Throws on failure (store cannot be opened, unknown namespace).
  explicit MonoMachine(const ZelvarMonoSettings& settings);
  ~MonoMachine();

  // 0 when it ran; 1 with the error text in result after an uncaught M error.
  int Evaluate(const std::string& expression, std::string& result);
  int Execute(const std::string& commands, std::string& result);
  int SetParameter(const std::string& name, const std::string& value);

 private:
  void NewJob();

  ZelvarMonoSettings FSettings;
  std::unique_ptr<system::ServerEnvironment> FEnv;
  std::unique_ptr<MonoDevice> FDevice;
  std::unique_ptr<engine::Job> FJob;
  std::string FNamespace;
};

}  // namespace zelvar::mono
