/*
 * Tests the subscript key codec from both directions: AppendSubscript must produce exact bytes,
 * and DecodeSubscripts, DecodeSubscript and EncodedSubscriptLength must read those bytes back and
 * reject malformed ones. Most tests also compare the byte order of encoded keys with
 * ReferenceCollate, for single subscripts and for sequences of them. Inputs come from a fixed
 * EdgeCases list plus random generators with fixed seeds, so any failure reproduces on the next
 * run. IsCanonicNumber and MakePrefixSuccessor are checked separately, the latter as an upper
 * bound on a parent's subtree.
 */
#include "server/storage/KeyCodec.h"

#include <gtest/gtest.h>

#include "server/storage/tests/MCollation.h"

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace zelvar::storage {
namespace {

using testing::ReferenceCollate;

int CompareBytes(const std::string& a, const std::string& b) {
  // string_view::compare compares chars as unsigned bytes, as memcmp does, so 0x80 to 0xFF sort
  // above 0x7F; any sign-bearing result is folded to -1, 0 or 1 so ASSERT_EQ can match it directly
  // against ReferenceCollate.
  int c = std::string_view(a).compare(b);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

std::string Encode(std::string_view s) {
  // A key holding exactly one subscript, which is why the round-trip tests expect DecodeSubscripts
  // to return a single element.
  std::string key;
  AppendSubscript(key, s);
  return key;
}

std::string Hex(std::string_view bytes) {
  // For example the bytes 0x0A and 0xFF give "0A FF"; tests compare Hex strings so that a mismatch
  // prints both byte sequences readably.
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    if (!out.empty()) out.push_back(' ');
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 15]);
  }
  return out;
}

std::string Bytes(std::initializer_list<int> list) {
  // Lets the tables spell NUL and high bytes as plain ints instead of string-literal escapes.
  std::string s;
  for (int b : list) s.push_back(static_cast<char>(b));
  return s;
}

// --- Generators.

std::string RandomCanonicNumber(std::mt19937_64& rng) {
  // The first whole digit and the last fractional digit are always nonzero, so the result never
  // has leading or trailing zeros or a "0." prefix; about one call in 31 returns "0". Parts run up
  // to 24 digits, longer than IsCanonicNumber accepts, so both encoding forms get exercised.
  std::uniform_int_distribution<int> len(0, 24), digit(0, 9), nonzero(1, 9), coin(0, 1);
  if (std::uniform_int_distribution<int>(0, 30)(rng) == 0) return "0";
  int wholeLen = len(rng), fracLen = len(rng);
  // Each coin caps its part at a few digits half the time, which keeps short numbers common among
  // the random draws.
  if (coin(rng)) wholeLen = std::min(wholeLen, 4);
  if (coin(rng)) fracLen = std::min(fracLen, 3);
  // Both parts empty would leave only "" or "-", neither of which is a number.
  if (wholeLen == 0 && fracLen == 0) wholeLen = 1;
  std::string s;
  if (coin(rng)) s.push_back('-');
  for (int i = 0; i < wholeLen; ++i) s.push_back(static_cast<char>('0' + (i == 0 ? nonzero(rng) : digit(rng))));
  if (fracLen > 0) {
    s.push_back('.');
    // Runs of zeros right after the point test small exponents.
    int zeros = coin(rng) ? std::uniform_int_distribution<int>(0, 12)(rng) : 0;
    for (int i = 0; i < zeros; ++i) s.push_back('0');
    for (int i = 0; i < fracLen; ++i) s.push_back(static_cast<char>('0' + (i == fracLen - 1 ? nonzero(rng) : digit(rng))));
  }
  return s;
}

std::string RandomString(std::mt19937_64& rng) {
  // Mixes NUL, control and high bytes with digits, sign, point and E, so strings often look almost
  // numeric, such as "01" or "1E"; one character in four is any byte at all.
  static const std::string alphabet = std::string("\x00\x01\x02\x7F\x80\xFE\xFF", 7) + "0123456789-.Aaz %E";
  std::uniform_int_distribution<int> len(0, 10), pick(0, static_cast<int>(alphabet.size()) - 1),
      any(0, 255), coin(0, 3);
  int n = len(rng);
  std::string s;
  for (int i = 0; i < n; ++i) {
    s.push_back(coin(rng) == 0 ? static_cast<char>(any(rng)) : alphabet[static_cast<std::size_t>(pick(rng))]);
  }
  return s;
}

std::string RandomSubscript(std::mt19937_64& rng) {
  // Half numbers, half strings, so that mixed pairs get compared often.
  return std::uniform_int_distribution<int>(0, 1)(rng) ? RandomCanonicNumber(rng) : RandomString(rng);
}

std::vector<std::string> EdgeCases() {
  // Besides canonic numbers this lists look-alikes such as "00", "1.", "+1" and "-0", which must
  // not take the number form, and strings built from NUL, 0x01 and 0xFF.
  std::vector<std::string> v = {
      "", "0", "1", "-1", "2", "9", "10", "11", "99", "100", "101", "1000", "-10", "-100",
      ".1", ".01", ".001", ".5", ".51", ".501", "-.5", "-.51", "-.501", "1.5", "1.05", "-1.5",
      "123456789012345678901234567890", "-123456789012345678901234567890",
      "-.000000000001", ".000000000001", "999999999999999999", "1000000000000000000",
      "12345678901234567890.123456789", "0.5", "00", "01", "1.", "+1", "1E3", "-0", " 1",
      "1.50", "-", ".", "-.", "--1", "A", "a", "AB", "ABC", "Z", "%", "%Z", "^A", " ",
      std::string(1, '\0'), std::string(2, '\0'), std::string("\x00\x01", 2), std::string("\x01", 1),
      std::string("\x01\x00", 2), std::string("\x02", 1), std::string("A\x00", 2), std::string("A\x00B", 3),
      "\x7F", "\x80", "\xFE", "\xFF", "\xFF\xFF", "A\xFF", "-A", "9A", "1 ", "1e5",
  };
  // Every single byte 0 to 255 as its own subscript.
  for (int c = 0; c < 256; ++c) v.push_back(std::string(1, static_cast<char>(c)));
  // Around the one-byte exponent limit (|E| = 126 pairs = 252 digits) and far beyond it.
  for (int digits : {250, 251, 252, 253, 254, 255, 600}) {
    // For digits = 250 this is "1" followed by 249 zeros; the next lines add a negative of that
    // many nines and positive and negative fractions whose final digit follows that many zeros.
    v.push_back("1" + std::string(static_cast<std::size_t>(digits - 1), '0'));
    v.push_back("-" + std::string(static_cast<std::size_t>(digits), '9'));
    v.push_back("." + std::string(static_cast<std::size_t>(digits), '0') + "1");
    v.push_back("-." + std::string(static_cast<std::size_t>(digits), '0') + "7");
  }
  return v;
}

// --- Tests.

TEST(IsCanonicNumber, FollowsTheFormOfMCanonicNumbers) {
  struct Case {
    const char* text;
    bool canonic;
  };
  const Case cases[] = {
      {"0", true},       {"7", true},      {"-12", true},    {".5", true},   {"-.5", true},
      {"1.25", true},    {"10", true},     {"100", true},    {"-.001", true}, {"1234567890123456789", true},
      {"9223372036854775807", true},     {"-.1234567890123456789", true},
      // More digits than M arithmetic holds: the number would read back otherwise.
      {"123456789012345678901234567890", false}, {"12345678901234567891", false},
      {"-0.5", false},   {"0.5", false},   {"01", false},    {"1.", false},  {"+1", false},
      {"1E3", false},    {"-0", false},    {"", false},      {" 1", false},  {"1.50", false},
      {"-", false},      {".", false},     {"-.", false},    {"--1", false}, {"1-", false},
      {"1.2.3", false},  {"00", false},    {".0", false},    {"-.0", false}, {"1 ", false},
      {"A", false},      {"1a", false},    {"10.0", false},  {"0.", false},  {"-00", false},
  };
  // The streamed text names the case that failed.
  for (const auto& c : cases) EXPECT_EQ(IsCanonicNumber(c.text), c.canonic) << '"' << c.text << '"';
}

TEST(AppendSubscript, ProducesTheDocumentedBytes) {
  struct Case {
    std::string text;
    std::string bytes;
  };
  const Case cases[] = {
      {"", Bytes({0x01})},
      {"0", Bytes({0x20})},
      {"1", Bytes({0x30, 0x81, 0x02, 0x00})},
      {"5", Bytes({0x30, 0x81, 0x06, 0x00})},
      {"50", Bytes({0x30, 0x81, 0x33, 0x00})},
      {"100", Bytes({0x30, 0x82, 0x02, 0x00})},
      {"1234", Bytes({0x30, 0x82, 13, 35, 0x00})},
      {"1000", Bytes({0x30, 0x82, 11, 0x00})},
      {"1010", Bytes({0x30, 0x82, 11, 11, 0x00})},
      {"12345", Bytes({0x30, 0x83, 2, 24, 46, 0x00})},
      {"120000", Bytes({0x30, 0x83, 13, 0x00})},
      {"123456789012345678", Bytes({0x30, 0x89, 13, 35, 57, 79, 91, 13, 35, 57, 79, 0x00})},
      {"12a4", Bytes({0x40, '1', '2', 'a', '4', 0x00})},
      {"1.", Bytes({0x40, '1', '.', 0x00})},
      {".5", Bytes({0x30, 0x80, 0x33, 0x00})},
      {".05", Bytes({0x30, 0x80, 0x06, 0x00})},
      {"1.5", Bytes({0x30, 0x81, 0x02, 0x33, 0x00})},
      {"-1", Bytes({0x10, 0x7E, 0xFD, 0xFF})},
      {"-.5", Bytes({0x10, 0x7F, 0xCC, 0xFF})},
      {"A", Bytes({0x40, 'A', 0x00})},
      {std::string(1, '\0'), Bytes({0x40, 0x01, 0x01, 0x00})},
      {std::string(1, '\x01'), Bytes({0x40, 0x01, 0x02, 0x00})},
      {"01", Bytes({0x40, '0', '1', 0x00})},
      {"\xFF", Bytes({0x40, 0xFF, 0x00})},
  };
  // Comparing Hex forms keeps a byte mismatch readable in the failure message.
  for (const auto& c : cases) EXPECT_EQ(Hex(Encode(c.text)), Hex(c.bytes)) << '"' << c.text << '"';
  // Beyond the largest M number (about 9.2E145) a digit string is a string subscript.
  std::string big = "1" + std::string(300, '0');
  // A digit string this long, and its negative, must start with the same kind byte as the string
  // subscripts in the table, such as "A".
  EXPECT_EQ(static_cast<unsigned char>(Encode(big)[0]), 0x40);
  EXPECT_EQ(static_cast<unsigned char>(Encode("-" + big)[0]), 0x40);
}

TEST(AppendSubscript, RoundTripsEveryEdgeCaseAndRandomSubscripts) {
  // 20000 random subscripts on top of the edge cases, with seed 12345.
  std::vector<std::string> all = EdgeCases();
  std::mt19937_64 rng(12345);
  for (int i = 0; i < 20000; ++i) all.push_back(RandomSubscript(rng));
  for (const auto& s : all) {
    std::string key = Encode(s);
    std::vector<std::string> out;
    // Every key must decode to exactly one subscript equal to the input; EncodedSubscriptLength
    // and DecodeSubscript must both consume the whole key.
    ASSERT_TRUE(DecodeSubscripts(key, out)) << Hex(s);
    ASSERT_EQ(out.size(), 1u) << Hex(s);
    EXPECT_EQ(out[0], s) << Hex(s) << " -> " << Hex(key);
    EXPECT_EQ(EncodedSubscriptLength(key), key.size()) << Hex(s);
    std::string one;
    EXPECT_EQ(DecodeSubscript(key, one), key.size());
    EXPECT_EQ(one, s);
  }
}

TEST(AppendSubscript, ByteOrderAgreesWithMCollation) {
  std::vector<std::string> all = EdgeCases();
  std::mt19937_64 rng(777);
  for (int i = 0; i < 600; ++i) all.push_back(RandomSubscript(rng));
  std::vector<std::string> keys;
  for (const auto& s : all) keys.push_back(Encode(s));
  // Every ordered pair, each subscript with itself included, so equality and both directions of
  // each comparison are checked; FAIL stops at the first disagreement.
  for (std::size_t i = 0; i < all.size(); ++i) {
    for (std::size_t j = 0; j < all.size(); ++j) {
      int want = ReferenceCollate(all[i], all[j]);
      int got = CompareBytes(keys[i], keys[j]);
      if (want != got) {
        FAIL() << '"' << all[i] << "\" vs \"" << all[j] << "\": collation " << want << ", bytes " << got
               << " (" << Hex(keys[i]) << " / " << Hex(keys[j]) << ")";
      }
    }
  }
}

TEST(AppendSubscript, ManyRandomPairsAgreeWithMCollation) {
  std::mt19937_64 rng(4242);
  // 200000 fresh pairs with their own seed, covering far more combinations than the quadratic test
  // can afford.
  for (int i = 0; i < 200000; ++i) {
    std::string a = RandomSubscript(rng), b = RandomSubscript(rng);
    ASSERT_EQ(CompareBytes(Encode(a), Encode(b)), ReferenceCollate(a, b)) << '"' << a << "\" vs \"" << b << '"';
  }
}

TEST(AppendSubscript, NumbersFarBeyondMStringsStillRoundTrip) {
  // Longer than any M value: stored in the string form, and still decoded exactly.
  std::string huge = "1" + std::string(40000, '0');
  std::string key = Encode(huge);
  EXPECT_EQ(static_cast<unsigned char>(key[0]), 0x40);
  std::vector<std::string> out;
  ASSERT_TRUE(DecodeSubscripts(key, out));
  EXPECT_EQ(out, std::vector<std::string>{huge});
  // The largest M numbers still take the number form and sort numerically.
  std::string largest = "1" + std::string(145, '0');
  EXPECT_EQ(static_cast<unsigned char>(Encode(largest)[0]), 0x30);
  EXPECT_LT(Encode("9"), Encode(largest));
  // Among negatives the larger magnitude must sort first.
  EXPECT_LT(Encode("-" + largest), Encode("-9"));
}

TEST(AppendSubscript, SequencesSortLikeTheirSubscriptsAndParentsFirst) {
  std::mt19937_64 rng(99);
  std::vector<std::vector<std::string>> refs;
  // A small pool of 52 subscripts makes repeats and shared prefixes among the sequences frequent,
  // which is where sequence order is hardest.
  std::vector<std::string> pool = {"", "0", "1", "-1", "2", "10", ".5", "A", "AB", std::string(1, '\0'), "\xFF", "-.5"};
  for (int i = 0; i < 40; ++i) pool.push_back(RandomSubscript(rng));
  std::uniform_int_distribution<int> depth(0, 4);
  std::uniform_int_distribution<std::size_t> pick(0, pool.size() - 1);
  for (int i = 0; i < 1500; ++i) {
    std::vector<std::string> r;
    // Depth 0 gives an empty sequence, which encodes as an empty key.
    int d = depth(rng);
    for (int k = 0; k < d; ++k) r.push_back(pool[pick(rng)]);
    refs.push_back(r);
  }
  auto encode = [](const std::vector<std::string>& r) {
    std::string key;
    for (const auto& s : r) AppendSubscript(key, s);
    return key;
  };
  auto reference = [](const std::vector<std::string>& a, const std::vector<std::string>& b) {
    // Lexicographic over subscripts; when one sequence is a prefix of the other, the shorter one
    // sorts first.
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
      if (int c = ReferenceCollate(a[i], b[i])) return c;
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
  };
  std::vector<std::string> keys;
  for (const auto& r : refs) keys.push_back(encode(r));
  for (std::size_t i = 0; i < refs.size(); ++i) {
    std::vector<std::string> back;
    ASSERT_TRUE(DecodeSubscripts(keys[i], back));
    ASSERT_EQ(back, refs[i]);
    // Each sequence is compared with itself and the next 199, about 300000 comparisons instead of
    // the full 2.25 million pairs.
    for (std::size_t j = i; j < refs.size() && j < i + 200; ++j) {
      ASSERT_EQ(CompareBytes(keys[i], keys[j]), reference(refs[i], refs[j])) << i << "," << j;
    }
  }
  // A child sorts after its parent and before the parent's next sibling.
  std::string parent = encode({"A", "1"});
  std::string child = encode({"A", "1", "zz"});
  std::string sibling = encode({"A", "2"});
  // The child's key begins with the parent's exact bytes, so a prefix scan over the parent finds
  // it.
  EXPECT_EQ(child.compare(0, parent.size(), parent), 0);
  EXPECT_LT(parent, child);
  EXPECT_LT(child, sibling);
  std::string end = parent;
  // end must exceed every key that extends the parent yet not pass the next sibling, so it can
  // bound a range scan over the subtree.
  MakePrefixSuccessor(end);
  EXPECT_LT(child, end);
  EXPECT_LE(end, sibling);
}

TEST(MakePrefixSuccessor, SkipsTrailingFFBytes) {
  struct Case {
    std::string in, out;
  };
  // The cases show trailing 0xFF bytes being dropped and the last remaining byte being
  // incremented.
  const Case cases[] = {
      {Bytes({0x40, 'A', 0x00}), Bytes({0x40, 'A', 0x01})},
      {Bytes({0x10, 0x7E, 0xFD, 0xFF}), Bytes({0x10, 0x7E, 0xFE})},
      {Bytes({0x40, 0xFF, 0xFF}), Bytes({0x41})},
      {Bytes({0x20}), Bytes({0x21})},
  };
  for (const auto& c : cases) {
    std::string s = c.in;
    MakePrefixSuccessor(s);
    EXPECT_EQ(Hex(s), Hex(c.out));
  }
  // Every negative number with children: its successor lies above the whole subtree.
  std::string neg = Encode("-7");
  // A child made of 0xFF bytes is the hardest extension to stay above; end must also stay below
  // -6, the next number up.
  std::string kid = neg + Encode("\xFF\xFF");
  std::string end = neg;
  MakePrefixSuccessor(end);
  EXPECT_LT(kid, end);
  EXPECT_LT(end, Encode("-6"));
}

TEST(DecodeSubscripts, RejectsMalformedBytes) {
  struct Case {
    const char* why;
    std::string bytes;
  };
  // Includes non-canonical forms that would decode to a valid value, such as a digit string stored
  // in the string form, because each value must have only one encoding.
  const Case cases[] = {
      {"unknown kind", Bytes({0x02})},
      {"kind FF", Bytes({0xFF})},
      {"kind 00", Bytes({0x00})},
      {"unterminated string", Bytes({0x40, 'A'})},
      {"string without bytes", Bytes({0x40, 0x00})},
      {"escape at end", Bytes({0x40, 0x01})},
      {"bad escape", Bytes({0x40, 0x01, 0x03, 0x00})},
      {"bad escape 00", Bytes({0x40, 0x01, 0x00, 0x00})},
      {"number stored as string", Bytes({0x40, '5', 0x00})},
      {"negative stored as string", Bytes({0x40, '-', '.', '5', 0x00})},
      {"number without exponent", Bytes({0x30})},
      {"number without pairs", Bytes({0x30, 0x81, 0x00})},
      {"unterminated number", Bytes({0x30, 0x81, 0x02})},
      {"pair over 99", Bytes({0x30, 0x81, 0x66, 0x00})},
      {"leading zero pair", Bytes({0x30, 0x81, 0x01, 0x02, 0x00})},
      {"trailing zero pair", Bytes({0x30, 0x81, 0x02, 0x01, 0x00})},
      {"exponent byte 01", Bytes({0x30, 0x01, 0x02, 0x00})},
      {"long exponent for a short one", Bytes({0x30, 0xFF, 0x80, 0x05, 0x02, 0x00})},
      {"long exponent too large", Bytes({0x30, 0xFF, 0xFF, 0x00, 0x02, 0x00})},
      {"long exponent truncated", Bytes({0x30, 0xFF, 0x80})},
      {"negative pair out of range", Bytes({0x10, 0x7E, 0x10, 0xFF})},
      {"negative unterminated", Bytes({0x10, 0x7E, 0xFD})},
      {"negative with positive end", Bytes({0x10, 0x7E, 0xFD, 0x00})},
      {"good then bad", Encode("A") + Bytes({0x02})},
      {"good then truncated", Encode("1") + Encode("abc").substr(0, 3)},
      {"number smaller than M holds", Bytes({0x30, 0x31, 0x31, 0x00})},
      {"number larger than M holds", Encode("1" + std::string(145, '0')).replace(1, 1, 1, '\xF0')},
  };
  for (const auto& c : cases) {
    std::vector<std::string> out;
    EXPECT_FALSE(DecodeSubscripts(c.bytes, out)) << c.why;
    // Single malformed subscripts must also report length 0; the "good ..." cases are skipped
    // because their first subscript is valid and has a real length.
    if (c.bytes.size() && std::string_view(c.why).substr(0, 4) != "good") {
      EXPECT_EQ(EncodedSubscriptLength(c.bytes), 0u) << c.why;
    }
  }
  std::vector<std::string> out;
  // An empty key is valid and decodes to no subscripts.
  EXPECT_TRUE(DecodeSubscripts("", out));
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(EncodedSubscriptLength(""), 0u);
}

TEST(DecodeSubscripts, AcceptsOnlyCanonicalEncodingsOfRandomBytes) {
  // Whatever decodes must encode back to the very same bytes; nothing may crash.
  std::mt19937_64 rng(2024);
  // Two thirds of the bytes come from this alphabet of kind bytes and digit characters, so random
  // input often reaches deep into the decoder instead of failing at its first byte.
  const std::string alphabet = Bytes({0x00, 0x01, 0x02, 0x10, 0x20, 0x30, 0x40, 0x7E, 0x7F, 0x80, 0x81,
                                      0xFD, 0xFE, 0xFF, 'A', '1', '5', '-', '.'});
  std::uniform_int_distribution<int> len(0, 12), any(0, 255), coin(0, 2);
  std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
  int decoded = 0;
  for (int i = 0; i < 300000; ++i) {
    std::string bytes;
    int n = len(rng);
    for (int k = 0; k < n; ++k) bytes.push_back(coin(rng) ? alphabet[pick(rng)] : static_cast<char>(any(rng)));
    std::vector<std::string> out;
    if (!DecodeSubscripts(bytes, out)) continue;
    ++decoded;
    std::string again;
    for (const auto& s : out) AppendSubscript(again, s);
    // An accepted input must re-encode to the identical bytes, so no value has two accepted
    // encodings.
    ASSERT_EQ(Hex(again), Hex(bytes));
  }
  // Guards against a generator so random that nothing ever decodes, which would make the loop
  // prove nothing.
  EXPECT_GT(decoded, 0);
}

}  // namespace
}  // namespace zelvar::storage
