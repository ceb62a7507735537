#pragma once
// The in-process machine library: loading it by name, its entry points, and the calls that
// hand texts to it as 16-bit-length-prefixed byte strings. Failures raise std::runtime_error
// with the messages the programs show ("Failed to load libzelvarmono.so.", "Function
// CreateZelvarMonoVM not found", ...).
#include <string>
#include <string_view>
#include <vector>

#include "server/mono/ZelvarMonoApi.h"

namespace orvane::connection {

class TMonoMachine {
 public:
  TMonoMachine() = default;
  ~TMonoMachine();
  TMonoMachine(const TMonoMachine&) = delete;
  TMonoMachine& operator=(const TMonoMachine&) = delete;

  // Where the library is looked for, in order: where it is installed next to the program
  // (<dir of the executable>/../lib/orvane), where the build puts it (<dir>/../lib), then the
  // plain name through the dynamic loader's own search. No path of the build machine is
  // compiled in, so an installed program never picks up a stale build.
  static std::vector<std::string> DefaultLibraryCandidates();

  // Loads the first candidate that loads and resolves the entry points.
  void Load(const std::vector<std::string>& Candidates);
  bool Loaded() const { return FLibrary != nullptr; }

  // GetDefaultSettingsVM then CreateZelvarMonoVM, with the result codes turned into errors.
  void GetDefaultSettings(ZelvarMonoSettings& Settings);
  void Create(const ZelvarMonoSettings& Settings);
  bool Created() const { return FCreated; }
  // FreeZelvarMonoVM when created, then unloads the library.
  void Unload();

  // Raise std::length_error for a text beyond 32768 bytes (never truncated).
  std::string Evaluate(std::string_view Expression);
  std::string Execute(std::string_view CommandLine);
  void SetParameter(const char* Name, std::string_view Value);

 private:
  void* FLibrary = nullptr;
  bool FCreated = false;
  GetDefaultSettingsVMProc FGetDefaultSettings = nullptr;
  CreateZelvarMonoVMProc FCreate = nullptr;
  FreeZelvarMonoVMProc FFree = nullptr;
  EvaluateZelvarMonoVMProc FEvaluate = nullptr;
  ExecuteZelvarMonoVMProc FExecute = nullptr;
  SetParameterZelvarMonoVMProc FSetParameter = nullptr;
};

}  // namespace orvane::connection
