// The keyword tables: the matching rule, and how the Caché table differs from the M one.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "highlight/tests/TokenDump.h"
#include "highlight/MumpsKeywordTable.h"
#include "highlight/SynHighlighterCacheINT.h"
#include "highlight/SynHighlighterMumps.h"

namespace orvane::highlight {
namespace {

// Copies the word list into a sorted set, which std::set_difference needs and which drops any
// order or duplicates in the list.
std::set<std::string> WordSet(const TMumpsKeywordTable& t) {
  return std::set<std::string>(t.Words().begin(), t.Words().end());
}

// Returns the words of a that are not in b.
std::set<std::string> Minus(const std::set<std::string>& a, const std::set<std::string>& b) {
  std::set<std::string> out;
  std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::inserter(out, out.end()));
  return out;
}

// Only in the M table.
const std::set<std::string> kOnlyMumps = {
    "ks",      "ksubscript", "kv",         "$sy",          "$zbitcat", "$zbitextract", "$zbitrot",
    "$zdll",   "$zguid",     "$zlcase",    "$zlower",      "$zpcrem",  "$zpcrematch",  "$zpcrer",
    "$zpcrereplace", "$zpcres", "$zpcresearch", "$zquote", "$zth",     "$zucase",      "$zupper"};

// Only in the Caché table.
const std::set<std::string> kOnlyCache = {
    "catch", "continue", "elseif", "ret", "return", "throw", "try", "while", "zbreak", "zi",
    "zinsert", "zk", "zkill", "zload", "zp", "zprint", "zq", "zquit", "zr", "zremove", "zs",
    "zsave", "$case", "$classmethod", "$classname", "$compile", "$decimal", "$double", "$factor",
    "$halt", "$inumber", "$isobject", "$isvaliddouble", "$isvalidnum", "$lfs", "$listfromstring",
    "$listnext", "$listtostring", "$listupdate", "$listvalid", "$locate", "$lts", "$lu", "$lv",
    "$match", "$method", "$n", "$nc", "$nconvert", "$next", "$normalize", "$num", "$number",
    "$parameter", "$prefetchoff", "$prefetchon", "$property", "$replace", "$roles", "$sc",
    "$sconvert", "$seq", "$sequence", "$sortbegin", "$sortend", "$this", "$throwobj", "$username",
    "$wa", "$wascii", "$wc", "$wchar", "$we", "$wextract", "$wf", "$wfind", "$wiswide", "$wl",
    "$wlength", "$wreverse", "$zcyc", "$zda", "$zdascii", "$zdatetime", "$zdatetimeh", "$zdc",
    "$zdchar", "$zeos", "$zf", "$zhex", "$zincrement", "$zio", "$ziswide", "$zjob", "$zmode",
    "$znext", "$zo", "$zorder", "$zp", "$zposition", "$zprevious", "$zs", "$zse", "$zsearch",
    "$zseek", "$zsort", "$zstorage", "$zstrip", "$ztime", "$zu", "$zutil", "$zwbpack",
    "$zwbunpack", "$zwpack", "$zwunpack", "$zzenkaku"};

// Pins the exact table sizes, so any word added to or removed from either table fails here first.
TEST(KeywordTable, SizesOfTheTwoTables) {
  EXPECT_EQ(TMumpsKeywordTable::Mumps().Words().size(), 249u);
  EXPECT_EQ(TMumpsKeywordTable::Cache().Words().size(), 344u);
}

TEST(KeywordTable, CacheTableDiffersFromTheMTableExactlyByTheseWords) {
  const auto m = WordSet(TMumpsKeywordTable::Mumps());
  const auto c = WordSet(TMumpsKeywordTable::Cache());
  EXPECT_EQ(Minus(m, c), kOnlyMumps);
  EXPECT_EQ(Minus(c, m), kOnlyCache);
}

// How a word scans in command position (command words) or as a "$" word, by highlighter.
int KindOf(TSynCustomHighlighter& h, const std::string& word) {
  // ResetRange clears any range left by the previous word, so each call scans from a clean start.
  // A word after one leading space is in command position. A "$" word is placed as the argument of
  // "w" instead, and the three Next calls step over the space, "w" and space tokens. The token
  // check makes sure the whole word was one token before its kind is trusted.
  h.ResetRange();
  if (word[0] == '$') {
    h.SetLine(" w " + word, 0);
    for (int i = 0; i < 3; ++i) h.Next();  // " ", "w", " "
  } else {
    h.SetLine(" " + word, 0);
    h.Next();
  }
  EXPECT_EQ(h.GetToken(), word);
  return h.GetTokenKind();
}

// Command words are expected as tkKey and "$" words as tkFunction.
int KeywordKind(const std::string& word) { return word[0] == '$' ? tkFunction : tkKey; }

TEST(KeywordTable, WordsOnlyInTheMTableAreKeywordsOnlyThere) {
  TSynMumps m;
  TSynCacheINT c;
  for (const std::string& word : kOnlyMumps) {
    SCOPED_TRACE(word);
    EXPECT_EQ(KindOf(m, word), KeywordKind(word));
    EXPECT_EQ(KindOf(c, word), tkIdentifier);
  }
}

TEST(KeywordTable, WordsOnlyInTheCacheTableAreKeywordsOnlyThere) {
  TSynMumps m;
  TSynCacheINT c;
  for (const std::string& word : kOnlyCache) {
    SCOPED_TRACE(word);
    EXPECT_EQ(KindOf(m, word), tkIdentifier);
    EXPECT_EQ(KindOf(c, word), KeywordKind(word));
  }
}

TEST(KeywordTable, EveryListedWordIsAKeywordOfItsHighlighter) {
  TSynMumps m;
  TSynCacheINT c;
  const std::pair<TSynCustomHighlighter*, const TMumpsKeywordTable*> pairs[] = {
      {&m, &TMumpsKeywordTable::Mumps()}, {&c, &TMumpsKeywordTable::Cache()}};
  for (const auto& [h, table] : pairs) {
    for (const std::string& word : table->Words()) {
      SCOPED_TRACE(word);
      // "^" words such as "^$job" are scanned directly after one space and are expected as
      // keywords (tkKey).
      if (word[0] == '^') {
        h->ResetRange();
        h->SetLine(" " + word, 0);
        h->Next();
        EXPECT_EQ(h->GetToken(), word);
        EXPECT_EQ(h->GetTokenKind(), tkKey);
      } else {
        EXPECT_EQ(KindOf(*h, word), KeywordKind(word));
      }
    }
  }
}

TEST(KeywordTable, MatchingRule) {
  struct Case {
    const char* word;
    bool keyword;
  };
  // Matching ignores case and accepts each listed short or long form, but not a longer word such
  // as "$pieces". A first "^" or digit stands for "$", so "^a" matches "$a" and "9zv" matches
  // "$zv". "%" at either end and "$$" never match. The last few cases exercise the empty word, a
  // Caché-only word in the M table, and a 24-letter word.
  const Case cases[] = {
      {"s", true},          {"S", true},           {"SET", true},       {"sEt", true},
      {"zzdump", true},     {"ZZDUMP", true},      {"$ZV", true},       {"$zversion", true},
      {"^$j", true},        {"^$J", true},         {"^1j", true},       {"^$routine", true},
      {"$1", false},        {"$P", true},          {"$piece", true},    {"$pieces", false},
      {"^a", true},         // "^" counts as "$": matches "$a"
      {"9zv", true},        // a digit counts as "$": matches "$zv"
      {"$$", false},        {"se", false},         {"", false},         {"%s", false},
      {"s%", false},        {"$listfromstring", false},  // Caché only
      {"aaaaaaaaaaaaaaaaaaaaaaaa", false},
  };
  const TMumpsKeywordTable& t = TMumpsKeywordTable::Mumps();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    EXPECT_EQ(t.IsKeyword(c.word), c.keyword);
  }
  EXPECT_TRUE(TMumpsKeywordTable::Cache().IsKeyword("$LISTFROMSTRING"));
  EXPECT_TRUE(TMumpsKeywordTable::Cache().IsKeyword("$isvaliddouble"));
}

TEST(KeywordTable, ComparedWordLength) {
  struct Case {
    std::string text;
    std::size_t length;
    bool keyword;
  };
  // The length is the compared word even when nothing matches. "$piece(x)" stops at "(" giving 6.
  // "^$job(1)" gives 5. "%abc" gives 0 because a leading "%" ends the word, and "abc%d" gives 3.
  // "x$y=1" gives 3 because an inner "$" continues the word. "SET^X" gives 5, an embedded zero
  // byte stops "s\0t" at 1, and 40 letters are counted in full.
  const Case cases[] = {
      {"$piece(x)", 6, true},  {"^$job(1)", 5, true}, {"%abc", 0, false},    {"abc%d", 3, false},
      {"s x", 1, true},        {"x$y=1", 3, false},   {"SET^X", 5, false},   {"", 0, false},
      {std::string("s\0t", 3), 1, true},               {std::string(40, 'a'), 40, false},
      {"$listfromstringx", 16, false},
  };
  const TMumpsKeywordTable& t = TMumpsKeywordTable::Mumps();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Starting from 99 shows that Match writes the length on every path, including no match.
    std::size_t length = 99;
    EXPECT_EQ(t.Match(c.text.data(), c.text.data() + c.text.size(), length), c.keyword);
    EXPECT_EQ(length, c.length);
    EXPECT_EQ(TMumpsKeywordTable::WordLength(c.text.data(), c.text.data() + c.text.size()), c.length);
  }
}

TEST(KeywordTable, DuplicatesAndOddWordsInAListAreIgnored) {
  // The list splits on spaces, newlines and tabs. The exact repeat "set" is dropped, but "SET"
  // stays as its own entry even though matching ignores case. "a-b" and "%x" are left out, and the
  // order of the kept words is preserved.
  TMumpsKeywordTable t("set set SET a-b %x $x\n\tq");
  const std::vector<std::string> expected = {"set", "SET", "$x", "q"};
  EXPECT_EQ(t.Words(), expected);
  EXPECT_TRUE(t.IsKeyword("Set"));
  EXPECT_FALSE(t.IsKeyword("a"));
  EXPECT_FALSE(t.IsKeyword("%x"));
}

TEST(KeywordTable, AnOversizedListStaysUsable) {
  std::string words;
  for (int i = 0; i < 2000; ++i) {
    std::string w;
    // Builds a base-26 name with the least significant letter first, so all 2000 words differ. For
    // example, i=0 gives "a", i=1 gives "b", and i=26 gives "ab" (26%26 is 'a', then 1 is 'b').
    for (int n = i; n > 0 || w.empty(); n /= 26) w += static_cast<char>('a' + n % 26);
    words += w + ' ';
  }
  TMumpsKeywordTable t(words);
  // The table holds at most 512 words; the longer list still builds, and its first word remains a
  // keyword.
  EXPECT_LE(t.Words().size(), 512u);
  EXPECT_TRUE(t.IsKeyword("a"));
  EXPECT_FALSE(t.IsKeyword("zzzzzzzzzzzz"));
}

}  // namespace
}  // namespace orvane::highlight
