#include "server/mono/MonoMachine.h"

#include <cstdlib>
#include <stdexcept>

#include "server/engine/Job.h"
#include "server/storage/Database.h"
#include "server/system/NullDevice.h"
#include "server/system/ServerEnvironment.h"

namespace zelvar::mono {

// Output of the job through the caller's callbacks: "!" (the device's new line) as the
// new-line callback, everything else as counted text. There is no input.
class MonoDevice final : public system::NullDevice {
 public:
  explicit MonoDevice(const ZelvarMonoSettings& s) : FSettings(s) {}
  std::string Name() const override { return "|MONO|"; }
  std::string_view NewLine() const override { return "\r\n"; }
  void Write(std::string_view bytes) override {
    // The caller may show or keep what it is handed: the writes behind it go first.
    storage::CommitPending();
    if (bytes == "\r\n" && FSettings.WriteNewLine) {
      FSettings.WriteNewLine();
      return;
    }
    if (!FSettings.WriteText) return;
    // Pieces of at most the largest counted text the interface carries.
    while (!bytes.empty()) {
      auto piece = bytes.substr(0, ZELVAR_MONO_MAX_STRING);
      FSettings.WriteText(reinterpret_cast<const unsigned char*>(piece.data()),
                          static_cast<int>(piece.size()));
      bytes.remove_prefix(piece.size());
    }
  }

 private:
  const ZelvarMonoSettings& FSettings;
};

MonoMachine::MonoMachine(const ZelvarMonoSettings& settings) : FSettings(settings) {
  system::ServerSettings s;
  s.DataDir = FSettings.DataDirectory;
  s.NoAuth = true;
  FEnv = std::make_unique<system::ServerEnvironment>(s);
  FNamespace = FSettings.NameSpace[0] ? FSettings.NameSpace : "USER";
  if (!FEnv->Db().HasNamespace(FNamespace)) throw std::runtime_error("no namespace " + FNamespace);
  FDevice = std::make_unique<MonoDevice>(FSettings);
  NewJob();
}

MonoMachine::~MonoMachine() {
  FJob.reset();
  FDevice.reset();
  if (FEnv) FEnv->Shutdown();
}

void MonoMachine::NewJob() {
  FJob.reset();
  FJob = std::make_unique<engine::Job>(FEnv->GetMachine(), *FDevice, FNamespace);
  FJob->SetDirectModeRoutine("%srv");
  FJob->SetUserName("UnknownUser");
  if (FSettings.CheckBreak) {
    auto check = FSettings.CheckBreak;
    FJob->SetDebugHook([check](engine::Job& job, const engine::ExecPoint&) {
      if (check()) job.Interrupt();
    });
  }
}

int MonoMachine::Evaluate(const std::string& expression, std::string& result) {
  engine::RunResult r = FJob->Evaluate(expression);
  if (r.Halted) {
    NewJob();
    result.clear();
    return 0;
  }
  result = r.Ok ? r.Value : r.Error;
  return r.Ok ? 0 : 1;
}

int MonoMachine::Execute(const std::string& commands, std::string& result) {
  engine::RunResult r = FJob->Execute(commands);
  result.clear();
  if (r.Halted) {
    NewJob();  // HALT ends the job; the machine goes on with a fresh one
    return 0;
  }
  if (!r.Ok) result = r.Error;
  return r.Ok ? 0 : 1;
}

int MonoMachine::SetParameter(const std::string& name, const std::string& value) {
  if (name.empty()) return 1;
  FJob->SetLocal(name, value);
  return 0;
}

}  // namespace zelvar::mono
