#pragma once
// The orvane verbs that move routines and globals between the server and interchange files:
// export-routines, import-routines, export-globals, import-globals.
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace orvane::connection {
class TZelvarConnect;
}

namespace orvane::cli {

bool IsTransferVerb(const std::string& Command);
// The verbs' lines of the usage text.
std::string TransferUsage();
// Checks the verb's options and arguments before anything is connected; the message on failure.
std::optional<std::string> CheckTransferArguments(const std::string& Command, const std::vector<std::string>& Arguments);
// Runs the verb on a signed-on connection: the import log and results on Out, progress and
// warnings on Err. 0 success, 1 failure.
int RunTransferVerb(connection::TZelvarConnect& Connection, const std::string& Command,
                    const std::vector<std::string>& Arguments, const std::function<void(const std::string&)>& Out,
                    const std::function<void(const std::string&)>& Err);

}  // namespace orvane::cli
