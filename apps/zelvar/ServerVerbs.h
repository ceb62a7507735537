#pragma once
// Shared pieces of the server verbs (serve, console, user, namespace, init).
#include <optional>
#include <string>
#include <vector>

namespace zelvar::app {

// Takes "--name value" (or "--name=value") out of args; nullopt when absent. error is set
// when the option is there without a value.
std::optional<std::string> TakeOption(std::vector<std::string>& args, const std::string& name,
                                      std::string& error);
// Takes a flag ("--name") out of args.
bool TakeFlag(std::vector<std::string>& args, const std::string& name);
// A password: from the file named by --password-file (first line), else from the variable
// ORVANE_PASSWORD, else asked on the terminal without echo (twice when confirm). nullopt
// with error set when none can be had.
std::optional<std::string> ObtainPassword(std::vector<std::string>& args, bool confirm,
                                          std::string& error);
// What a list action prints: each name on a line of its own. Returns the exit status, 0.
int PrintLines(const std::vector<std::string>& names);

}  // namespace zelvar::app
