// zelvar init: prepares a data directory (namespaces, system routines), optionally with an
// account and the sample routines and globals in SAMPLES.
#include <cstdio>

#include "server/net/RandomToken.h"
#include "server/system/ServerEnvironment.h"
#include "server/engine/Job.h"
#include "server/engine/BufferDevice.h"
#include "apps/zelvar/DataDir.h"
#include "apps/zelvar/ServerVerbs.h"
#include "apps/zelvar/Verbs.h"

namespace zelvar::app {

namespace {

struct Sample {
  const char* Name;
  const char* Type;
  std::vector<std::string> Lines;
};

const std::vector<Sample>& Samples() {
  static const std::vector<Sample> samples = {
      {"HELLO", "INT",
       {"HELLO ; the first routine: d ^HELLO", " w \"Hello from Zelvar\",!", " q",
        "SQUARE(n) ; $$SQUARE^HELLO(n)", " q n*n"}},
      {"SHOP", "INC", {"#; shop constants", "#define TAX 0.2", "#define PRICE(%p) (%p*(1+$$$TAX))"}},
      {"SHOP", "MAC",
       {"#include SHOP", "SHOP ; prices with tax: d ^SHOP", " n item s item=\"\"",
        " f  s item=$o(^Shop(item)) q:item=\"\"  w item,?12,$j($$$PRICE(^Shop(item)),8,2),!", " q"}},
  };
  return samples;
}

void LoadSamples(system::ServerEnvironment& env) {
  for (const auto& s : Samples()) {
    system::RoutineId id{s.Name, s.Type};
    if (env.Routines().Exists("SAMPLES", id)) continue;
    env.Routines().Save("SAMPLES", id, s.Lines);
  }
  engine::BufferDevice out;
  engine::Job job(env.GetMachine(), out, "SAMPLES");
  job.Execute("i '$d(^Shop) s ^Shop(\"apple\")=0.5,^Shop(\"bread\")=2.2,^Shop(\"cheese\")=4.75");
  job.Execute("i '$d(^Person) s ^Person(1)=$lb(\"Ada\",\"London\",1815),^Person(2)=$lb(\"Grace\",\"New York\",1906),^Person(1,\"note\")=\"first programmer\"");
  system::RoutineId mac{"SHOP", "MAC"};
  env.Compiler().Compile("SAMPLES", mac, [](std::string_view) {});
}

}  // namespace

int InitMain(const CommandLine& c) {
  std::vector<std::string> args = c.Args;
  std::string error;
  auto user = TakeOption(args, "--user", error);
  bool generate = TakeFlag(args, "--generate-password");
  bool samples = TakeFlag(args, "--samples");
  std::optional<std::string> password;
  if (user && !generate) {
    password = ObtainPassword(args, true, error);
    if (!password) {
      std::fprintf(stderr, "zelvar init: %s\n", error.c_str());
      return 2;
    }
  }
  if (error.empty() && !args.empty()) error = "unexpected argument " + args[0];
  if (!error.empty()) {
    std::fprintf(stderr, "zelvar init: %s\n", error.c_str());
    return 2;
  }
  try {
    system::ServerSettings settings;
    settings.DataDir = DataDirOf(c);
    system::ServerEnvironment env(settings);
    if (user) {
      if (!system::AccountStore::IsValidUserName(*user)) {
        std::fprintf(stderr, "zelvar init: invalid user name\n");
        return 2;
      }
      if (generate) password = net::RandomToken(9);
      env.Accounts().SetPassword(*user, *password);
      if (generate)
        std::printf("account %s, password %s (shown only now; change it with zelvar user add %s)\n",
                    user->c_str(), password->c_str(), user->c_str());
      else
        std::printf("account %s ready\n", user->c_str());
    }
    if (samples) LoadSamples(env);
    std::printf("data directory %s ready\n", settings.DataDir.c_str());
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zelvar init: %s\n", e.what());
    return 2;
  }
}

}  // namespace zelvar::app
