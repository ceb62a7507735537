#pragma once
// The two search engines of Search in Files: a plain one and a regular-expression one (PCRE2
// with its JIT), each with the options match case and whole words. Lines are 8-bit bytes read
// as Latin-1, the mapping the editor shows them with: without match case the letters a-z and
// the Latin-1 letters (0xC0-0xDE against 0xE0-0xFE, except 0xD7 and 0xF7) compare equal to
// their other case; no other byte is changed. A whole word is a match with no word byte just
// before or just after it, where word bytes are those the M highlighters treat as parts of a
// name: ASCII letters and digits, "%", and the Latin-1 letters.
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace orvane::routines {

// A pattern the engine cannot use (an invalid regular expression) or a line it could not
// finish matching (a regular expression that backtracks without end). The message is shown
// after "Search error: ".
class ESearchError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct TSearchEngineOptions {
  bool MatchCase = false;
  bool WholeWord = false;
};

bool IsSearchWordByte(unsigned char Byte);
// The Latin-1 lower case of a byte (itself when it is no upper-case letter).
unsigned char FoldLatin1(unsigned char Byte);

class TSearchEngine {
 public:
  explicit TSearchEngine(TSearchEngineOptions Options) : FOptions(Options) {}
  virtual ~TSearchEngine() = default;
  TSearchEngine(const TSearchEngine&) = delete;
  TSearchEngine& operator=(const TSearchEngine&) = delete;

  const TSearchEngineOptions& Options() const { return FOptions; }
  // Raises ESearchError when the pattern cannot be used. An empty pattern matches nothing.
  virtual void SetPattern(std::string_view Pattern) = 0;
  // The matches in Line, left to right, none overlapping.
  virtual int FindAll(std::string_view Line) = 0;
  // At least one match in Line; stops at the first.
  virtual bool Matches(std::string_view Line) = 0;
  // False only when no line of Text (a routine's lines joined by line breaks) can match, so
  // that the lines need not be looked at one by one.
  virtual bool MayMatchText(std::string_view Text) = 0;

 protected:
  // Both ends of the match [Start, End) in Line border on something that is not a word byte.
  static bool AtWordBounds(std::string_view Line, std::size_t Start, std::size_t End);

  TSearchEngineOptions FOptions;
};

class TPlainSearchEngine : public TSearchEngine {
 public:
  using TSearchEngine::TSearchEngine;
  void SetPattern(std::string_view Pattern) override;
  int FindAll(std::string_view Line) override;
  bool Matches(std::string_view Line) override;
  bool MayMatchText(std::string_view Text) override;

 private:
  // The next match at or after From, or npos.
  std::size_t Next(std::string_view Line, std::size_t From, std::size_t& End);
  std::string_view Prepared(std::string_view Line);

  std::string FPattern;  // folded when the case does not matter
  std::string FFolded;   // the line, folded, when the case does not matter
  bool FHasLineBreak = false;
};

class TRegexSearchEngine : public TSearchEngine {
 public:
  explicit TRegexSearchEngine(TSearchEngineOptions Options);
  ~TRegexSearchEngine() override;
  void SetPattern(std::string_view Pattern) override;
  int FindAll(std::string_view Line) override;
  bool Matches(std::string_view Line) override;
  bool MayMatchText(std::string_view) override { return true; }

 private:
  std::size_t Next(std::string_view Line, std::size_t From, std::size_t& End);

  struct TCompiled;
  std::unique_ptr<TCompiled> FCompiled;
};

// The regular-expression engine when RegularExpression is set, else the plain one.
std::unique_ptr<TSearchEngine> CreateSearchEngine(bool RegularExpression, TSearchEngineOptions Options);

}  // namespace orvane::routines
