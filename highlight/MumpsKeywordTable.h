#pragma once
// The keyword look-up of the M highlighters.
//
// The compared word is the longest run of letters, digits, "$" and "^" at the scan position
// ("%" ends it, so a word that starts with "%" is never a keyword). It is a keyword when it
// has the length of a listed word and agrees with it position by position, letters without
// regard to case, while "$", "^" and the ten digits all count as one and the same character
// ("^1j" matches "^$j").
//
// Words are stored folded (letters lower case, "$"/"^"/digits as "$") in an open-addressing
// hash table, so a look-up is one pass over the word plus one or two 16-byte compares.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::highlight {

class TMumpsKeywordTable {
 public:
  // words: the listed words separated by white space.
  explicit TMumpsKeywordTable(std::string_view words);

  // The keywords of TSynMumps and TSynMumpsMAC (249 words).
  static const TMumpsKeywordTable& Mumps();
  // The keywords of TSynCacheINT and TSynCacheMAC (344 words).
  static const TMumpsKeywordTable& Cache();

  // Scans the compared word in [p, end): wordLength receives its length (0 when p does not
  // start one); returns true when it is a keyword.
  bool Match(const char* p, const char* end, std::size_t& wordLength) const;
  // Length of the compared word in [p, end) without looking it up.
  static std::size_t WordLength(const char* p, const char* end);
  // True when the whole of word is one compared word and a keyword.
  bool IsKeyword(std::string_view word) const;

  // The listed words, as given, in list order without duplicates.
  const std::vector<std::string>& Words() const { return FWords; }

 private:
  static constexpr std::size_t kMaxWord = 16;  // longer words are never keywords
  static constexpr std::size_t kSlots = 1024;  // power of two, well above the word count

  struct Slot {
    std::uint64_t lo = 0, hi = 0;  // the folded word, zero padded
    std::uint8_t length = 0;       // 0: empty slot
  };

  static std::size_t SlotOf(std::uint64_t lo, std::uint64_t hi, std::size_t length);
  void Insert(std::string_view word);

  std::array<Slot, kSlots> FSlots{};
  std::vector<std::string> FWords;
};

}  // namespace orvane::highlight
