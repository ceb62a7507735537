#pragma once
// Namespace names and routine types are matched without regard to case: ASCII letters only,
// every other byte kept as it is (no locale).
#include <string>
#include <string_view>

namespace zelvar::system {

inline std::string AsciiUpper(std::string_view text) {
  std::string result(text);
  for (char& c : result)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return result;
}

}  // namespace zelvar::system
