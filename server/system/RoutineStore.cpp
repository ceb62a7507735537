/*
 * Keeps routine source in per-namespace globals. Parse and IsValidName turn a "NAME.TYPE" text
 * into a RoutineId, GlobalOf picks the global for its type, and Home picks the namespace, so every
 * read, check, delete and save addresses the same node. Save builds one write batch that kills the
 * old tree and sets the lines, the stamp and the summary, which Read and Date then read back.
 */
#include "server/system/RoutineStore.h"

#include <cctype>
#include <cstdio>

#include "server/engine/MError.h"
#include "server/engine/mlib/MFunctions.h"
#include "server/storage/Database.h"
#include "server/system/AsciiUpper.h"

namespace zelvar::system {

namespace {

// $H with microseconds: "67000,3600.000123". Stamps are compared as text only, so all that
// matters is that a save always gets a new one.
std::string NewStamp(const std::string& previous) {
  auto now = mlib::LocalNow();
  char buf[64];
  std::snprintf(buf, sizeof buf, "%lld,%lld.%06lld", static_cast<long long>(now.Days),
                static_cast<long long>(now.Seconds), static_cast<long long>(now.Micros % 1000000));
  std::string stamp = buf;
  // Same text as the previous stamp (two saves within one clock microsecond): the microseconds
  // move on by one, wrapping 999999 to 000000, which still differs.
  if (stamp == previous) {
    std::snprintf(buf, sizeof buf, "%lld,%lld.%06lld", static_cast<long long>(now.Days),
                  static_cast<long long>(now.Seconds),
                  static_cast<long long>((now.Micros + 1) % 1000000));
    stamp = buf;
  }
  return stamp;
}

}  // namespace

bool RoutineStore::IsValidName(std::string_view name) {
  if (name.empty() || name.size() >= 32) return false;
  // Only the first character may be %; every later one must be an ASCII letter or digit.
  std::size_t i = name[0] == '%' ? 1 : 0;
  for (; i < name.size(); ++i)
    if (!std::isalnum(static_cast<unsigned char>(name[i]))) return false;
  return true;
}

std::optional<RoutineId> RoutineStore::Parse(std::string_view fullName) {
  RoutineId id;
  // Only the first dot splits: "A.B.C" gives type "B.C", which is rejected, and ".MAC" gives an
  // empty name, also rejected.
  auto dot = fullName.find('.');
  id.Name = std::string(fullName.substr(0, dot));
  id.Type = dot == std::string_view::npos ? "INT" : AsciiUpper(fullName.substr(dot + 1));
  if (!IsValidName(id.Name)) return std::nullopt;
  if (id.Type != "INT" && id.Type != "MAC" && id.Type != "INC") return std::nullopt;
  return id;
}

const char* RoutineStore::GlobalOf(std::string_view type) {
  if (type == "MAC") return "rMAC";
  if (type == "INC") return "rINC";
  // INT and any other type map to ^ROUTINE; Parse lets only INT, MAC and INC through.
  return "ROUTINE";
}

storage::Namespace& RoutineStore::Home(std::string_view ns, const RoutineId& id) {
  // Reads the first character, so the name must not be empty; a %name goes to %SYS whatever ns
  // says.
  std::string home = id.Name[0] == '%' ? "%SYS" : AsciiUpper(ns);
  storage::Namespace* space = FDb.GetNamespace(home);
  if (!space) throw MError("NAMESPACE", home);
  return *space;
}

bool RoutineStore::Exists(std::string_view ns, const RoutineId& id) {
  std::vector<std::string> subs{id.Name};
  return Home(ns, id).Data(GlobalOf(id.Type), subs) != 0;
}

bool RoutineStore::Read(std::string_view ns, const RoutineId& id, std::vector<std::string>& lines) {
  lines.clear();
  storage::Namespace& space = Home(ns, id);
  const char* global = GlobalOf(id.Type);
  std::vector<std::string> subs{id.Name};
  // A zero $DATA means no routine: false, with lines left empty.
  if (space.Data(global, subs) == 0) return false;
  // Every node after the date stamp at 0, in one walk of the store.
  space.ReadChildren(global, subs, "0", [&](std::string_view, std::string_view value) { lines.emplace_back(value); });
  return true;
}

std::string RoutineStore::Date(std::string_view ns, const RoutineId& id) {
  std::vector<std::string> subs{id.Name, "0"};
  return Home(ns, id).Get(GlobalOf(id.Type), subs).value_or("");
}

bool RoutineStore::Delete(std::string_view ns, const RoutineId& id) {
  storage::Namespace& space = Home(ns, id);
  std::vector<std::string> subs{id.Name};
  bool existed = space.Data(GlobalOf(id.Type), subs) != 0;
  space.Kill(GlobalOf(id.Type), subs);
  return existed;
}

std::string RoutineStore::Save(std::string_view ns, const RoutineId& id,
                               const std::vector<std::string>& lines) {
  if (!IsValidName(id.Name)) return "invalid routine name '" + id.Name + "'";
  storage::Namespace& space = Home(ns, id);
  const char* global = GlobalOf(id.Type);
  try {
    // The old text goes and the new one comes in one store transaction: a crash leaves one
    // of the two, never a mix or nothing.
    storage::WriteBatch batch;
    // One entry per line, plus the kill, the stamp and the top node.
    batch.Reserve(lines.size() + 3);
    std::vector<std::string> subs{id.Name};
    batch.Kill(global, subs);
    std::size_t size = 0;
    subs.emplace_back();
    for (std::size_t i = 0; i < lines.size(); ++i) {
      // An over-long line throws inside the try, so nothing of the batch is applied and the reason
      // comes back as text.
      if (lines[i].size() > kMaxString) throw MError("MAXSTRING");
      subs.back() = std::to_string(i + 1);
      batch.Set(global, subs, lines[i]);
      size += lines[i].size();
    }
    subs.back() = "0";
    // The previous stamp is read before the batch is applied, so the new one is compared with what
    // the store still holds.
    batch.Set(global, subs, NewStamp(Date(ns, id)));
    subs.pop_back();
    // The top node holds the line count and total characters: lines "ab" and "c" give "2,3".
    batch.Set(global, subs, std::to_string(lines.size()) + "," + std::to_string(size));
    space.Apply(batch);
  } catch (const MError& e) {
    return std::string("cannot store routine ") + id.FullName() + ": " + e.what();
  }
  return {};
}

}  // namespace zelvar::system
