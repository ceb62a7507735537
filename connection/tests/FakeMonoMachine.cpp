// A stand-in for the in-process machine library, built in variants that lack one entry point
// each. It evaluates nothing: it echoes, keeps parameters and variables, and writes through
// the output callbacks on request, so that the client side can be checked call by call.
#include <cstring>
#include <map>
#include <string>

#include "server/mono/ZelvarMonoApi.h"

namespace {

bool GCreated = false;
ZelvarMonoSettings GSettings;
std::map<std::string, std::string> GParameters;
std::map<std::string, std::string> GVariables;

std::string Text(const ZelvarMonoString* S) { return std::string(reinterpret_cast<const char*>(S->Data), S->Length); }

int Put(ZelvarMonoString* Out, std::string Text, int Code = 0) {
  if (Text.size() > ZELVAR_MONO_MAX_STRING) Text.resize(ZELVAR_MONO_MAX_STRING);
  Out->Length = static_cast<uint16_t>(Text.size());
  std::memcpy(Out->Data, Text.data(), Text.size());
  return Code;
}

}  // namespace

extern "C" {

#ifndef FAKE_WITHOUT_DEFAULTS
int GetDefaultSettingsVM(ZelvarMonoSettings* Settings) {
  if (Settings->Size != sizeof(ZelvarMonoSettings) || Settings->Version != ZELVAR_MONO_SETTINGS_VERSION) return 1;
  std::strcpy(Settings->DataDirectory, "/default/data");
  std::strcpy(Settings->NameSpace, "DEFAULT");
  return 0;
}
#endif

#ifndef FAKE_WITHOUT_CREATE
int CreateZelvarMonoVM(const ZelvarMonoSettings* Settings) {
  if (GCreated) return ZELVAR_MONO_ALREADY_CREATED;
  if (std::strcmp(Settings->NameSpace, "BROKEN") == 0) return 7;
  GSettings = *Settings;
  GCreated = true;
  return ZELVAR_MONO_OK;
}
#endif

#ifndef FAKE_WITHOUT_FREE
void FreeZelvarMonoVM(void) {
  GCreated = false;
  GVariables.clear();
}
#endif

int EvaluateZelvarMonoVM(const ZelvarMonoString* Expression, ZelvarMonoString* Result) {
  const std::string E = Text(Expression);
  if (E == "namespace") return Put(Result, GSettings.NameSpace);
  if (E == "directory") return Put(Result, GSettings.DataDirectory);
  if (E.rfind("var ", 0) == 0) return Put(Result, GVariables[E.substr(4)]);
  if (E == "bad") return Put(Result, "<UNDEFINED>bad", 1);
  return Put(Result, "eval:" + E);
}

int ExecuteZelvarMonoVM(const ZelvarMonoString* CommandLine, ZelvarMonoString* Result) {
  const std::string C = Text(CommandLine);
  if (C == "s @%1=%2") {
    GVariables[GParameters["%1"]] = GParameters["%2"];
    return Put(Result, "");
  }
  if (C == "k @%1") {
    GVariables.erase(GParameters["%1"]);
    return Put(Result, "");
  }
  if (C == "out") {
    GSettings.WriteText(reinterpret_cast<const unsigned char*>("abc"), 3);
    GSettings.WriteChar('!');
    GSettings.WriteNewLine();
    GSettings.WriteTab(2);
    GSettings.WriteText(reinterpret_cast<const unsigned char*>("def"), 3);
    return Put(Result, std::to_string(GSettings.CheckBreak()));
  }
  return Put(Result, "exec:" + C);
}

int SetParameterZelvarMonoVM(const char* Name, const ZelvarMonoString* Value) {
  GParameters[Name] = Text(Value);
  return 0;
}

}  // extern "C"
