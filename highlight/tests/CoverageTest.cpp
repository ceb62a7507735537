// Whatever the bytes, every highlighter's tokens cover a line exactly once and scanning ends.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "highlight/SynHighlighterCacheINT.h"
#include "highlight/SynHighlighterCacheMAC.h"
#include "highlight/SynHighlighterMumps.h"
#include "highlight/SynHighlighterMumpsMAC.h"
#include "highlight/SynMumpsTypes.h"

namespace orvane::highlight {
namespace {

std::vector<std::unique_ptr<TSynCustomHighlighter>> AllHighlighters() {
  std::vector<std::unique_ptr<TSynCustomHighlighter>> all;
  all.push_back(std::make_unique<TSynMumps>());
  all.push_back(std::make_unique<TSynMumpsMAC>());
  all.push_back(std::make_unique<TSynCacheINT>());
  all.push_back(std::make_unique<TSynCacheMAC>());
  return all;
}

// Scans line from range and checks the stream; returns the number of tokens.
std::size_t CheckCoverage(TSynCustomHighlighter& h, const std::string& line, int range) {
  h.SetRange(range);
  h.SetLine(line, 0);
  std::size_t pos = 0, tokens = 0;
  while (!h.GetEol()) {
    const std::string_view token = h.GetToken();
    EXPECT_EQ(h.GetTokenPos(), pos);
    EXPECT_FALSE(token.empty());
    EXPECT_EQ(token, std::string_view(line).substr(pos, token.size()));
    const int kind = h.GetTokenKind();
    EXPECT_TRUE(kind >= 0 && kind < TtkTokenKindCount && kind != tkNull) << kind;
    EXPECT_NE(h.GetTokenAttribute(), nullptr) << "kind " << kind;
    pos += token.size();
    ++tokens;
    if (token.empty() || tokens > line.size()) {
      ADD_FAILURE() << "no progress";
      return tokens;
    }
    h.Next();
  }
  EXPECT_EQ(pos, line.size());
  EXPECT_EQ(h.GetTokenPos(), line.size());
  const int end = h.GetRange();
  EXPECT_TRUE(end == rsBegin || end == rsAnsiC) << end;
  return tokens;
}

// Random lines: mostly M-looking pieces, with any byte mixed in.
std::string RandomLine(std::mt19937& rng) {
  static const char* const pieces[] = {
      " ", "  ", "\t", ".", ". ", "s", "S", "set", "w", "q", "d", "x", "^", "^$job", "$", "$$", "$$$",
      "$p", "$piece", "$zv", "$listtostring", "%", "%Z", "\"", "\"\"", "\"\"\"", ";", "//", "/*", "*/",
      "/", "*", "#", "##", "#define", "@", ":", "(", ")", ",", "=", "1", "1.5", "..", "e", "E",
      "\r", "\n", "\r\n", "\x80", "\xFF", "~", "|", "{", "LABEL"};
  const std::size_t pieceCount = sizeof(pieces) / sizeof(pieces[0]);
  std::uniform_int_distribution<int> lengthDist(0, 40);
  std::uniform_int_distribution<std::size_t> pieceDist(0, pieceCount - 1);
  std::uniform_int_distribution<int> byteDist(0, 255);
  std::uniform_int_distribution<int> choice(0, 9);
  std::string line;
  const int n = lengthDist(rng);
  for (int i = 0; i < n; ++i) {
    const int c = choice(rng);
    if (c < 2)
      line += static_cast<char>(byteDist(rng));
    else if (c == 2)
      line += '\0';
    else
      line += pieces[pieceDist(rng)];
  }
  return line;
}

TEST(Coverage, RandomLinesFromEveryStartState) {
  std::mt19937 rng(20240611);
  auto all = AllHighlighters();
  for (int i = 0; i < 4000; ++i) {
    const std::string line = RandomLine(rng);
    for (auto& h : all) {
      for (int range : std::initializer_list<int>{rsBegin, rsDots, rsCommandWord, rsPostCondExpr, rsExpression, rsAnsiC, -3, 77}) {
        CheckCoverage(*h, line, range);
        if (::testing::Test::HasFailure()) {
          ADD_FAILURE() << "line #" << i << " range " << range;
          return;
        }
      }
    }
  }
}

TEST(Coverage, EveryByteAloneAndInPairs) {
  auto all = AllHighlighters();
  for (auto& h : all) {
    for (int a = 0; a < 256; ++a) {
      CheckCoverage(*h, std::string(1, static_cast<char>(a)), rsBegin);
      for (int b = 0; b < 256; b += 5) {
        const std::string line{static_cast<char>(a), static_cast<char>(b)};
        CheckCoverage(*h, line, rsBegin);
        CheckCoverage(*h, " " + line, rsExpression);
        CheckCoverage(*h, line, rsAnsiC);
      }
    }
  }
}

TEST(Coverage, HugeLines) {
  constexpr std::size_t kSize = 100000;
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> byteDist(0, 255);
  std::string random(kSize, ' ');
  for (char& c : random) c = static_cast<char>(byteDist(rng));
  const std::vector<std::pair<const char*, std::string>> lines = {
      {"spaces", std::string(kSize, ' ')},
      {"hashes", std::string(kSize, '#')},
      {"dots", " " + std::string(kSize, '.')},
      {"quotes", std::string(kSize, '"')},
      {"dollars", " w " + std::string(kSize, '$')},
      {"digits", " w " + std::string(kSize, '7')},
      {"letters", " " + std::string(kSize, 's')},
      {"open comment", "/*" + std::string(kSize, '*')},
      {"blank prefix then many hashes", std::string(kSize / 2, ' ') + "x" + [] {
         std::string s;
         for (std::size_t i = 0; i < kSize / 4; ++i) s += "#a";
         return s;
       }()},
      {"random bytes", random},
  };
  auto all = AllHighlighters();
  for (const auto& [name, line] : lines) {
    SCOPED_TRACE(name);
    for (auto& h : all) {
      CheckCoverage(*h, line, rsBegin);
      CheckCoverage(*h, line, rsAnsiC);
    }
  }
}

}  // namespace
}  // namespace orvane::highlight
