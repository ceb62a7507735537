#pragma once
// Salted slow hashes of account passwords: PBKDF2-HMAC-SHA256 with a random 16-byte salt.
// Stored form: "pbkdf2-sha256:ITERATIONS:SALTHEX:HASHHEX"; the iteration count travels in
// the record, so it can be raised later without breaking existing accounts.
#include <string>
#include <string_view>

namespace zelvar::system {

class PasswordHash {
 public:
  static constexpr unsigned kDefaultIterations = 600000;

  // Throws std::runtime_error when the crypto library fails.
  static std::string Make(std::string_view password, unsigned iterations = kDefaultIterations);
  // Constant-time comparison; false for a record that does not parse.
  static bool Verify(std::string_view password, std::string_view stored);
};

}  // namespace zelvar::system
