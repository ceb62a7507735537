#pragma once
// orvane search: Search in Files from the command line, printing grep-like lines
// NAME.TYPE:LINE:TEXT that editors and scripts can follow, the totals on stderr.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "routines/TRoutineSearch.h"

namespace orvane::connection {
class TZelvarConnect;
}

namespace orvane::cli {

// Exit statuses of the search, as grep has them.
enum TSearchExit { seMatched = 0, seNothing = 1, seTrouble = 2 };

inline constexpr const char* SearchSynopsis = "search [--type INT|MAC|INC|MAC,INC|ALL] [--regex] [--case] [--word] MASK TEXT";

// Reads the verb's own options and its two arguments; the message on failure.
std::optional<std::string> ParseSearchArguments(const std::vector<std::string>& Arguments,
                                                routines::TSearchRequest& Request);

// Runs the search on a connected, signed-on connection.
int RunSearch(connection::TZelvarConnect& Connection, const routines::TSearchRequest& Request,
              const std::function<void(const std::string&)>& Out, const std::function<void(const std::string&)>& Err);

}  // namespace orvane::cli
