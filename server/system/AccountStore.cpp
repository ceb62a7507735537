#include "server/system/AccountStore.h"

#include <stdexcept>

#include "server/system/PasswordHash.h"
#include "server/engine/MError.h"
#include "server/storage/Database.h"

namespace zelvar::system {

namespace {

constexpr std::string_view kGlobal = "SYS";

storage::Namespace& System(storage::Database& db) {
  storage::Namespace* ns = db.GetNamespace("%SYS");
  if (!ns) throw MError("NAMESPACE", "%SYS");
  return *ns;
}

std::vector<std::string> Subs(std::string_view user) {
  return {"Security", "Users", std::string(user)};
}

}  // namespace

bool AccountStore::IsValidUserName(std::string_view name) {
  if (name.empty() || name.size() > 64) return false;
  bool allSpaces = true;
  for (unsigned char c : name) {
    if (c < 32 || c == 127) return false;
    if (c != ' ') allSpaces = false;
  }
  return !allSpaces;
}

void AccountStore::SetPassword(std::string_view user, std::string_view password) {
  if (!IsValidUserName(user)) throw std::invalid_argument("invalid user name");
  if (password.empty()) throw std::invalid_argument("empty password");
  std::string record = FIterations ? PasswordHash::Make(password, FIterations)
                                   : PasswordHash::Make(password);
  System(FDb).Set(kGlobal, Subs(user), record);
}

bool AccountStore::Verify(std::string_view user, std::string_view password) {
  if (!IsValidUserName(user)) return false;
  auto record = System(FDb).Get(kGlobal, Subs(user));
  if (!record) {
    // The same work as for a real account, so that timing does not tell names apart.
    static const std::string dummy = PasswordHash::Make("unused", 1000);
    PasswordHash::Verify(password, dummy);
    return false;
  }
  return PasswordHash::Verify(password, *record);
}

bool AccountStore::Exists(std::string_view user) {
  return IsValidUserName(user) && System(FDb).Get(kGlobal, Subs(user)).has_value();
}

bool AccountStore::Remove(std::string_view user) {
  if (!Exists(user)) return false;
  System(FDb).Kill(kGlobal, Subs(user));
  return true;
}

std::vector<std::string> AccountStore::Users() {
  std::vector<std::string> names;
  std::vector<std::string> subs{"Security", "Users", ""};
  storage::Namespace& ns = System(FDb);
  for (;;) {
    std::string next = ns.Order(kGlobal, subs, 1);
    if (next.empty()) break;
    names.push_back(next);
    subs.back() = next;
  }
  return names;
}

}  // namespace zelvar::system
