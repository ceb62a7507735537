#pragma once
// Where the server keeps its data: --data DIR, else $XDG_DATA_HOME/zelvar, else
// ~/.local/share/zelvar. Created on first use; a new store gets the namespaces %SYS and USER.
#include <memory>
#include <string>

#include "server/storage/Database.h"

namespace zelvar::app {

std::string DefaultDataDir();
// Opens (creating when needed) the store in dir; on failure returns null and sets error.
std::unique_ptr<storage::Database> OpenDataDir(const std::string& dir, std::string& error,
                                              const storage::StoreOptions& options = {});

}  // namespace zelvar::app
