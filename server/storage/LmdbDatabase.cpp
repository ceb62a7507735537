#include "server/storage/LmdbDatabase.h"

#include <algorithm>
#include <mutex>

#include "server/engine/MError.h"

namespace zelvar::storage {

namespace {

constexpr const char* kMetaName = "zelvar.meta";
constexpr std::string_view kFormatKey = "format";
// Changes whenever stored keys or values change meaning; an older program refuses a newer store.
constexpr std::string_view kFormat = "zelvar-globals 1";
constexpr std::string_view kSpacePrefix = "ns.";
constexpr std::string_view kSystem = "%SYS";

[[noreturn]] void Fail(const std::string& what, int rc) {
  throw MError("DATABASE", what + ": " + mdb_strerror(rc));
}

// Namespace names: a letter or "%", then letters, digits, "_" and "-"; upper-cased.
bool NormalizeSpaceName(std::string_view name, std::string& upper) {
  if (name.empty() || name.size() > 63) return false;
  upper.clear();
  for (std::size_t i = 0; i < name.size(); ++i) {
    char c = name[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    bool letter = c >= 'A' && c <= 'Z';
    bool ok = i == 0 ? (letter || c == '%') : (letter || (c >= '0' && c <= '9') || c == '_' || c == '-');
    if (!ok) return false;
    upper.push_back(c);
  }
  return true;
}

MDB_dbi OpenSpace(MDB_txn* txn, std::string_view upper, bool create) {
  std::string dbName = std::string(kSpacePrefix) + std::string(upper);
  MDB_dbi dbi;
  int rc = mdb_dbi_open(txn, dbName.c_str(), create ? MDB_CREATE : 0, &dbi);
  if (rc) Fail("namespace " + std::string(upper), rc);
  return dbi;
}

// The namespace names recorded in the main database.
std::vector<std::string> ListSpaces(MDB_txn* txn, MDB_dbi main) {
  MDB_cursor* cursor;
  if (int rc = mdb_cursor_open(txn, main, &cursor)) Fail("main database", rc);
  struct Closer {
    MDB_cursor* C;
    ~Closer() { mdb_cursor_close(C); }
  } closer{cursor};
  std::vector<std::string> names;
  MDB_val k{kSpacePrefix.size(), const_cast<char*>(kSpacePrefix.data())}, v;
  int rc = mdb_cursor_get(cursor, &k, &v, MDB_SET_RANGE);
  while (rc == 0) {
    std::string_view key(static_cast<const char*>(k.mv_data), k.mv_size);
    if (key.substr(0, kSpacePrefix.size()) != kSpacePrefix) break;
    names.emplace_back(key.substr(kSpacePrefix.size()));
    rc = mdb_cursor_get(cursor, &k, &v, MDB_NEXT);
  }
  if (rc != 0 && rc != MDB_NOTFOUND) Fail("namespace list", rc);
  return names;
}

}  // namespace

std::unique_ptr<Database> Database::Open(const std::string& dir) { return Open(dir, StoreOptions{}); }

std::unique_ptr<Database> Database::Open(const std::string& dir, const StoreOptions& options) {
  return std::make_unique<LmdbDatabase>(dir, options);
}

LmdbDatabase::LmdbDatabase(const std::string& dir, const StoreOptions& options)
    : FEnv(std::make_unique<LmdbEnvironment>(dir, options)) {
  std::vector<std::pair<std::string, MDB_dbi>> opened;
  FEnv->Write([&](LmdbEnvironment::WriteView& w) {
    opened.clear();
    MDB_txn* txn = w.Txn();
    int rc = mdb_dbi_open(txn, nullptr, 0, &FMain);
    if (rc) Fail("main database", rc);
    MDB_dbi meta;
    rc = mdb_dbi_open(txn, kMetaName, 0, &meta);
    if (rc == MDB_NOTFOUND) {
      MDB_stat st;
      if ((rc = mdb_stat(txn, FMain, &st))) Fail("main database", rc);
      if (st.ms_entries != 0) throw MError("DATABASE", dir + " holds a store of another program");
      if ((rc = mdb_dbi_open(txn, kMetaName, MDB_CREATE, &meta))) Fail("store metadata", rc);
      w.Put(meta, kFormatKey, kFormat);
      OpenSpace(txn, kSystem, true);
      OpenSpace(txn, "USER", true);
      w.MarkChanged();
    } else if (rc) {
      Fail("store metadata", rc);
    } else {
      std::string_view format;
      if (!w.Get(meta, kFormatKey, format) || format != kFormat) {
        throw MError("DATABASE", dir + " holds a store of an unknown format (" + std::string(format) + ")");
      }
    }
    std::vector<std::string> names = ListSpaces(txn, FMain);
    if (std::find(names.begin(), names.end(), kSystem) == names.end()) {
      OpenSpace(txn, kSystem, true);  // every store has one: the % globals live there
      w.MarkChanged();
      names.emplace_back(kSystem);
    }
    for (const auto& name : names) opened.emplace_back(name, OpenSpace(txn, name, false));
  });
  // %SYS first: the others route their % globals to it.
  for (const auto& [name, dbi] : opened) {
    if (name == kSystem) FSystem = Add(name, dbi);
  }
  for (const auto& [name, dbi] : opened) {
    if (name != kSystem) Add(name, dbi);
  }
}

LmdbDatabase::~LmdbDatabase() {
  FSpaces.clear();
  FEnv.reset();
}

void LmdbDatabase::Sync() { FEnv->Sync(); }

LmdbNamespace* LmdbDatabase::Add(const std::string& upper, MDB_dbi dbi) {
  auto space = std::make_unique<LmdbNamespace>(*FEnv, upper, dbi, upper == kSystem ? nullptr : FSystem);
  LmdbNamespace* raw = space.get();
  FSpaces[upper] = std::move(space);
  return raw;
}

LmdbNamespace* LmdbDatabase::Find(const std::string& upper) {
  std::shared_lock<std::shared_mutex> lock(FMutex);
  auto it = FSpaces.find(upper);
  return it == FSpaces.end() ? nullptr : it->second.get();
}

void LmdbDatabase::Refresh() {
  std::vector<std::string> names =
      FEnv->Read([&](LmdbEnvironment::ReadView& view) { return ListSpaces(view.Txn(), FMain); });
  std::vector<std::string> missing;
  for (const auto& name : names) {
    std::string upper;
    if (NormalizeSpaceName(name, upper) && upper == name && !Find(name)) missing.push_back(name);
  }
  if (missing.empty()) return;
  std::unique_lock<std::shared_mutex> lock(FMutex);
  std::vector<std::pair<std::string, MDB_dbi>> opened;
  FEnv->Write([&](LmdbEnvironment::WriteView& w) {
    opened.clear();
    for (const auto& name : missing) {
      if (!FSpaces.count(name)) opened.emplace_back(name, OpenSpace(w.Txn(), name, false));
    }
  });
  FEnv->DatabasesOpened();
  for (const auto& [name, dbi] : opened) Add(name, dbi);
}

std::vector<std::string> LmdbDatabase::Namespaces() {
  Refresh();
  std::shared_lock<std::shared_mutex> lock(FMutex);
  std::vector<std::string> names;
  names.emplace_back(kSystem);
  for (const auto& entry : FSpaces) {
    if (entry.first != kSystem) names.push_back(entry.first);
  }
  return names;
}

bool LmdbDatabase::HasNamespace(std::string_view name) { return GetNamespace(name) != nullptr; }

Namespace* LmdbDatabase::GetNamespace(std::string_view name) {
  std::string upper;
  if (!NormalizeSpaceName(name, upper)) return nullptr;
  if (LmdbNamespace* space = Find(upper)) return space;
  Refresh();
  return Find(upper);
}

void LmdbDatabase::CreateNamespace(std::string_view name) {
  std::string upper;
  if (!NormalizeSpaceName(name, upper)) throw MError("NAMESPACE", std::string(name));
  if (Find(upper)) return;
  std::unique_lock<std::shared_mutex> lock(FMutex);
  if (FSpaces.count(upper)) return;
  MDB_dbi dbi = 0;
  FEnv->Write([&](LmdbEnvironment::WriteView& w) {
    dbi = OpenSpace(w.Txn(), upper, true);
    w.MarkChanged();
  });
  FEnv->DatabasesOpened();
  Add(upper, dbi);
}

}  // namespace zelvar::storage
