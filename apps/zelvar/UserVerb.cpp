// zelvar user add|remove|list: the accounts that may sign on.
#include <cstdio>

#include "server/storage/Database.h"
#include "server/system/AccountStore.h"
#include "server/system/ServerEnvironment.h"
#include "apps/zelvar/DataDir.h"
#include "apps/zelvar/ServerVerbs.h"
#include "apps/zelvar/Verbs.h"

namespace zelvar::app {

// The first argument is the action and is removed from args; what remains must be the user name
// plus any password option. Exit status: 2 for a bad command line, an invalid name or any
// exception; 1 when remove finds no such user; 0 on success.
int UserMain(const CommandLine& c) {
  std::vector<std::string> args = c.Args;
  std::string error;
  std::string action = args.empty() ? "" : args[0];
  if (!args.empty()) args.erase(args.begin());
  if (action != "add" && action != "remove" && action != "list") {
    std::fprintf(stderr, "zelvar user: say add NAME, remove NAME or list\n");
    return 2;
  }
  std::optional<std::string> password;
  if (action == "add") {
    // This runs before the count check below because ObtainPassword takes --password-file and its
    // value out of args. Otherwise "add bob --password-file F" would count as three names. With
    // confirm set, a terminal prompt asks twice.
    password = ObtainPassword(args, true, error);
    if (!password) {
      std::fprintf(stderr, "zelvar user add: %s\n", error.c_str());
      return 2;
    }
  }
  // list needs an empty args, while add and remove need exactly one name. For "list bob", true !=
  // false fails with "takes no name". For "add" with no name, false != true fails. For "add bob
  // extra", size 2 fails.
  if ((action == "list") != args.empty() || args.size() > 1) {
    std::fprintf(stderr, "zelvar user %s: %s\n", action.c_str(),
                 action == "list" ? "takes no name" : "give exactly one user name");
    return 2;
  }
  try {
    system::ServerSettings settings;
    settings.DataDir = c.DataDir.empty() ? DefaultDataDir() : c.DataDir;
    system::ServerEnvironment env(settings);
    if (action == "list") {
      for (const auto& name : env.Accounts().Users()) std::printf("%s\n", name.c_str());
      return 0;
    }
    const std::string& name = args[0];
    if (!system::AccountStore::IsValidUserName(name)) {
      std::fprintf(stderr, "zelvar user %s: invalid user name\n", action.c_str());
      return 2;
    }
    if (action == "remove") {
      // Remove returns false when the account does not exist, and that is reported with status 1
      // rather than 2.
      if (!env.Accounts().Remove(name)) {
        std::fprintf(stderr, "zelvar user remove: no user %s\n", name.c_str());
        return 1;
      }
      storage::CommitPending();  // the message tells the caller: the change must outlive a kill -9
      std::printf("user %s removed\n", name.c_str());
      return 0;
    }
    // Exists is asked before SetPassword, which both creates and replaces an account. That is the
    // only way the message can tell "added" from "has a new password".
    bool existed = env.Accounts().Exists(name);
    env.Accounts().SetPassword(name, *password);
    storage::CommitPending();
    std::printf("user %s %s\n", name.c_str(), existed ? "has a new password" : "added");
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zelvar user %s: %s\n", action.c_str(), e.what());
    return 2;
  }
}

}  // namespace zelvar::app
