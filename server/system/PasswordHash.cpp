#include "server/system/PasswordHash.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <charconv>
#include <stdexcept>
#include <vector>

namespace zelvar::system {

namespace {

constexpr std::string_view kScheme = "pbkdf2-sha256";
constexpr std::size_t kSaltBytes = 16;
constexpr std::size_t kHashBytes = 32;
// Records claiming more work than this are refused rather than run: a damaged or planted
// record must not stall the login thread for minutes.
constexpr unsigned long kMaxIterations = 10000000;

std::string Hex(const unsigned char* data, std::size_t n) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string s;
  s.reserve(n * 2);
  for (std::size_t i = 0; i < n; ++i) {
    s.push_back(kDigits[data[i] >> 4]);
    s.push_back(kDigits[data[i] & 15]);
  }
  return s;
}

bool Unhex(std::string_view text, std::vector<unsigned char>& out) {
  if (text.size() % 2) return false;
  out.clear();
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  for (std::size_t i = 0; i < text.size(); i += 2) {
    int hi = nibble(text[i]), lo = nibble(text[i + 1]);
    if (hi < 0 || lo < 0) return false;
    out.push_back(static_cast<unsigned char>(hi * 16 + lo));
  }
  return true;
}

bool Derive(std::string_view password, const unsigned char* salt, std::size_t saltLen,
            unsigned long iterations, unsigned char* out, std::size_t outLen) {
  return PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt,
                           static_cast<int>(saltLen), static_cast<int>(iterations), EVP_sha256(),
                           static_cast<int>(outLen), out) == 1;
}

}  // namespace

std::string PasswordHash::Make(std::string_view password, unsigned iterations) {
  if (iterations == 0 || iterations > kMaxIterations)
    throw std::runtime_error("bad iteration count");
  unsigned char salt[kSaltBytes];
  if (RAND_bytes(salt, sizeof salt) != 1) throw std::runtime_error("random source failed");
  unsigned char hash[kHashBytes];
  if (!Derive(password, salt, sizeof salt, iterations, hash, sizeof hash))
    throw std::runtime_error("password hashing failed");
  std::string record(kScheme);
  record += ":" + std::to_string(iterations) + ":" + Hex(salt, sizeof salt) + ":" +
            Hex(hash, sizeof hash);
  OPENSSL_cleanse(hash, sizeof hash);
  return record;
}

bool PasswordHash::Verify(std::string_view password, std::string_view stored) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    auto colon = stored.find(':', start);
    parts.push_back(stored.substr(start, colon == std::string_view::npos ? colon : colon - start));
    if (colon == std::string_view::npos) break;
    start = colon + 1;
  }
  if (parts.size() != 4 || parts[0] != kScheme) return false;
  unsigned long iterations = 0;
  auto [end, ec] = std::from_chars(parts[1].data(), parts[1].data() + parts[1].size(), iterations);
  if (ec != std::errc() || end != parts[1].data() + parts[1].size() || iterations == 0 ||
      iterations > kMaxIterations)
    return false;
  std::vector<unsigned char> salt, expected;
  if (!Unhex(parts[2], salt) || !Unhex(parts[3], expected) || salt.empty() ||
      expected.size() != kHashBytes)
    return false;
  unsigned char actual[kHashBytes];
  if (!Derive(password, salt.data(), salt.size(), iterations, actual, sizeof actual)) return false;
  bool same = CRYPTO_memcmp(actual, expected.data(), kHashBytes) == 0;
  OPENSSL_cleanse(actual, sizeof actual);
  return same;
}

}  // namespace zelvar::system
