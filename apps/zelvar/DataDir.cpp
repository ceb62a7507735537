#include "apps/zelvar/DataDir.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "server/engine/MError.h"

namespace zelvar::app {

std::string DefaultDataDir() {
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) return std::string(xdg) + "/zelvar";
  if (const char* home = std::getenv("HOME"); home && *home) return std::string(home) + "/.local/share/zelvar";
  return "zelvar-data";
}

std::string DataDirOf(const CommandLine& c) { return c.DataDir.empty() ? DefaultDataDir() : c.DataDir; }

std::unique_ptr<storage::Database> OpenDataDir(const std::string& dir, std::string& error,
                                              const storage::StoreOptions& options) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) {
    error = "cannot create " + dir + ": " + ec.message();
    return nullptr;
  }
  try {
    return storage::Database::Open(dir, options);
  } catch (const MError& e) {
    error = "cannot open the data in " + dir + ": " + e.what();
  } catch (const std::exception& e) {
    error = "cannot open the data in " + dir + ": " + e.what();
  }
  return nullptr;
}

std::unique_ptr<storage::Database> OpenForNamespace(const CommandLine& c, const char* verb,
                                                   const storage::StoreOptions& options) {
  std::string error;
  auto db = OpenDataDir(DataDirOf(c), error, options);
  if (!db) {
    std::fprintf(stderr, "zelvar %s: %s\n", verb, error.c_str());
    return nullptr;
  }
  if (!db->HasNamespace(c.Namespace)) {
    std::fprintf(stderr, "zelvar %s: no namespace %s\n", verb, c.Namespace.c_str());
    return nullptr;
  }
  return db;
}

}  // namespace zelvar::app
