#pragma once
// Where the server keeps its data: --data DIR, else $XDG_DATA_HOME/zelvar, else
// ~/.local/share/zelvar. Created on first use; a new store gets the namespaces %SYS and USER.
#include <memory>
#include <string>

#include "apps/zelvar/CommandLine.h"
#include "server/storage/Database.h"

namespace zelvar::app {

std::string DefaultDataDir();
// The directory of --data, else the default.
std::string DataDirOf(const CommandLine& c);
// Opens (creating when needed) the store in dir; on failure returns null and sets error.
std::unique_ptr<storage::Database> OpenDataDir(const std::string& dir, std::string& error,
                                              const storage::StoreOptions& options = {});
// The store of --data for a verb that works in the namespace of -nspace; null, with the
// reason printed as "zelvar VERB: ...", when it cannot be opened or has no such namespace.
std::unique_ptr<storage::Database> OpenForNamespace(const CommandLine& c, const char* verb,
                                                   const storage::StoreOptions& options = {});

}  // namespace zelvar::app
