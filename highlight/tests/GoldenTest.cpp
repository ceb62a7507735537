// Golden files: each routine under golden/ is scanned by the highlighter its extension names
// and compared with NAME.EXT.tokens next to it ("<Kind>text</Kind>", one line per line).
//   .m  TSynMumps     .mmac  TSynMumpsMAC     .int  TSynCacheINT     .mac .inc  TSynCacheMAC
// Set ORVANE_REGENERATE_GOLDEN=1 to rewrite the .tokens files from the current scanners
// (then review the diff before committing it).
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "highlight/tests/TokenDump.h"
#include "highlight/SynHighlighterCacheINT.h"
#include "highlight/SynHighlighterCacheMAC.h"
#include "highlight/SynHighlighterMumps.h"
#include "highlight/SynHighlighterMumpsMAC.h"

namespace orvane::highlight {
namespace {

namespace fs = std::filesystem;

// Maps a file's extension to a new scanner. The comparison is exact and case-sensitive, so "X.M"
// gets no scanner. A ".tokens" file also gets null, which keeps the expected files out of the
// input list.
std::unique_ptr<TSynCustomHighlighter> HighlighterFor(const fs::path& file) {
  const std::string ext = file.extension().string();
  if (ext == ".m") return std::make_unique<TSynMumps>();
  if (ext == ".mmac") return std::make_unique<TSynMumpsMAC>();
  if (ext == ".int") return std::make_unique<TSynCacheINT>();
  if (ext == ".mac" || ext == ".inc") return std::make_unique<TSynCacheMAC>();
  return nullptr;
}

// Returns bare file names sorted, so test order and test names don't depend on directory order.
// Because the error_code overload is used, a missing folder ends the loop with an empty list
// instead of throwing, and HasRoutinesOfEveryKind then fails.
std::vector<std::string> GoldenInputs() {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(ORVANE_HL_GOLDEN_DIR, ec))
    if (entry.is_regular_file() && HighlighterFor(entry.path())) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Binary mode keeps CR LF and high bytes exactly as stored, so the scanner and the comparison both
// see the raw bytes.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The first few differing lines, numbered from 1.
std::string Diff(const std::string& expected, const std::string& actual) {
  const auto e = test::SplitLines(expected);
  const auto a = test::SplitLines(actual);
  std::ostringstream out;
  int shown = 0;
  for (std::size_t i = 0; i < std::max(e.size(), a.size()) && shown < 5; ++i) {
    const std::string* el = i < e.size() ? &e[i] : nullptr;
    const std::string* al = i < a.size() ? &a[i] : nullptr;
    if (el && al && *el == *al) continue;
    out << "line " << i + 1 << ":\n  expected: " << (el ? *el : "(none)") << "\n  actual:   " << (al ? *al : "(none)")
        << "\n";
    ++shown;
  }
  return out.str();
}

class Golden : public ::testing::TestWithParam<std::string> {};

TEST_P(Golden, TokensMatch) {
  const fs::path input = fs::path(ORVANE_HL_GOLDEN_DIR) / GetParam();
  const fs::path expectedPath = fs::path(input.string() + ".tokens");
  auto h = HighlighterFor(input);
  ASSERT_NE(h, nullptr);
  std::string actual = test::DumpText(*h, ReadFile(input));
  // The dump gets one trailing newline, so a regenerated file ends with a newline and the
  // byte-exact comparison below expects it.
  actual += '\n';
  const char* regenerate = std::getenv("ORVANE_REGENERATE_GOLDEN");
  // Any non-empty value other than "0" regenerates. An unset variable, an empty string or "0"
  // compares instead.
  if (regenerate && *regenerate && std::string(regenerate) != "0") {
    std::ofstream(expectedPath, std::ios::binary) << actual;
    // GTEST_SKIP returns from the test, so the file just written is never compared with itself.
    GTEST_SKIP() << "rewrote " << expectedPath;
  }
  ASSERT_TRUE(fs::exists(expectedPath)) << expectedPath << " is missing; run with ORVANE_REGENERATE_GOLDEN=1";
  const std::string expected = ReadFile(expectedPath);
  EXPECT_TRUE(expected == actual) << GetParam() << " differs from its .tokens file\n" << Diff(expected, actual);
}

// gtest parameter names may hold only letters, digits and underscores, so each other byte becomes
// '_'. For example, "a.mac" becomes "a_mac".
std::string TestName(const ::testing::TestParamInfo<std::string>& info) {
  std::string name = info.param;
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(Routines, Golden, ::testing::ValuesIn(GoldenInputs()), TestName);

TEST(GoldenFolder, HasRoutinesOfEveryKind) {
  const auto names = GoldenInputs();
  // ".inc" shares TSynCacheMAC with ".mac", so only ".mac" is required here.
  for (const char* ext : {".m", ".mmac", ".int", ".mac"}) {
    EXPECT_TRUE(std::any_of(names.begin(), names.end(), [&](const std::string& n) { return fs::path(n).extension() == ext; }))
        << "no golden routine with extension " << ext;
  }
}

}  // namespace
}  // namespace orvane::highlight
