// The exported C entry points of libzelvarmono.so.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "server/mono/MonoMachine.h"
#include "server/storage/Database.h"
#include "server/mono/ZelvarMonoApi.h"

// The entry points get default visibility, so they stay in the library's dynamic symbol table
// where dlsym can find them.
#define ZELVAR_EXPORT __attribute__((visibility("default")))

namespace {

// Every entry point except GetDefaultSettingsVM holds this lock, so calls from several threads
// reach the single machine one at a time.
std::mutex gMutex;
std::unique_ptr<zelvar::mono::MonoMachine> gMachine;
ZelvarMonoSettings gSettings;  // the machine keeps a reference to its callbacks

// A non-empty XDG_DATA_HOME comes first, giving $XDG_DATA_HOME/zelvar. Otherwise HOME gives
// ~/.local/share/zelvar. With neither set, the relative zelvar-data is used, so it depends on the
// working directory.
std::string DefaultDataDirectory() {
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) return std::string(xdg) + "/zelvar";
  if (const char* home = std::getenv("HOME"); home && *home) return std::string(home) + "/.local/share/zelvar";
  return "zelvar-data";
}

// A null string reads as empty, and Length is clamped to ZELVAR_MONO_MAX_STRING.
std::string In(const ZelvarMonoString* s) {
  if (!s) return {};
  std::size_t n = s->Length;
  if (n > ZELVAR_MONO_MAX_STRING) n = ZELVAR_MONO_MAX_STRING;
  return std::string(reinterpret_cast<const char*>(s->Data), n);
}

void Out(ZelvarMonoString* s, const std::string& text) {
  if (!s) return;
  // The length field is 16 bits: longer results are cut (M values are at most 32767).
  std::size_t n = text.size() < 65535 && text.size() <= ZELVAR_MONO_MAX_STRING ? text.size()
                                                                              : ZELVAR_MONO_MAX_STRING;
  // For example, a 40000-byte result copies 32768 bytes, which still fits the 16-bit Length. A
  // null result pointer is skipped, but the caller still gets the return code.
  std::memcpy(s->Data, text.data(), n);
  s->Length = static_cast<uint16_t>(n);
}

}  // namespace

extern "C" {

// Needs no machine and takes no lock. A record with the wrong Size or Version is left untouched.
ZELVAR_EXPORT int GetDefaultSettingsVM(ZelvarMonoSettings* settings) {
  if (!settings || settings->Size != sizeof(ZelvarMonoSettings) ||
      settings->Version != ZELVAR_MONO_SETTINGS_VERSION)
    return 1;
  std::string dir = DefaultDataDirectory();
  std::memset(settings->DataDirectory, 0, sizeof settings->DataDirectory);
  std::memset(settings->NameSpace, 0, sizeof settings->NameSpace);
  // The memset followed by strncpy of size minus one keeps the last byte zero, so both fields stay
  // NUL-terminated.
  std::strncpy(settings->DataDirectory, dir.c_str(), sizeof settings->DataDirectory - 1);
  std::strncpy(settings->NameSpace, "USER", sizeof settings->NameSpace - 1);
  settings->WriteText = nullptr;
  settings->WriteChar = nullptr;
  settings->WriteNewLine = nullptr;
  settings->WriteTab = nullptr;
  settings->CheckBreak = nullptr;
  return 0;
}

ZELVAR_EXPORT int CreateZelvarMonoVM(const ZelvarMonoSettings* settings) {
  std::lock_guard lock(gMutex);
  // A second create returns before gSettings is overwritten, so the running machine's settings
  // stay as they are.
  if (gMachine) return ZELVAR_MONO_ALREADY_CREATED;
  if (!settings || settings->Size != sizeof(ZelvarMonoSettings) ||
      settings->Version != ZELVAR_MONO_SETTINGS_VERSION)
    return 2;
  gSettings = *settings;
  // The caller's arrays may lack a terminator. Forcing the last byte to NUL bounds the strings
  // MonoMachine reads from them.
  gSettings.DataDirectory[sizeof gSettings.DataDirectory - 1] = '\0';
  gSettings.NameSpace[sizeof gSettings.NameSpace - 1] = '\0';
  try {
    gMachine = std::make_unique<zelvar::mono::MonoMachine>(gSettings);
  } catch (const std::exception&) {
    // Any std::exception from the constructor gives 3, such as an unopenable store or an unknown
    // namespace.
    return 3;
  }
  return ZELVAR_MONO_OK;
}

ZELVAR_EXPORT void FreeZelvarMonoVM(void) {
  std::lock_guard lock(gMutex);
  gMachine.reset();
}

ZELVAR_EXPORT int EvaluateZelvarMonoVM(const ZelvarMonoString* expression, ZelvarMonoString* result) {
  std::lock_guard lock(gMutex);
  // 2 means no machine exists; otherwise 0 or 1 comes from the machine, with the value or error
  // text in result.
  if (!gMachine) return 2;
  std::string r;
  int rc = gMachine->Evaluate(In(expression), r);
  zelvar::storage::CommitPending();  // the caller is outside the server
  Out(result, r);
  return rc;
}

ZELVAR_EXPORT int ExecuteZelvarMonoVM(const ZelvarMonoString* commandLine, ZelvarMonoString* result) {
  std::lock_guard lock(gMutex);
  if (!gMachine) return 2;
  std::string r;
  int rc = gMachine->Execute(In(commandLine), r);
  zelvar::storage::CommitPending();
  Out(result, r);
  return rc;
}

ZELVAR_EXPORT int SetParameterZelvarMonoVM(const char* name, const ZelvarMonoString* value) {
  std::lock_guard lock(gMutex);
  // A missing machine or a null name gives 2. An empty name reaches MonoMachine, which answers 1.
  if (!gMachine || !name) return 2;
  return gMachine->SetParameter(name, In(value));
}

}  // extern "C"
