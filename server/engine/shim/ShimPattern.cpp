// Temporary stand-in for the function library's pattern match until it lands.
#include <algorithm>
#include <cctype>
#include <map>

#include "engine/MError.h"
#include "engine/mlib/MFunctions.h"

namespace zelvar::mlib {

namespace {
struct Atom {
  long Min, Max;
  std::string Codes;                       // letter codes, or
  std::string Literal; bool IsLit = false;
  std::vector<std::vector<Atom>> Alts;     // alternation
};
}  // namespace

struct Pattern::Impl {
  std::vector<Atom> Atoms;
};

namespace {

struct Reader {
  std::string_view T;
  std::size_t P = 0;
  long Num() {
    long v = 0;
    while (P < T.size() && std::isdigit(static_cast<unsigned char>(T[P]))) {
      v = v * 10 + (T[P++] - '0');
      if (v > 100000) v = 100000;
    }
    return v;
  }
  std::vector<Atom> Seq(bool inAlt) {
    std::vector<Atom> r;
    while (P < T.size() && !(inAlt && (T[P] == ',' || T[P] == ')'))) {
      Atom a;
      bool hasMin = std::isdigit(static_cast<unsigned char>(T[P]));
      long mn = Num();
      if (P < T.size() && T[P] == '.') {
        ++P;
        bool hasMax = P < T.size() && std::isdigit(static_cast<unsigned char>(T[P]));
        long mx = Num();
        a.Min = hasMin ? mn : 0;
        a.Max = hasMax ? mx : 1L << 30;
      } else {
        if (!hasMin) throw MError("SYNTAX");
        a.Min = a.Max = mn;
      }
      if (P >= T.size()) throw MError("SYNTAX");
      if (T[P] == '"') {
        ++P;
        a.IsLit = true;
        for (;;) {
          if (P >= T.size()) throw MError("SYNTAX");
          if (T[P] == '"') {
            if (P + 1 < T.size() && T[P + 1] == '"') { a.Literal.push_back('"'); P += 2; continue; }
            ++P;
            break;
          }
          a.Literal.push_back(T[P++]);
        }
      } else if (T[P] == '(') {
        ++P;
        for (;;) {
          a.Alts.push_back(Seq(true));
          if (P < T.size() && T[P] == ',') { ++P; continue; }
          break;
        }
        if (P >= T.size() || T[P] != ')') throw MError("SYNTAX");
        ++P;
      } else if (std::isalpha(static_cast<unsigned char>(T[P]))) {
        while (P < T.size() && std::isalpha(static_cast<unsigned char>(T[P])))
          a.Codes.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(T[P++]))));
      } else {
        throw MError("SYNTAX");
      }
      if (a.Min > a.Max) throw MError("SYNTAX");
      r.push_back(std::move(a));
    }
    return r;
  }
};

bool CodeMatch(const std::string& codes, unsigned char c) {
  for (char k : codes) {
    switch (k) {
      case 'A': if (std::isalpha(c)) return true; break;
      case 'C': if (c < 32 || c == 127) return true; break;
      case 'E': return true;
      case 'L': if (c >= 'a' && c <= 'z') return true; break;
      case 'N': if (c >= '0' && c <= '9') return true; break;
      case 'P': if ((c >= 32 && c < 127) && !std::isalnum(c)) return true; break;
      case 'U': if (c >= 'A' && c <= 'Z') return true; break;
    }
  }
  return false;
}

bool MatchSeq(const std::vector<Atom>& atoms, std::size_t ai, std::string_view s, std::size_t pos,
              std::map<std::pair<const void*, std::size_t>, bool>& memo, std::size_t& end, bool whole);

// All end positions of matching one repetition-atom starting at pos.
void AtomEnds(const Atom& a, std::string_view s, std::size_t pos, std::vector<std::size_t>& out,
              std::map<std::pair<const void*, std::size_t>, bool>& memo) {
  // positions after k repetitions
  std::vector<std::size_t> cur{pos};
  for (long k = 0; k <= a.Max && !cur.empty(); ++k) {
    if (k >= a.Min) for (auto p : cur) out.push_back(p);
    if (k == a.Max) break;
    std::vector<std::size_t> next;
    for (auto p : cur) {
      if (a.IsLit) {
        if (a.Literal.empty()) { continue; }
        if (s.substr(p, a.Literal.size()) == a.Literal) next.push_back(p + a.Literal.size());
      } else if (!a.Alts.empty()) {
        for (auto& alt : a.Alts)
          for (std::size_t e = p; e <= s.size(); ++e) {
            std::size_t endp;
            if (e > p || true) {
              (void)endp;
            }
          }
        // brute force: try each end
        for (std::size_t e = p + 1; e <= s.size(); ++e)
          for (auto& alt : a.Alts) {
            std::size_t endp;
            std::map<std::pair<const void*, std::size_t>, bool> m2;
            if (MatchSeq(alt, 0, s.substr(0, e), p, m2, endp, true)) { next.push_back(e); break; }
          }
      } else {
        if (p < s.size() && CodeMatch(a.Codes, static_cast<unsigned char>(s[p]))) next.push_back(p + 1);
      }
    }
    std::sort(next.begin(), next.end());
    next.erase(std::unique(next.begin(), next.end()), next.end());
    if (next == cur) break;
    cur = next;
  }
  (void)memo;
}

bool MatchSeq(const std::vector<Atom>& atoms, std::size_t ai, std::string_view s, std::size_t pos,
              std::map<std::pair<const void*, std::size_t>, bool>& memo, std::size_t& end, bool whole) {
  if (ai == atoms.size()) {
    end = pos;
    return !whole || pos == s.size();
  }
  auto key = std::make_pair(static_cast<const void*>(&atoms[ai]), pos);
  auto it = memo.find(key);
  if (it != memo.end()) return it->second;
  std::vector<std::size_t> ends;
  AtomEnds(atoms[ai], s, pos, ends, memo);
  bool ok = false;
  for (auto e : ends)
    if (MatchSeq(atoms, ai + 1, s, e, memo, end, whole)) { ok = true; break; }
  memo[key] = ok;
  return ok;
}
}  // namespace

Pattern Pattern::Compile(std::string_view text) {
  Reader r{text};
  auto impl = std::make_shared<Impl>();
  impl->Atoms = r.Seq(false);
  if (impl->Atoms.empty()) throw MError("SYNTAX");
  Pattern p;
  p.FImpl = impl;
  return p;
}

bool Pattern::Match(std::string_view s) const {
  if (!FImpl) return false;
  std::map<std::pair<const void*, std::size_t>, bool> memo;
  std::size_t end;
  return MatchSeq(FImpl->Atoms, 0, s, 0, memo, end, true);
}

}  // namespace zelvar::mlib
