#pragma once
// A fresh directory under $TMPDIR (or /tmp), removed with everything in it at the end.
#include <cstdlib>
#include <filesystem>
#include <string>

namespace zelvar::storage::testing {

class TempDir {
 public:
  TempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/zelvar-store-XXXXXX";
    char* made = ::mkdtemp(pattern.data());
    if (made) FPath = made;
  }
  ~TempDir() {
    std::error_code ec;
    if (!FPath.empty()) std::filesystem::remove_all(FPath, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& Path() const { return FPath; }
  std::string Sub(const std::string& name) const { return FPath + "/" + name; }

 private:
  std::string FPath;
};

}  // namespace zelvar::storage::testing
