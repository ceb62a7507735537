#pragma once
// Routines as the tools see them: INT, MAC and INC source kept in the directory globals
// ^ROUTINE, ^rMAC and ^rINC of a namespace (% routines in %SYS), one node per line from 1,
// the date stamp at 0 and "count,size" at the top node.
//
// Save replaces a routine in one store transaction: after a failure or a crash the store
// holds either the old routine or the new one, whole. The date stamp changes on every save,
// even within a second.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelvar::storage {
class Database;
class Namespace;
}  // namespace zelvar::storage

namespace zelvar::system {

struct RoutineId {
  std::string Name;
  std::string Type;  // "INT", "MAC" or "INC"
  std::string FullName() const { return Name + "." + Type; }
};

class RoutineStore {
 public:
  explicit RoutineStore(storage::Database& db) : FDb(db) {}

  // "NAME.TYPE" (type compared without regard to case; no type means INT). nullopt for an
  // invalid name or an unknown type.
  static std::optional<RoutineId> Parse(std::string_view fullName);
  // An optional leading "%", then ASCII letters and digits; 1 to 31 characters in all.
  static bool IsValidName(std::string_view name);
  static const char* GlobalOf(std::string_view type);

  // Every call takes the namespace the caller works in (upper case); % routines are always
  // found in %SYS. MError("NAMESPACE") for an unknown namespace.
  bool Exists(std::string_view ns, const RoutineId& id);
  bool Read(std::string_view ns, const RoutineId& id, std::vector<std::string>& lines);
  // The date stamp, "" when the routine does not exist.
  std::string Date(std::string_view ns, const RoutineId& id);
  // True when there was a routine to delete.
  bool Delete(std::string_view ns, const RoutineId& id);
  // "" on success, else the reason (the old routine is then unchanged).
  std::string Save(std::string_view ns, const RoutineId& id, const std::vector<std::string>& lines);

 private:
  storage::Namespace& Home(std::string_view ns, const RoutineId& id);
  storage::Database& FDb;
};

}  // namespace zelvar::system
