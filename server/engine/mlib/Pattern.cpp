// Pattern match "?". The pattern compiles to a tree of counted elements; matching carries the
// set of subject positions reachable so far through the tree (a bit set over positions), so
// every element is tried once per position and backtracking never repeats work.
#include <algorithm>
#include <array>
#include <bitset>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "server/engine/MError.h"
#include "server/engine/mlib/CharClass.h"
#include "server/engine/mlib/MFunctions.h"

namespace zelvar::mlib {

namespace {

constexpr std::int64_t kNoLimit = std::numeric_limits<std::int64_t>::max();
// Counts beyond the longest string are all the same; saturate while reading digits.
constexpr std::int64_t kCountCap = 1'000'000'000;
// Nesting of alternations and the work of one match are bounded so that a hostile pattern
// ends in an error instead of holding the job.
constexpr int kMaxDepth = 64;
constexpr std::uint64_t kWorkBudget = 200'000'000;

struct Node;
using Seq = std::vector<Node>;

struct Node {
  enum class Kind { Codes, Literal, Alternation };
  Kind K = Kind::Codes;
  std::int64_t Min = 0;
  std::int64_t Max = 0;
  std::bitset<256> Accept;  // Codes
  std::string Text;         // Literal
  std::vector<Seq> Alts;    // Alternation
  int Slot = -1;            // per-subject mask of Codes and non-empty Literal elements
};

class Parser {
 public:
  explicit Parser(std::string_view text) : FText(text) {}

  Seq ParseAll() {
    Seq top = ParseSeq(0);
    if (FPos != FText.size() || top.empty()) throw MError("SYNTAX");
    return top;
  }

  int Slots() const { return FSlots; }

 private:
  std::string_view FText;
  std::size_t FPos = 0;
  int FSlots = 0;

  bool AtEnd() const { return FPos >= FText.size(); }
  char Peek() const { return FText[FPos]; }
  static bool IsDigit(char c) { return c >= '0' && c <= '9'; }

  std::int64_t ReadNumber() {
    std::int64_t v = 0;
    while (!AtEnd() && IsDigit(Peek())) {
      v = std::min(kCountCap, v * 10 + (Peek() - '0'));
      ++FPos;
    }
    return v;
  }

  Seq ParseSeq(int depth) {
    if (depth > kMaxDepth) throw MError("COMPLEX PATTERN");
    Seq seq;
    while (!AtEnd()) {
      char c = Peek();
      if (depth > 0 && (c == ',' || c == ')')) break;
      seq.push_back(ParseElement(depth));
    }
    return seq;
  }

  Node ParseElement(int depth) {
    Node node;
    // Repeat count: n, n.m, n., .m or "."; one is required.
    if (IsDigit(Peek())) {
      node.Min = ReadNumber();
      if (!AtEnd() && Peek() == '.') {
        ++FPos;
        node.Max = (!AtEnd() && IsDigit(Peek())) ? ReadNumber() : kNoLimit;
      } else {
        node.Max = node.Min;
      }
    } else if (Peek() == '.') {
      ++FPos;
      node.Min = 0;
      node.Max = (!AtEnd() && IsDigit(Peek())) ? ReadNumber() : kNoLimit;
    } else {
      throw MError("SYNTAX");
    }
    if (node.Min > node.Max) throw MError("SYNTAX");
    if (AtEnd()) throw MError("SYNTAX");
    char c = Peek();
    if (c == '"') {
      node.K = Node::Kind::Literal;
      ++FPos;
      while (true) {
        if (AtEnd()) throw MError("SYNTAX");
        char d = FText[FPos++];
        if (d == '"') {
          if (!AtEnd() && Peek() == '"') {
            node.Text += '"';
            ++FPos;
            continue;
          }
          break;
        }
        node.Text += d;
      }
      if (!node.Text.empty()) node.Slot = FSlots++;
    } else if (c == '(') {
      node.K = Node::Kind::Alternation;
      ++FPos;
      while (true) {
        Seq alt = ParseSeq(depth + 1);
        if (alt.empty() || AtEnd()) throw MError("SYNTAX");
        node.Alts.push_back(std::move(alt));
        char d = FText[FPos++];
        if (d == ')') break;
        // d is ',': another alternative follows
      }
    } else {
      node.K = Node::Kind::Codes;
      const auto& classes = detail::CharClasses();
      bool any = false;
      while (!AtEnd()) {
        char u = Peek();
        if (u >= 'a' && u <= 'z') u = static_cast<char>(u - 'a' + 'A');
        std::uint8_t bits = 0;
        bool all = false;
        switch (u) {
          case 'A': bits = detail::kClassU | detail::kClassL; break;
          case 'C': bits = detail::kClassC; break;
          case 'E': all = true; break;
          case 'L': bits = detail::kClassL; break;
          case 'N': bits = detail::kClassN; break;
          case 'P': bits = detail::kClassP; break;
          case 'U': bits = detail::kClassU; break;
          case 'R':
          case 'B':
          case 'M': break;  // Cyrillic letters of another locale: valid, match nothing here
          default: goto done;
        }
        any = true;
        ++FPos;
        for (int b = 0; b < 256; ++b)
          if (all || (classes[static_cast<std::size_t>(b)] & bits)) node.Accept.set(static_cast<std::size_t>(b));
      }
    done:
      if (!any) throw MError("SYNTAX");
      node.Slot = FSlots++;
    }
    return node;
  }
};

// A set of positions 0..n of the subject; small subjects keep their bits inline.
class PosSet {
 public:
  PosSet() = default;
  explicit PosSet(std::size_t words) : FWords(words) {
    if (words > kInline) FBig.assign(words, 0);
  }
  std::size_t Words() const { return FWords; }
  std::uint64_t* Data() { return FWords > kInline ? FBig.data() : FInline.data(); }
  const std::uint64_t* Data() const { return FWords > kInline ? FBig.data() : FInline.data(); }
  void Set(std::size_t bit) { Data()[bit / 64] |= std::uint64_t{1} << (bit % 64); }
  bool Test(std::size_t bit) const { return (Data()[bit / 64] >> (bit % 64)) & 1; }
  bool Empty() const {
    const std::uint64_t* d = Data();
    for (std::size_t i = 0; i < FWords; ++i)
      if (d[i]) return false;
    return true;
  }
  bool operator==(const PosSet& o) const {
    return std::equal(Data(), Data() + FWords, o.Data());
  }
  void OrWith(const PosSet& o) {
    std::uint64_t* d = Data();
    const std::uint64_t* e = o.Data();
    for (std::size_t i = 0; i < FWords; ++i) d[i] |= e[i];
  }
  void AndNot(const PosSet& o) {
    std::uint64_t* d = Data();
    const std::uint64_t* e = o.Data();
    for (std::size_t i = 0; i < FWords; ++i) d[i] &= ~e[i];
  }
  // (this shifted up by k positions) & mask
  PosSet ShiftAnd(std::size_t k, const PosSet& mask) const {
    PosSet r(FWords);
    std::uint64_t* d = r.Data();
    const std::uint64_t* s = Data();
    const std::uint64_t* m = mask.Data();
    std::size_t q = k / 64, b = k % 64;
    for (std::size_t i = q; i < FWords; ++i) {
      std::uint64_t v = s[i - q] << b;
      if (b && i > q) v |= s[i - q - 1] >> (64 - b);
      d[i] = v & m[i];
    }
    return r;
  }

 private:
  static constexpr std::size_t kInline = 2;
  std::size_t FWords = 0;
  std::array<std::uint64_t, kInline> FInline{};
  std::vector<std::uint64_t> FBig;
};

// The same for subjects shorter than 64 bytes: one machine word.
class SmallSet {
 public:
  SmallSet() = default;
  explicit SmallSet(std::size_t) {}
  void Set(std::size_t bit) { FBits |= std::uint64_t{1} << bit; }
  bool Test(std::size_t bit) const { return (FBits >> bit) & 1; }
  bool Empty() const { return FBits == 0; }
  bool operator==(const SmallSet& o) const { return FBits == o.FBits; }
  void OrWith(const SmallSet& o) { FBits |= o.FBits; }
  void AndNot(const SmallSet& o) { FBits &= ~o.FBits; }
  SmallSet ShiftAnd(std::size_t k, const SmallSet& mask) const {
    SmallSet r;
    r.FBits = k >= 64 ? 0 : (FBits << k) & mask.FBits;
    return r;
  }

 private:
  std::uint64_t FBits = 0;
};

template <class PosSet>
class Matcher {
 public:
  Matcher(std::string_view s, int slots) : FS(s), FWords(s.size() / 64 + 1) {
    if (static_cast<std::size_t>(slots) > kInlineMasks) {
      FMoreMasks.resize(static_cast<std::size_t>(slots) - kInlineMasks);
      FMoreReady.resize(static_cast<std::size_t>(slots) - kInlineMasks);
    }
  }

  bool Run(const Seq& top) {
    PosSet start(FWords);
    start.Set(0);
    PosSet end = Apply(top, start);
    return end.Test(FS.size());
  }

 private:
  std::string_view FS;
  std::size_t FWords;
  // Per-element masks of the subject; most patterns have few elements, so no allocation.
  static constexpr std::size_t kInlineMasks = 8;
  std::array<PosSet, kInlineMasks> FMasks;
  std::array<char, kInlineMasks> FReady{};
  std::vector<PosSet> FMoreMasks;
  std::vector<char> FMoreReady;
  std::uint64_t FWork = 0;

  void Spend(std::uint64_t units) {
    FWork += units;
    if (FWork > kWorkBudget) throw MError("COMPLEX PATTERN");
  }

  const PosSet& MaskOf(const Node& node) {
    auto slot = static_cast<std::size_t>(node.Slot);
    PosSet& m = slot < kInlineMasks ? FMasks[slot] : FMoreMasks[slot - kInlineMasks];
    char& ready = slot < kInlineMasks ? FReady[slot] : FMoreReady[slot - kInlineMasks];
    if (ready) return m;
    ready = 1;
    m = PosSet(FWords);
    if (node.K == Node::Kind::Codes) {
      Spend(FS.size() / 8 + 1);
      for (std::size_t p = 0; p < FS.size(); ++p)
        if (node.Accept.test(static_cast<unsigned char>(FS[p]))) m.Set(p + 1);
    } else {
      std::size_t len = node.Text.size();
      for (std::size_t p = FS.find(node.Text); p != std::string_view::npos; p = FS.find(node.Text, p + 1)) {
        m.Set(p + len);
        Spend(1);
      }
    }
    return m;
  }

  PosSet Apply(const Seq& seq, PosSet set) {
    for (const Node& node : seq) {
      if (set.Empty()) break;
      set = ApplyNode(node, set);
    }
    return set;
  }

  // One occurrence of the element from every position of the set.
  PosSet Unit(const Node& node, const PosSet& set) {
    Spend(FWords);
    switch (node.K) {
      case Node::Kind::Codes:
        return set.ShiftAnd(1, MaskOf(node));
      case Node::Kind::Literal:
        if (node.Text.empty()) return set;
        if (node.Text.size() > FS.size()) return PosSet(FWords);
        return set.ShiftAnd(node.Text.size(), MaskOf(node));
      case Node::Kind::Alternation: {
        PosSet out(FWords);
        for (const Seq& alt : node.Alts) out.OrWith(Apply(alt, set));
        return out;
      }
    }
    return PosSet(FWords);
  }

  PosSet ApplyNode(const Node& node, const PosSet& set) {
    // Exactly Min occurrences first. Positions only move forward, so after more steps than
    // the subject is long the sets grow monotonically and reach a fixed point soon after.
    PosSet cur = set;
    for (std::int64_t k = 0; k < node.Min; ++k) {
      PosSet next = Unit(node, cur);
      if (next.Empty()) return next;
      if (next == cur) break;  // a fixed point: more occurrences change nothing
      cur = std::move(next);
    }
    // Then up to Max in breadth-first order: a position first reached with the fewest
    // occurrences keeps the most room for further ones, so later visits add nothing.
    PosSet reached = cur;
    if (node.K == Node::Kind::Codes && node.Max == kNoLimit) {
      // Any number of one-character codes: one sweep along the subject.
      const PosSet& mask = MaskOf(node);
      Spend(FS.size() / 16 + 1);
      for (std::size_t p = 0; p < FS.size(); ++p)
        if (reached.Test(p) && mask.Test(p + 1)) reached.Set(p + 1);
      return reached;
    }
    PosSet frontier = std::move(cur);
    for (std::int64_t k = node.Min; k < node.Max; ++k) {
      PosSet next = Unit(node, frontier);
      next.AndNot(reached);
      if (next.Empty()) break;
      reached.OrWith(next);
      frontier = std::move(next);
    }
    return reached;
  }
};

}  // namespace

struct Pattern::Impl {
  Seq Top;
  int Slots = 0;
};

Pattern Pattern::Compile(std::string_view patternText) {
  Parser parser(patternText);
  auto impl = std::make_shared<Impl>();
  impl->Top = parser.ParseAll();
  impl->Slots = parser.Slots();
  Pattern p;
  p.FImpl = std::move(impl);
  return p;
}

bool Pattern::Match(std::string_view s) const {
  if (!FImpl) throw MError("SYNTAX");
  if (s.size() < 64) {
    Matcher<SmallSet> m(s, FImpl->Slots);
    return m.Run(FImpl->Top);
  }
  Matcher<PosSet> m(s, FImpl->Slots);
  return m.Run(FImpl->Top);
}

}  // namespace zelvar::mlib
