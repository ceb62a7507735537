// zelvar namespace add|list: the namespaces of the store.
#include <cctype>
#include <cstdio>

#include "server/system/ServerEnvironment.h"
#include "apps/zelvar/DataDir.h"
#include "apps/zelvar/ServerVerbs.h"
#include "apps/zelvar/Verbs.h"

namespace zelvar::app {

namespace {

bool IsValidNamespaceName(const std::string& name) {
  if (name.empty() || name.size() > 32) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    unsigned char ch = static_cast<unsigned char>(name[i]);
    if (!(std::isupper(ch) || std::isdigit(ch) || (ch == '%' && i == 0))) return false;
  }
  return true;
}

}  // namespace

int NamespaceMain(const CommandLine& c) {
  const auto& args = c.Args;
  std::string action = args.empty() ? "" : args[0];
  if (!((action == "add" && args.size() == 2) || (action == "list" && args.size() == 1))) {
    std::fprintf(stderr, "zelvar namespace: say add NAME or list\n");
    return 2;
  }
  try {
    system::ServerSettings settings;
    settings.DataDir = DataDirOf(c);
    system::ServerEnvironment env(settings);
    if (action == "list") return PrintLines(env.Db().Namespaces());
    std::string name = args[1];
    for (char& ch : name) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    if (!IsValidNamespaceName(name)) {
      std::fprintf(stderr, "zelvar namespace add: invalid name %s (letters and digits)\n", args[1].c_str());
      return 2;
    }
    if (env.Db().HasNamespace(name)) {
      std::printf("namespace %s exists already\n", name.c_str());
      return 0;
    }
    env.Db().CreateNamespace(name);
    std::printf("namespace %s added\n", name.c_str());
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zelvar namespace: %s\n", e.what());
    return 2;
  }
}

}  // namespace zelvar::app
