#include "server/storage/LmdbNamespace.h"

#include <algorithm>

#include "server/engine/MError.h"
#include "server/storage/KeyCodec.h"

namespace zelvar::storage {

namespace {

// Keys are built in buffers of the calling thread: no allocation once they have grown.
// The thread also keeps the encoding of the global it named last (a loop names the same one
// again and again) and of the subscript its last $ORDER returned, which a walk hands back
// as the start of its next step.
struct KeyBuffers {
  std::string Key;
  std::string Other;
  std::string Target;
  std::string GlobalName;  // checked and encoded into GlobalKey
  std::string GlobalKey;
  std::uint64_t GlobalHash = 0;  // Hash(GlobalName)
  struct LastOrder {
    bool Valid = false;  // Sub and Key
    std::string Sub;     // the subscript returned
    std::string Key;     // its encoding
    bool HasParent = false;
    std::string Global;                // the level walked: global name, subscripts above
    std::vector<std::string> Parents;
    std::string Parent;                // and their encoding
  } Order;
};
thread_local KeyBuffers tKeys;

bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Global names as M writes them after the "^": a letter or "%", then letters, digits and
// inner periods ("Sample.PersonD").
void CheckGlobalName(std::string_view global) {
  bool ok = !global.empty() && (IsLetter(global[0]) || global[0] == '%') && global.back() != '.';
  for (std::size_t i = 1; ok && i < global.size(); ++i) {
    char c = global[i];
    ok = IsLetter(c) || IsDigit(c) || c == '.';
  }
  if (!ok) throw MError("SYNTAX", "^" + std::string(global));
}

std::uint64_t Hash(std::string_view s) {
  std::uint64_t h = 1469598103934665603ull;
  for (unsigned char c : s) h = (h ^ c) * 1099511628211ull;
  return h;
}

void AppendGlobal(std::string& key, std::string_view global) {
  KeyBuffers& keys = tKeys;  // one look-up of the thread's buffers, not one per use
  if (global != keys.GlobalName || keys.GlobalKey.empty()) {
    CheckGlobalName(global);
    keys.GlobalKey.clear();
    AppendStringSubscript(keys.GlobalKey, global);
    keys.GlobalName.assign(global);
    keys.GlobalHash = Hash(global);
  }
  key.assign(keys.GlobalKey);
}

// The key of ^global(subs). A target of SET and MERGE may not have an empty subscript.
std::string& BuildKey(std::string& key, std::string_view global, Subscripts subs, bool target,
                      std::size_t maxKey) {
  AppendGlobal(key, global);
  for (const auto& s : subs) {
    if (target && s.empty()) throw MError("SUBSCRIPT");
    AppendSubscript(key, s);
  }
  if (key.size() > maxKey) throw MError("SUBSCRIPT");
  return key;
}

bool StartsWith(std::string_view key, std::string_view prefix) {
  return key.size() >= prefix.size() && key.compare(0, prefix.size(), prefix) == 0;
}

void CheckValue(std::string_view value) {
  if (value.size() > kMaxString) throw MError("MAXSTRING");
}

void CheckDirection(int dir) {
  if (dir != 1 && dir != -1) throw MError("FUNCTION");
}

[[noreturn]] void Damaged() { throw MError("DATABASE", "damaged key in the store"); }

}  // namespace

LmdbNamespace::LmdbNamespace(LmdbEnvironment& env, std::string name, MDB_dbi dbi, LmdbNamespace* system)
    : FEnv(env), FName(std::move(name)), FDbi(dbi), FSystem(system ? system : this) {}

std::atomic<std::uint64_t>& LmdbNamespace::Counter(std::string_view global) {
  return FGenerations[Hash(global) % FGenerations.size()];
}

namespace {

// The key of ^global(subs) when it is the node the thread's last $ORDER returned (a walk
// reads each node it finds): built from the encodings kept then. nullptr otherwise. The
// encoding does not depend on the namespace.
const std::string* KeyOfLastOrder(std::string_view global, Subscripts subs) {
  auto& memo = tKeys.Order;
  if (!memo.Valid || !memo.HasParent || subs.size() != memo.Parents.size() + 1 || subs.back() != memo.Sub ||
      global != memo.Global || !std::equal(memo.Parents.begin(), memo.Parents.end(), subs.begin()))
    return nullptr;
  tKeys.Key.assign(memo.Parent);
  tKeys.Key.append(memo.Key);
  return &tKeys.Key;
}

}  // namespace

std::optional<std::string> LmdbNamespace::Get(std::string_view global, Subscripts subs) {
  const std::string* known = KeyOfLastOrder(global, subs);
  if (known && known->size() > FEnv.MaxKeySize()) known = nullptr;  // BuildKey says <SUBSCRIPT>
  const std::string& key = known ? *known : BuildKey(tKeys.Key, global, subs, false, FEnv.MaxKeySize());
  MDB_dbi dbi = Home(global).FDbi;
  return FEnv.Read([&](LmdbEnvironment::ReadView& view) -> std::optional<std::string> {
    StoreCursor cursor = view.Cursor(dbi);
    if (!cursor.SeekAtLeast(key) || cursor.Key() != key) return std::nullopt;
    return std::string(cursor.Value());
  });
}

void LmdbNamespace::Set(std::string_view global, Subscripts subs, std::string_view value) {
  CheckValue(value);
  KeyBuffers& keys = tKeys;
  const std::string& key = BuildKey(keys.Key, global, subs, true, FEnv.MaxKeySize());
  const std::uint64_t hash = keys.GlobalHash;
  LmdbNamespace& home = Home(global);
  MDB_dbi dbi = home.FDbi;
  FEnv.WriteOne(dbi, value.size(), [&](LmdbEnvironment::WriteView& w) { w.Put(dbi, key, value); });
  home.FGenerations[hash % home.FGenerations.size()].fetch_add(1, std::memory_order_acq_rel);
}

void LmdbNamespace::Kill(std::string_view global, Subscripts subs) {
  const std::string& key = BuildKey(tKeys.Key, global, subs, false, FEnv.MaxKeySize());
  MDB_dbi dbi = Home(global).FDbi;
  FEnv.DeletePrefix(dbi, key);
  Bump(global);
}

int LmdbNamespace::Data(std::string_view global, Subscripts subs) {
  const std::string& key = BuildKey(tKeys.Key, global, subs, false, FEnv.MaxKeySize());
  MDB_dbi dbi = Home(global).FDbi;
  return FEnv.Read([&](LmdbEnvironment::ReadView& view) {
    StoreCursor cursor = view.Cursor(dbi);
    if (!cursor.SeekAtLeast(key)) return 0;
    // Descendants follow the node directly: one look past it is enough.
    if (cursor.Key() == key) return cursor.Next() && StartsWith(cursor.Key(), key) ? 11 : 1;
    return StartsWith(cursor.Key(), key) ? 10 : 0;
  });
}

std::string LmdbNamespace::Order(std::string_view global, Subscripts subs, int dir) {
  CheckDirection(dir);
  if (subs.empty()) throw MError("FUNCTION");
  auto& memo = tKeys.Order;
  Subscripts above = subs.first(subs.size() - 1);
  // A walk asks for the same level again and again: its encoding is kept.
  const bool sameLevel = memo.HasParent && memo.Global == global &&
                         std::equal(above.begin(), above.end(), memo.Parents.begin(), memo.Parents.end());
  if (!sameLevel) {
    BuildKey(tKeys.Key, global, above, false, FEnv.MaxKeySize());
    memo.HasParent = false;
    memo.Parent.swap(tKeys.Key);
    memo.Global.assign(global);
    memo.Parents.assign(above.begin(), above.end());
    memo.HasParent = true;
  }
  const std::string& parent = memo.Parent;
  const std::string& last = subs.back();
  MDB_dbi dbi = Home(global).FDbi;
  std::string& target = tKeys.Target;
  target.assign(parent);
  if (memo.Valid && !last.empty() && memo.Sub == last) {
    target.append(memo.Key);  // the walk goes on from the subscript it was handed
  } else if (dir == 1 || !last.empty()) {
    AppendSubscript(target, last);
  }
  if (target.size() > FEnv.MaxKeySize()) throw MError("SUBSCRIPT");
  // Forwards: past the whole subtree of the start. Backwards from "": past every child.
  if (dir == 1 || last.empty()) MakePrefixSuccessor(target);
  memo.Valid = false;
  std::string next = FEnv.Read([&](LmdbEnvironment::ReadView& view) -> std::string {
    StoreCursor cursor = view.Cursor(dbi);
    bool found = dir == 1 ? cursor.SeekAtLeast(target) : cursor.SeekBefore(target);
    if (!found) return {};
    std::string_view key = cursor.Key();
    if (key.size() <= parent.size() || !StartsWith(key, parent)) return {};
    std::string text;
    std::size_t len = DecodeSubscript(key.substr(parent.size()), text);
    if (len == 0) Damaged();
    memo.Key.assign(key.substr(parent.size(), len));
    return text;
  });
  if (!next.empty()) {
    memo.Sub.assign(next);
    memo.Valid = true;
  }
  return next;
}

bool LmdbNamespace::Query(std::string_view global, Subscripts subs, int dir, std::vector<std::string>& next) {
  CheckDirection(dir);
  std::string& key = BuildKey(tKeys.Key, global, subs, false, FEnv.MaxKeySize());
  std::string& root = tKeys.Other;
  AppendGlobal(root, global);
  std::string& target = tKeys.Target;
  target.assign(key);
  if (dir == -1 && !subs.empty() && subs.back().empty()) {
    // Backwards from "": from the end of the parent's subtree.
    target.pop_back();
    MakePrefixSuccessor(target);
  }
  MDB_dbi dbi = Home(global).FDbi;
  return FEnv.Read([&](LmdbEnvironment::ReadView& view) {
    StoreCursor cursor = view.Cursor(dbi);
    bool found = dir == 1 ? cursor.SeekAfter(target) : cursor.SeekBefore(target);
    if (!found) return false;
    std::string_view at = cursor.Key();
    // The unsubscripted node is where a walk starts, never a result.
    if (at.size() <= root.size() || !StartsWith(at, root)) return false;
    if (!DecodeSubscripts(at.substr(root.size()), next)) Damaged();
    return true;
  });
}

std::string LmdbNamespace::Update(std::string_view global, Subscripts subs,
                                  const std::function<std::string(const std::optional<std::string>&)>& update) {
  // Its own key buffer: the callback may read the store, which reuses the thread's buffers.
  std::string key;
  BuildKey(key, global, subs, true, FEnv.MaxKeySize());
  MDB_dbi dbi = Home(global).FDbi;
  std::string result;
  FEnv.WriteOne(dbi, kMaxString, [&](LmdbEnvironment::WriteView& w) {
    std::string_view current;
    std::optional<std::string> old;
    if (w.Get(dbi, key, current)) old.emplace(current);
    result = update(old);
    CheckValue(result);
    w.Put(dbi, key, result);
  });
  Bump(global);
  return result;
}

void LmdbNamespace::Merge(std::string_view dstGlobal, Subscripts dstSubs, std::string_view srcGlobal,
                          Subscripts srcSubs) {
  std::size_t maxKey = FEnv.MaxKeySize();
  const std::string& dst = BuildKey(tKeys.Key, dstGlobal, dstSubs, true, maxKey);
  const std::string& src = BuildKey(tKeys.Other, srcGlobal, srcSubs, false, maxKey);
  MDB_dbi dstDbi = Home(dstGlobal).FDbi;
  MDB_dbi srcDbi = Home(srcGlobal).FDbi;
  std::string& key = tKeys.Target;
  FEnv.Write([&](LmdbEnvironment::WriteView& w) {
    // The source is read from the state before this MERGE, so even an overlapping target
    // copies what was there and the walk ends.
    LmdbEnvironment::ReadView before = w.Snapshot();
    StoreCursor cursor = before.Cursor(srcDbi);
    for (bool ok = cursor.SeekAtLeast(src); ok && StartsWith(cursor.Key(), src); ok = cursor.Next()) {
      key.assign(dst);
      key.append(cursor.Key().substr(src.size()));
      if (key.size() > maxKey) throw MError("SUBSCRIPT");
      w.Put(dstDbi, key, cursor.Value());
    }
  });
  Bump(dstGlobal);
}

void LmdbNamespace::ReadChildren(std::string_view global, Subscripts subs, std::string_view after,
                                 const std::function<void(std::string_view sub, std::string_view value)>& fn) {
  // Own buffers: fn may be anything that does not touch the store, the thread's buffers
  // included.
  std::string parent;
  BuildKey(parent, global, subs, false, FEnv.MaxKeySize());
  std::string start = parent;
  if (!after.empty()) {
    AppendSubscript(start, after);
    MakePrefixSuccessor(start);  // past the start and its subtree
  }
  MDB_dbi dbi = Home(global).FDbi;
  FEnv.Read([&](LmdbEnvironment::ReadView& view) {
    StoreCursor cursor = view.Cursor(dbi);
    std::string sub;
    for (bool ok = cursor.SeekAtLeast(start); ok && StartsWith(cursor.Key(), parent); ok = cursor.Next()) {
      std::string_view rest = cursor.Key().substr(parent.size());
      if (rest.empty()) continue;  // the parent's own value
      std::size_t len = DecodeSubscript(rest, sub);
      if (len == 0) Damaged();
      if (len == rest.size()) fn(sub, cursor.Value());
    }
    return 0;
  });
}

void LmdbNamespace::Apply(const WriteBatch& batch) {
  if (batch.Empty()) return;
  std::size_t maxKey = FEnv.MaxKeySize();
  const auto& entries = batch.Entries();
  // Every key is built and checked before the transaction starts, so a bad entry costs no
  // write, and a retry after the map grew does not build them again.
  std::vector<std::string> keys(entries.size());
  std::vector<MDB_dbi> dbis(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const auto& e = entries[i];
    if (e.Kind == WriteBatch::Op::Set) CheckValue(e.Value);
    BuildKey(keys[i], e.Global, e.Subs, e.Kind == WriteBatch::Op::Set, maxKey);
    dbis[i] = Home(e.Global).FDbi;
  }
  // A kill followed by sets inside what it killed is a replacement (a routine saved again):
  // such a run is written as the difference to what is stored.
  struct Run {
    std::size_t Kill, End;
    std::vector<LmdbEnvironment::WriteView::Node> Nodes;
  };
  std::vector<Run> runs;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].Kind != WriteBatch::Op::Kill) continue;
    std::size_t end = i + 1;
    while (end < entries.size() && entries[end].Kind == WriteBatch::Op::Set && dbis[end] == dbis[i] &&
           StartsWith(keys[end], keys[i]))
      ++end;
    if (end == i + 1) continue;
    Run run{i, end, {}};
    run.Nodes.reserve(end - i - 1);
    for (std::size_t j = i + 1; j < end; ++j) run.Nodes.push_back({keys[j], entries[j].Value});
    // Sorted by key; of two sets of one key the later one counts. A routine's lines come in
    // key order already.
    auto byKey = [](const auto& a, const auto& b) { return a.Key < b.Key; };
    if (!std::is_sorted(run.Nodes.begin(), run.Nodes.end(), byKey))
      std::stable_sort(run.Nodes.begin(), run.Nodes.end(), byKey);
    std::size_t kept = 0;
    for (std::size_t j = 0; j < run.Nodes.size(); ++j) {
      if (j + 1 < run.Nodes.size() && run.Nodes[j + 1].Key == run.Nodes[j].Key) continue;
      run.Nodes[kept++] = run.Nodes[j];
    }
    run.Nodes.resize(kept);
    runs.push_back(std::move(run));
    i = end - 1;
  }
  FEnv.Write([&](LmdbEnvironment::WriteView& w) {
    std::size_t nextRun = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
      if (nextRun < runs.size() && runs[nextRun].Kill == i) {
        w.ReplacePrefix(dbis[i], keys[i], runs[nextRun].Nodes);
        i = runs[nextRun++].End - 1;
      } else if (entries[i].Kind == WriteBatch::Op::Set) {
        w.Put(dbis[i], keys[i], entries[i].Value);
      } else {
        w.DeletePrefix(dbis[i], keys[i]);
      }
    }
  });
  // One bump per global: a cache keyed on the generation only needs to see that it moved.
  std::string_view last;
  for (const auto& e : entries) {
    if (e.Global == last) continue;
    Bump(e.Global);
    last = e.Global;
  }
}

void LmdbNamespace::ReplaceSubtrees(std::span<const SubtreeWrite> writes) {
  if (writes.empty()) return;
  const std::size_t maxKey = FEnv.MaxKeySize();
  // Checked in full before the transaction starts, as Apply does.
  std::size_t total = 0;
  for (const SubtreeWrite& w : writes) {
    CheckGlobalName(w.Global());
    if (w.HasEmptySubscript() || w.Prefix().size() > maxKey) throw MError("SUBSCRIPT");
    for (std::size_t i = 0; i < w.Size(); ++i) {
      if (w.Key(i).size() > maxKey) throw MError("SUBSCRIPT");
      CheckValue(w.Value(i));
    }
    total += w.Size();
  }
  using Node = LmdbEnvironment::WriteView::Node;
  std::vector<Node> nodes;
  nodes.reserve(total);
  std::vector<std::size_t> ends;  // where each write's nodes end in nodes
  ends.reserve(writes.size());
  for (const SubtreeWrite& w : writes) {
    const auto first = static_cast<std::ptrdiff_t>(nodes.size());
    for (std::size_t i = 0; i < w.Size(); ++i) nodes.push_back({w.Key(i), w.Value(i)});
    auto notAscending = [](const Node& a, const Node& b) { return !(a.Key < b.Key); };
    if (std::adjacent_find(nodes.begin() + first, nodes.end(), notAscending) != nodes.end()) {
      // Sorted by key; of two nodes with one key the later one counts.
      std::stable_sort(nodes.begin() + first, nodes.end(), [](const Node& a, const Node& b) { return a.Key < b.Key; });
      auto kept = nodes.begin() + first;
      for (auto j = kept; j != nodes.end(); ++j) {
        if (j + 1 != nodes.end() && (j + 1)->Key == j->Key) continue;
        *kept++ = *j;
      }
      nodes.erase(kept, nodes.end());
    }
    ends.push_back(nodes.size());
  }
  FEnv.Write([&](LmdbEnvironment::WriteView& view) {
    for (std::size_t i = 0; i < writes.size(); ++i) {
      const std::size_t first = i == 0 ? 0 : ends[i - 1];
      view.ReplacePrefix(Home(writes[i].Global()).FDbi, writes[i].Prefix(),
                         std::span<const Node>(nodes).subspan(first, ends[i] - first));
    }
  });
  // One bump per run of one global, as Apply does.
  std::string_view last;
  for (const SubtreeWrite& w : writes) {
    if (w.Global() == last) continue;
    Bump(w.Global());
    last = w.Global();
  }
}

std::string LmdbNamespace::NextGlobal(std::string_view name, int dir) {
  CheckDirection(dir);
  // Positions are names in byte order, so they are encoded as strings whatever they hold.
  std::string& from = tKeys.Key;
  from.clear();
  if (!name.empty()) {
    AppendStringSubscript(from, name);
    if (dir == 1) MakePrefixSuccessor(from);
  }
  if (from.size() > FEnv.MaxKeySize()) throw MError("SUBSCRIPT");
  const bool withSystem = FSystem != this;
  return FEnv.Read([&](LmdbEnvironment::ReadView& view) -> std::string {
    auto decode = [](std::string_view key) {
      std::string text;
      if (DecodeSubscript(key, text) == 0) Damaged();
      return text;
    };
    std::string best;
    bool have = false;
    {
      StoreCursor cursor = view.Cursor(FDbi);
      if (dir == 1 ? cursor.SeekAtLeast(from) : cursor.SeekBefore(from)) {
        best = decode(cursor.Key());
        have = true;
      }
    }
    if (withSystem) {
      // The % globals of %SYS: keys from "%" up to, not including, "&".
      std::string low, high;
      AppendStringSubscript(low, "%");
      low.pop_back();
      high = low;
      MakePrefixSuccessor(high);
      StoreCursor cursor = view.Cursor(FSystem->FDbi);
      bool found;
      if (dir == 1) {
        found = cursor.SeekAtLeast(from.empty() || from < low ? low : from);
      } else {
        found = cursor.SeekBefore(from.empty() || from > high ? high : from);
      }
      if (found && StartsWith(cursor.Key(), low)) {
        std::string candidate = decode(cursor.Key());
        if (!have || (dir == 1 ? candidate < best : candidate > best)) best = std::move(candidate);
        have = true;
      }
    }
    return have ? best : std::string();
  });
}

std::uint64_t LmdbNamespace::Generation(std::string_view global) {
  return Home(global).Counter(global).load(std::memory_order_acquire) + FEnv.ForeignEpoch();
}

}  // namespace zelvar::storage
