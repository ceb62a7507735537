// Random operations on the store and on a plain in-memory model of M globals (ordered by
// the reference collation, no key codec involved) must give the same answers. Runs of
// neighbouring operations exercise the cursor's remembered position in every direction.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <random>
#include <set>

#include "server/storage/tests/MCollation.h"
#include "server/storage/tests/TempDir.h"
#include "server/engine/MError.h"
#include "server/storage/Database.h"

namespace zelvar::storage {
namespace {

using Subs = std::vector<std::string>;

// Orders keys subscript by subscript with the reference collation; when one key is a prefix of the
// other, the shorter comes first. So {"1"} < {"1","x"} < {"2"}, and each node's subtree directly
// follows the node.
struct RefLess {
  bool operator()(const Subs& a, const Subs& b) const {
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
      if (int c = testing::ReferenceCollate(a[i], b[i])) return c < 0;
    }
    return a.size() < b.size();
  }
};

// True when `prefix` equals the leading subscripts of `key`; an empty prefix matches every key.
bool HasPrefix(const Subs& key, const Subs& prefix) {
  return key.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), key.begin());
}

// Each global maps subscript lists to values, with the empty list as the global's root node.
// Reading through Globals[g] creates empty maps, which NextGlobal skips.
class Model {
 public:
  std::map<std::string, std::map<Subs, std::string, RefLess>> Globals;

  std::optional<std::string> Get(const std::string& g, const Subs& s) {
    auto& t = Globals[g];
    auto it = t.find(s);
    if (it == t.end()) return std::nullopt;
    return it->second;
  }
  void Set(const std::string& g, const Subs& s, const std::string& v) { Globals[g][s] = v; }
  // Because a subtree follows its node in RefLess order, lower_bound lands on the node or its
  // first descendant, and erasing stops at the first key outside the subtree. An empty s kills the
  // whole global.
  void Kill(const std::string& g, const Subs& s) {
    auto& t = Globals[g];
    for (auto it = t.lower_bound(s); it != t.end() && HasPrefix(it->first, s);) it = t.erase(it);
  }
  // Adds 1 for a value on the node and 10 for any descendant; 1 | 10 is 11, so a node with a value
  // and a child gives 11.
  int Data(const std::string& g, const Subs& s) {
    auto& t = Globals[g];
    int d = 0;
    for (auto it = t.lower_bound(s); it != t.end() && HasPrefix(it->first, s); ++it) {
      d |= it->first.size() == s.size() ? 1 : 10;
    }
    return d == 11 ? 11 : d;
  }
  // Collects the distinct subscripts one level below s's parent, then returns the next one after
  // s's last subscript in dir. An empty last starts from either end. With children {1, 2, A} and
  // last "1", dir 1 gives "2" and dir -1 gives "". s needs at least one subscript.
  std::string Order(const std::string& g, const Subs& s, int dir) {
    Subs parent(s.begin(), s.end() - 1);
    const std::string& last = s.back();
    std::set<std::string, bool (*)(const std::string&, const std::string&)> children(
        [](const std::string& a, const std::string& b) { return testing::ReferenceCollate(a, b) < 0; });
    for (const auto& [k, v] : Globals[g]) {
      if (k.size() > parent.size() && HasPrefix(k, parent)) children.insert(k[parent.size()]);
    }
    if (dir == 1) {
      for (const auto& c : children)
        if (last.empty() || testing::ReferenceCollate(c, last) > 0) return c;
    } else {
      for (auto it = children.rbegin(); it != children.rend(); ++it)
        if (last.empty() || testing::ReferenceCollate(*it, last) < 0) return *it;
    }
    return "";
  }
  // Forward: the first non-root key after s, which is s's first descendant if it has one.
  // Backward: the last key before s. If s ends in "", the parent's whole subtree counts as before,
  // so {A, ""} over keys {A}, {A,1}, {B} gives {A,1}.
  bool Query(const std::string& g, const Subs& s, int dir, Subs& next) {
    auto& t = Globals[g];
    const Subs* found = nullptr;
    if (dir == 1) {
      for (const auto& [k, v] : t) {
        if (!k.empty() && RefLess()(s, k)) {
          found = &k;
          break;
        }
      }
    } else {
      bool fromEnd = !s.empty() && s.back().empty();
      Subs parent = fromEnd ? Subs(s.begin(), s.end() - 1) : s;
      for (const auto& [k, v] : t) {
        bool before = fromEnd ? (RefLess()(k, parent) || HasPrefix(k, parent)) : RefLess()(k, s);
        if (!k.empty() && before) found = &k;
      }
    }
    if (!found) return false;
    next = *found;
    return true;
  }
  // Source pairs are copied first because dg may equal sg, and writing targets would change the
  // map being walked. Each key keeps the part after ss: with ss {1}, ds {2}, key {1,x} becomes
  // {2,x}. Destination nodes without a source counterpart stay.
  void Merge(const std::string& dg, const Subs& ds, const std::string& sg, const Subs& ss) {
    std::vector<std::pair<Subs, std::string>> copy;
    for (const auto& [k, v] : Globals[sg]) {
      if (HasPrefix(k, ss)) copy.emplace_back(k, v);
    }
    for (auto& [k, v] : copy) {
      Subs target = ds;
      target.insert(target.end(), k.begin() + static_cast<long>(ss.size()), k.end());
      Globals[dg][target] = v;
    }
  }
  // Global names sort by plain std::string order, not by the reference collation. Dir 1 gives the
  // first name after `name`, dir -1 the last before it, and "" starts from the matching end.
  std::string NextGlobal(const std::string& name, int dir) {
    std::set<std::string> names;
    for (const auto& [g, t] : Globals)
      if (!t.empty()) names.insert(g);
    if (dir == 1) {
      auto it = name.empty() ? names.begin() : names.upper_bound(name);
      return it == names.end() ? "" : *it;
    }
    auto it = name.empty() ? names.end() : names.lower_bound(name);
    return it == names.begin() ? "" : *std::prev(it);
  }
};

// Over a store with a commit per write, and over one that groups writes (SETs and KILLs of
// small subtrees then share one transaction and its cursors; a long window keeps the group
// open between the operations).
class StoreModel : public ::testing::TestWithParam<bool> {};

TEST_P(StoreModel, RandomOperationsAgreeWithAPlainModel) {
  testing::TempDir dir;
  StoreOptions options;
  options.GroupCommit = GetParam();
  // The ten-minute window keeps a group open across many operations, so later steps run against a
  // transaction that is still open.
  options.GroupWindow = std::chrono::minutes(10);
  auto db = Database::Open(dir.Sub("store"), options);
  Namespace* ns = db->GetNamespace("USER");
  Model model;
  const std::vector<std::string> globals = {"A", "B", "AB", "%P"};
  // Mixes numeric-looking and string subscripts, including NUL, 0xFF and space bytes, to cross the
  // collation's boundaries.
  const std::vector<std::string> pool = {"0", "1", "2", "10", "-1", "1.5", ".5", "-.25", "A", "AB", "B", "a",
                                         std::string(1, '\0'), "\xFF", "01", " "};
  std::mt19937 rng(31337);
  auto pick = [&](const std::vector<std::string>& v) { return v[rng() % v.size()]; };
  auto randomSubs = [&](std::size_t minDepth) {
    Subs s;
    // Depth is minDepth up to 3: 0..3 for minDepth 0, 1..3 for minDepth 1.
    std::size_t depth = minDepth + rng() % (4 - minDepth);
    for (std::size_t i = 0; i < depth; ++i) s.push_back(pick(pool));
    return s;
  };
  // Walks: a run of $ORDER or $QUERY steps from a random place, as loops do.
  for (int step = 0; step < 15000; ++step) {
    std::string g = pick(globals);
    // Splits operations as 30 SET, 6 KILL, 10 GET, 10 $DATA, 16 $ORDER, 14 $QUERY, 6 MERGE, 4
    // update and 4 global walks out of 100.
    int op = static_cast<int>(rng() % 100);
    int dir = rng() % 2 ? 1 : -1;
    SCOPED_TRACE("step " + std::to_string(step) + " op " + std::to_string(op));
    if (op < 30) {
      Subs s = randomSubs(0);
      // Appends past the greatest key, with a subtree now and then.
      if (rng() % 4 == 0) s = rng() % 2 ? Subs{std::to_string(100000 + step)} : Subs{std::to_string(100000 + step), "x"};
      std::string v = "v" + std::to_string(step);
      ns->Set(g, s, v);
      model.Set(g, s, v);
    } else if (op < 36) {
      Subs s = randomSubs(0);
      if (rng() % 3 == 0 && !s.empty()) s.resize(1);
      // The newest append, which the group's cursor stands next to.
      if (rng() % 3 == 0) s = Subs{std::to_string(100000 + step - 1 - static_cast<int>(rng() % 4))};
      ns->Kill(g, s);
      model.Kill(g, s);
    } else if (op < 46) {
      Subs s = randomSubs(0);
      ASSERT_EQ(ns->Get(g, s), model.Get(g, s));
    } else if (op < 56) {
      Subs s = randomSubs(0);
      ASSERT_EQ(ns->Data(g, s), model.Data(g, s));
    } else if (op < 72) {
      Subs s = randomSubs(1);
      // An empty last subscript starts the walk from the first or last sibling.
      if (rng() % 3 == 0) s.back() = "";
      for (int n = 0; n < 8; ++n) {
        std::string got = ns->Order(g, s, dir);
        ASSERT_EQ(got, model.Order(g, s, dir));
        if (got.empty()) break;
        // The next step continues from the subscript just found, as an $ORDER loop does.
        s.back() = got;
        // Loops read what they find.
        if (rng() % 2) {
          ASSERT_EQ(ns->Get(g, s), model.Get(g, s));
        }
      }
    } else if (op < 86) {
      Subs s = randomSubs(0);
      // A trailing "" asks $QUERY to start from the end of the parent's subtree when walking
      // backward.
      if (rng() % 3 == 0 && !s.empty()) s.back() = "";
      for (int n = 0; n < 8; ++n) {
        Subs got, want;
        bool a = ns->Query(g, s, dir, got);
        bool b = model.Query(g, s, dir, want);
        ASSERT_EQ(a, b);
        if (!a) break;
        ASSERT_EQ(got, want);
        // The next step starts from the node just returned.
        s = got;
      }
    } else if (op < 92) {
      Subs ds = randomSubs(0), ss = randomSubs(0);
      std::string sg = pick(globals);
      ns->Merge(g, ds, sg, ss);
      model.Merge(g, ds, sg, ss);
    } else if (op < 96) {
      Subs s = randomSubs(0);
      // The store returns the updated value, which must match the model after the model applies
      // the same append of "+".
      std::string got = ns->Update(g, s, [](const std::optional<std::string>& old) { return (old ? *old : "") + "+"; });
      auto old = model.Get(g, s);
      model.Set(g, s, (old ? *old : "") + "+");
      ASSERT_EQ(got, *model.Get(g, s));
    } else {
      // Two times in three it starts at a real global name; otherwise it starts from the end.
      std::string from = rng() % 3 ? pick(globals) : "";
      ASSERT_EQ(ns->NextGlobal(from, dir), model.NextGlobal(from, dir)) << "from " << from;
    }
  }
}

// false gives a commit per write; true groups writes.
INSTANTIATE_TEST_SUITE_P(CommitEach, StoreModel, ::testing::Values(false));
INSTANTIATE_TEST_SUITE_P(Grouped, StoreModel, ::testing::Values(true));

}  // namespace
}  // namespace zelvar::storage
