#pragma once
// The character classes of pattern match and $ZSTRIP over the 8-bit Latin-1 character set,
// as Caché's English 8-bit locale defines them.
#include <array>
#include <cstdint>

namespace zelvar::mlib::detail {

// One bit per class; a byte may be in several (A is U and L together) or none (the
// superscript digits and fractions of Latin-1 are in no class but E).
enum CharClassBit : std::uint8_t {
  kClassC = 1,  // control: 0-31, 127-159
  kClassN = 2,  // digits 0-9
  kClassP = 4,  // punctuation, space included
  kClassU = 8,  // upper-case letters
  kClassL = 16  // lower-case letters
};

inline const std::array<std::uint8_t, 256>& CharClasses() {
  static const std::array<std::uint8_t, 256> table = [] {
    std::array<std::uint8_t, 256> t{};
    auto mark = [&t](int from, int to, std::uint8_t bit) {
      for (int c = from; c <= to; ++c) t[static_cast<std::size_t>(c)] |= bit;
    };
    mark(0, 31, kClassC);
    mark(127, 159, kClassC);
    mark(48, 57, kClassN);
    mark(32, 47, kClassP);
    mark(58, 64, kClassP);
    mark(91, 96, kClassP);
    mark(123, 126, kClassP);
    mark(160, 169, kClassP);
    mark(171, 177, kClassP);
    mark(180, 180, kClassP);
    mark(182, 184, kClassP);
    mark(187, 187, kClassP);
    mark(191, 191, kClassP);
    mark(215, 215, kClassP);
    mark(247, 247, kClassP);
    mark(65, 90, kClassU);
    mark(192, 214, kClassU);
    mark(216, 222, kClassU);
    mark(97, 122, kClassL);
    mark(170, 170, kClassL);
    mark(181, 181, kClassL);
    mark(186, 186, kClassL);
    mark(223, 246, kClassL);
    mark(248, 255, kClassL);
    return t;
  }();
  return table;
}

inline std::uint8_t CharClassOf(unsigned char c) { return CharClasses()[c]; }

}  // namespace zelvar::mlib::detail
