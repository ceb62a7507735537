/*
 * Local variable trees: each node holds an optional value and a map of children keyed by encoded
 * subscripts, and each child keeps its subscript text in Sub when that text is known. Each
 * LocalChildren keeps a hint iterator to the child used last. Find reads the hint, while Ensure,
 * Order and OrderSub read it and then move it, so sequential access avoids map searches. KillBelow
 * invalidates the hint before erasing that child. Query walks nodes in depth-first order, and
 * Visit and CountNodes traverse whole trees.
 */
#include "server/engine/Locals.h"

#include "server/engine/mlib/MFunctions.h"
#include "server/storage/KeyCodec.h"

namespace zelvar::engine {

LocalNode::~LocalNode() = default;

// A Kids map that exists but has no nodes counts as no children.
bool LocalNode::HasKids() const { return Kids && !Kids->Nodes.empty(); }

void LocalNode::Clear() {
  Value.Clear();
  HasValue = false;
  Kids.reset();
}

// Merges other into this node: values overwrite and children are added or merged recursively, but
// nothing already here is removed. Copying {1:"a"} onto {2:"b"} leaves both. An existing child's
// Sub is kept.
void LocalNode::CopyFrom(const LocalNode& other) {
  if (other.HasValue) {
    Value = other.Value;
    HasValue = true;
  }
  if (other.HasKids()) {
    if (!Kids) Kids = std::make_unique<LocalChildren>();
    for (const auto& [key, child] : other.Kids->Nodes) {
      auto it = Kids->Nodes.try_emplace(key).first;
      if (it->second.Sub.empty()) it->second.Sub = child.Sub;
      it->second.CopyFrom(child);
    }
  }
}

namespace locals {

// Follows keys from root, testing each level's hint before a map search, and returns null as soon
// as a level lacks the key. The hint is not moved.
LocalNode* Find(LocalNode& root, std::span<const std::string> keys) {
  LocalNode* n = &root;
  for (const std::string& k : keys) {
    if (!n->Kids) return nullptr;
    LocalChildren& c = *n->Kids;
    if (c.HintValid && c.Hint->first == k) {
      n = &c.Hint->second;
      continue;
    }
    auto it = c.Nodes.find(k);
    if (it == c.Nodes.end()) return nullptr;
    n = &it->second;
  }
  return n;
}

// Like Find, but creates missing levels. subs gives the Sub text of new nodes when it is long
// enough; otherwise Sub stays empty and is decoded later on demand. Every level's hint ends on the
// child taken.
LocalNode& Ensure(LocalNode& root, std::span<const std::string> keys, std::span<const std::string> subs) {
  LocalNode* n = &root;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const std::string& k = keys[i];
    if (!n->Kids) n->Kids = std::make_unique<LocalChildren>();
    LocalChildren& c = *n->Kids;
    LocalChildren::Map::iterator it = c.Nodes.end();
    bool placed = false;
    if (c.HintValid) {
      int cmp = c.Hint->first.compare(k);
      if (cmp == 0) {
        n = &c.Hint->second;
        continue;
      }
      if (cmp < 0) {
        // In-order work (a(i) for rising i, or SETs along a $ORDER walk) lands right after
        // the child used last: no search from the root.
        auto next = std::next(c.Hint);
        // A missing successor means k lies past the last child, so it is appended at the end.
        int after = next == c.Nodes.end() ? 1 : next->first.compare(k);
        if (after == 0) {
          it = next;
          placed = true;
        } else if (after > 0) {
          it = c.Nodes.emplace_hint(next, k, LocalNode());
          if (i < subs.size()) it->second.Sub = subs[i];
          placed = true;
        }
      }
    }
    // A full lower_bound is used when there is no hint, when k precedes the hint, or when k lies
    // beyond the hint's successor.
    if (!placed) {
      it = c.Nodes.lower_bound(k);
      if (it == c.Nodes.end() || it->first != k) {
        it = c.Nodes.emplace_hint(it, k, LocalNode());
        if (i < subs.size()) it->second.Sub = subs[i];
      }
    }
    c.Hint = it;
    c.HintValid = true;
    n = &it->second;
  }
  return *n;
}

namespace {

// Removes what remove() says from the node at keys[depth..] below n; returns true when n
// became empty (so that the caller drops it).
template <typename F>
bool KillBelow(LocalNode& n, std::span<const std::string> keys, std::size_t depth, F&& remove) {
  // At the target node, remove() runs and the node's emptiness is reported to the parent; a
  // missing path stops the walk and changes nothing.
  if (depth == keys.size()) {
    remove(n);
    return n.Empty();
  }
  if (!n.Kids) return n.Empty();
  LocalChildren& c = *n.Kids;
  auto it = c.Nodes.find(keys[depth]);
  if (it == c.Nodes.end()) return n.Empty();
  if (KillBelow(it->second, keys, depth + 1, remove)) {
    // The hint must not be left pointing at an erased element.
    if (c.HintValid && c.Hint == it) c.HintValid = false;
    c.Nodes.erase(it);
  }
  // Dropping an empty map keeps Empty accurate up the path, so killing the last child of a node
  // without a value removes that node too.
  if (c.Nodes.empty()) n.Kids.reset();
  return n.Empty();
}

}  // namespace

void Kill(LocalNode& root, std::span<const std::string> keys) {
  KillBelow(root, keys, 0, [](LocalNode& n) { n.Clear(); });
}

void KillValue(LocalNode& root, std::span<const std::string> keys) {
  KillBelow(root, keys, 0, [](LocalNode& n) {
    n.Value.Clear();
    n.HasValue = false;
  });
}

// Finds the next or previous key at one level, with "" meaning start from the end. Forwards from
// the hinted key, its successor is taken without a search. The hint moves to the result.
bool Order(LocalNode& parent, std::string_view key, int dir, std::string& next) {
  if (!parent.Kids) return false;
  LocalChildren& c = *parent.Kids;
  auto& m = c.Nodes;
  if (m.empty()) return false;
  LocalChildren::Map::iterator it;
  if (dir >= 0) {
    if (key.empty()) {
      it = m.begin();
    } else if (c.HintValid && c.Hint->first == key) {
      it = std::next(c.Hint);
    } else {
      it = m.upper_bound(key);
    }
    if (it == m.end()) return false;
  } else {
    if (key.empty()) {
      it = std::prev(m.end());
    } else {
      if (c.HintValid && c.Hint->first == key) it = c.Hint;
      else it = m.lower_bound(key);
      if (it == m.begin()) return false;
      --it;
    }
  }
  c.Hint = it;
  c.HintValid = true;
  next = it->first;
  return true;
}

// Same walk as Order but in subscript text: the hint is matched by Sub, and otherwise sub is
// encoded to search the map. Returns the child's Sub, decoding it first when empty; null at the
// end or when the key cannot be decoded.
const std::string* OrderSub(LocalNode& parent, std::string_view sub, int dir) {
  if (!parent.Kids) return nullptr;
  LocalChildren& c = *parent.Kids;
  auto& m = c.Nodes;
  if (m.empty()) return nullptr;
  LocalChildren::Map::iterator it;
  bool fromHint = !sub.empty() && c.HintValid && c.Hint->second.Sub == sub;
  if (dir >= 0) {
    if (sub.empty()) {
      it = m.begin();
    } else if (fromHint) {
      it = std::next(c.Hint);
    } else {
      std::string key;
      storage::AppendSubscript(key, sub);
      it = m.upper_bound(key);
    }
    if (it == m.end()) return nullptr;
  } else {
    if (sub.empty()) {
      it = std::prev(m.end());
    } else {
      if (fromHint) {
        it = c.Hint;
      } else {
        std::string key;
        storage::AppendSubscript(key, sub);
        it = m.lower_bound(key);
      }
      if (it == m.begin()) return nullptr;
      --it;
    }
  }
  if (it->second.Sub.empty()) {
    std::vector<std::string> decoded;
    if (!storage::DecodeSubscripts(it->first, decoded) || decoded.empty()) return nullptr;
    it->second.Sub = std::move(decoded[0]);
  }
  c.Hint = it;
  c.HintValid = true;
  return &it->second.Sub;
}

namespace {

// Depth-first successor: the first node with a value strictly after the path.
bool QueryForward(LocalNode& n, std::span<const std::string> keys, std::size_t depth,
                  std::vector<std::string>& out) {
  if (!n.Kids) return false;
  auto& m = n.Kids->Nodes;
  LocalChildren::Map::iterator it;
  // The child on the path is searched first for a later descendant; after that, later siblings and
  // their subtrees are searched from their start.
  if (depth < keys.size()) {
    it = m.lower_bound(keys[depth]);
    if (it != m.end() && it->first == keys[depth]) {
      out.push_back(it->first);
      if (QueryForward(it->second, keys, depth + 1, out)) return true;
      out.pop_back();
      ++it;
    }
  } else {
    it = m.begin();
  }
  for (; it != m.end(); ++it) {
    out.push_back(it->first);
    // A node is reported before its descendants, as depth-first order requires.
    if (it->second.HasValue) return true;
    if (QueryForward(it->second, keys, keys.size(), out)) return true;  // descend from the start
    out.pop_back();
  }
  return false;
}

// The last node with a value in the subtree of n (n itself last of all is not counted).
bool LastInSubtree(LocalNode& n, std::vector<std::string>& out) {
  if (!n.Kids) return false;
  auto& m = n.Kids->Nodes;
  // Children are tried from the last, and within each child its deepest last descendant comes
  // before the child itself.
  for (auto it = m.rbegin(); it != m.rend(); ++it) {
    out.push_back(it->first);
    if (LastInSubtree(it->second, out)) return true;
    if (it->second.HasValue) return true;
    out.pop_back();
  }
  return false;
}

bool QueryBackward(LocalNode& n, std::span<const std::string> keys, std::size_t depth,
                   std::vector<std::string>& out) {
  if (depth == keys.size() || !n.Kids) return false;
  auto& m = n.Kids->Nodes;
  auto it = m.lower_bound(keys[depth]);
  if (it != m.end() && it->first == keys[depth]) {
    out.push_back(it->first);
    if (QueryBackward(it->second, keys, depth + 1, out)) return true;
    // A proper ancestor of the path precedes all of its descendants.
    if (depth + 1 < keys.size() && it->second.HasValue) return true;
    out.pop_back();
  }
  // Earlier siblings, each with its subtree, from the last.
  while (it != m.begin()) {
    --it;
    out.push_back(it->first);
    if (LastInSubtree(it->second, out)) return true;
    if (it->second.HasValue) return true;
    out.pop_back();
  }
  // The parent itself, when it has a value and is not the root.
  return false;
}

}  // namespace

// keys are encoded subscripts, and out receives the encoded keys of the found path for the caller
// to decode.
bool Query(LocalNode& root, std::span<const std::string> keys, int dir, std::vector<std::string>& out) {
  out.clear();
  if (dir >= 0) {
    // Forward from keys: descendants of keys first, then later siblings up the tree.
    // QueryForward with the full path does exactly that.
    return QueryForward(root, keys, 0, out);
  }
  // Backward: the previous node in depth-first order, which may be an ancestor on the path.
  std::vector<std::string> res;
  if (QueryBackward(root, keys, 0, res)) {
    out = std::move(res);
    return true;
  }
  return false;
}

// Calls visit for every node holding a value, in key order depth-first, passing its formatted
// reference; subs is the working path and is restored after each child.
void Visit(const LocalNode& n, const std::string& name, std::vector<std::string>& subs,
           const std::function<void(const std::string&, const MValue&)>& visit) {
  if (n.HasValue) visit(mlib::FormatReference(name, subs), n.Value);
  if (!n.Kids) return;
  for (const auto& [key, child] : n.Kids->Nodes) {
    std::string sub = child.Sub;
    if (sub.empty()) {
      std::vector<std::string> dec;
      storage::DecodeSubscripts(key, dec);
      if (!dec.empty()) sub = dec[0];
    }
    subs.push_back(std::move(sub));
    Visit(child, name, subs, visit);
    subs.pop_back();
  }
}

// Counts the root and every descendant, whether or not it holds a value.
std::size_t CountNodes(const LocalNode& root) {
  std::size_t n = 1;
  if (root.Kids)
    for (const auto& [k, c] : root.Kids->Nodes) n += CountNodes(c);
  return n;
}

}  // namespace locals
}  // namespace zelvar::engine
