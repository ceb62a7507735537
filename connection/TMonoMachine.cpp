#include "connection/TMonoMachine.h"

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace orvane::connection {

namespace {

constexpr const char* kLibraryName = "libzelvarmono.so";

std::string ExecutableDirectory() {
  char Path[4096];
  const ssize_t Length = ::readlink("/proc/self/exe", Path, sizeof Path - 1);
  if (Length <= 0) return {};
  std::string Text(Path, static_cast<std::size_t>(Length));
  const std::size_t Slash = Text.rfind('/');
  return Slash == std::string::npos ? std::string() : Text.substr(0, Slash);
}

void Fill(ZelvarMonoString& Target, std::string_view Text) {
  if (Text.size() > ZELVAR_MONO_MAX_STRING)
    throw std::length_error("Text too long for the in-process machine (at most 32768 bytes).");
  Target.Length = static_cast<std::uint16_t>(Text.size());
  if (!Text.empty()) std::memcpy(Target.Data, Text.data(), Text.size());
}

std::string TextOf(const ZelvarMonoString& Source) {
  // A length of 65535 from a faulty machine must not read beyond the record.
  const std::size_t Length = std::min<std::size_t>(Source.Length, ZELVAR_MONO_MAX_STRING);
  return std::string(reinterpret_cast<const char*>(Source.Data), Length);
}

}  // namespace

TMonoMachine::~TMonoMachine() { Unload(); }

std::vector<std::string> TMonoMachine::DefaultLibraryCandidates() {
  std::vector<std::string> Candidates;
  const std::string Directory = ExecutableDirectory();
  if (!Directory.empty()) {
    Candidates.push_back(Directory + "/../lib/orvane/" + kLibraryName);  // installed
    Candidates.push_back(Directory + "/../lib/" + kLibraryName);         // the build tree
  }
  Candidates.push_back(kLibraryName);
  return Candidates;
}

void TMonoMachine::Load(const std::vector<std::string>& Candidates) {
  Unload();
  for (const std::string& File : Candidates) {
    FLibrary = ::dlopen(File.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (FLibrary) break;
  }
  if (!FLibrary) throw std::runtime_error("Failed to load libzelvarmono.so.");
  auto Resolve = [this](const char* Name) {
    void* Symbol = ::dlsym(FLibrary, Name);
    if (!Symbol) {
      ::dlclose(FLibrary);
      FLibrary = nullptr;
      throw std::runtime_error(std::string("Function ") + Name + " not found");
    }
    return Symbol;
  };
  FCreate = reinterpret_cast<CreateZelvarMonoVMProc>(Resolve("CreateZelvarMonoVM"));
  FFree = reinterpret_cast<FreeZelvarMonoVMProc>(Resolve("FreeZelvarMonoVM"));
  FGetDefaultSettings = reinterpret_cast<GetDefaultSettingsVMProc>(Resolve("GetDefaultSettingsVM"));
  FEvaluate = reinterpret_cast<EvaluateZelvarMonoVMProc>(Resolve("EvaluateZelvarMonoVM"));
  FExecute = reinterpret_cast<ExecuteZelvarMonoVMProc>(Resolve("ExecuteZelvarMonoVM"));
  FSetParameter = reinterpret_cast<SetParameterZelvarMonoVMProc>(Resolve("SetParameterZelvarMonoVM"));
}

void TMonoMachine::GetDefaultSettings(ZelvarMonoSettings& Settings) {
  if (FGetDefaultSettings(&Settings) != 0) throw std::runtime_error("Function GetDefaultSettingsVM failed");
}

void TMonoMachine::Create(const ZelvarMonoSettings& Settings) {
  const int Result = FCreate(&Settings);
  if (Result == ZELVAR_MONO_ALREADY_CREATED)
    throw std::runtime_error("CreateZelvarMonoVM: ZelvarMono virtual machine already been created");
  if (Result != ZELVAR_MONO_OK) throw std::runtime_error("Function CreateZelvarMonoVM failed");
  FCreated = true;
}

void TMonoMachine::Unload() {
  if (!FLibrary) return;
  if (FCreated) FFree();
  FCreated = false;
  ::dlclose(FLibrary);
  FLibrary = nullptr;
}

namespace {

// Evaluate and Execute take the same pair of strings: the text in, the machine's answer out.
std::string Call(int (*Entry)(const ZelvarMonoString*, ZelvarMonoString*), std::string_view Text) {
  auto In = std::make_unique<ZelvarMonoString>();
  auto Out = std::make_unique<ZelvarMonoString>();
  Fill(*In, Text);
  Out->Length = 0;
  Entry(In.get(), Out.get());
  return TextOf(*Out);
}

}  // namespace

std::string TMonoMachine::Evaluate(std::string_view Expression) { return Call(FEvaluate, Expression); }

std::string TMonoMachine::Execute(std::string_view CommandLine) { return Call(FExecute, CommandLine); }

void TMonoMachine::SetParameter(const char* Name, std::string_view Value) {
  auto In = std::make_unique<ZelvarMonoString>();
  Fill(*In, Value);
  FSetParameter(Name, In.get());
}

}  // namespace orvane::connection
