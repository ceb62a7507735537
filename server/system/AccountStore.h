#pragma once
// Accounts of the server, kept in %SYS under ^SYS("Security","Users",NAME) as salted slow
// hashes (PasswordHash); there is no built-in account and no built-in password.
#include <string>
#include <string_view>
#include <vector>

namespace zelvar::storage {
class Database;
}

namespace zelvar::system {

class AccountStore {
 public:
  explicit AccountStore(storage::Database& db, unsigned iterations = 0)
      : FDb(db), FIterations(iterations) {}

  // 1 to 64 bytes, no control characters, not all spaces.
  static bool IsValidUserName(std::string_view name);
  // Creates or replaces; throws std::invalid_argument for a bad name or an empty password.
  void SetPassword(std::string_view user, std::string_view password);
  bool Verify(std::string_view user, std::string_view password);
  bool Exists(std::string_view user);
  bool Remove(std::string_view user);
  std::vector<std::string> Users();

 private:
  storage::Database& FDb;
  unsigned FIterations;  // 0: the default of PasswordHash
};

}  // namespace zelvar::system
