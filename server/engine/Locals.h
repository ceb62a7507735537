#pragma once
// Local variables of a job: each variable is a tree of nodes whose children are kept in
// a map keyed by the subscript's KeyCodec encoding, so that plain byte order is M collation,
// exactly as for globals. A node exists in its parent's map only while it has a value or
// children; Kill prunes emptied ancestors so that $DATA never has to scan.
//
// Sequential $ORDER walks remember the child they returned last (a hint per map), which
// turns the walk into iterator steps instead of tree searches.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "server/engine/MValue.h"

namespace zelvar::engine {

struct LocalChildren;

struct LocalNode {
  MValue Value;
  bool HasValue = false;
  std::unique_ptr<LocalChildren> Kids;
  std::string Sub;  // this node's subscript as text (empty for a variable's root)

  LocalNode() = default;
  LocalNode(LocalNode&&) noexcept = default;
  LocalNode& operator=(LocalNode&&) noexcept = default;
  ~LocalNode();

  bool HasKids() const;
  bool Empty() const { return !HasValue && !HasKids(); }
  int Data() const { return (HasValue ? 1 : 0) + (HasKids() ? 10 : 0); }
  void Clear();
  // Deep copy of value and descendants (MERGE).
  void CopyFrom(const LocalNode& other);
};

struct LocalChildren {
  using Map = std::map<std::string, LocalNode, std::less<>>;
  Map Nodes;
  // The child last returned by $ORDER or last set: a walk's next $ORDER starts from it
  // without encoding or searching, an in-order insert lands next to it.
  Map::iterator Hint;
  bool HintValid = false;
};

// A variable: the root node plus a reference count, because passing by reference makes two
// names of two stack levels share one variable.
struct LocalVar : LocalNode {
  int Refs = 0;
};

// Counted pointer to a LocalVar (single-threaded: a variable belongs to one job).
class VarPtr {
 public:
  VarPtr() = default;
  explicit VarPtr(LocalVar* v) : FVar(v) {
    if (FVar) ++FVar->Refs;
  }
  VarPtr(const VarPtr& o) : FVar(o.FVar) {
    if (FVar) ++FVar->Refs;
  }
  VarPtr(VarPtr&& o) noexcept : FVar(o.FVar) { o.FVar = nullptr; }
  VarPtr& operator=(VarPtr o) noexcept {
    std::swap(FVar, o.FVar);
    return *this;
  }
  ~VarPtr() {
    if (FVar && --FVar->Refs == 0) delete FVar;
  }
  static VarPtr Make() { return VarPtr(new LocalVar); }
  LocalVar* get() const { return FVar; }
  LocalVar* operator->() const { return FVar; }
  LocalVar& operator*() const { return *FVar; }
  explicit operator bool() const { return FVar != nullptr; }

 private:
  LocalVar* FVar = nullptr;
};

// Tree operations on encoded subscripts (each element one AppendSubscript encoding).
namespace locals {

// The node at keys, or null.
LocalNode* Find(LocalNode& root, std::span<const std::string> keys);
// The node at keys, created (empty) when missing; the caller must give it a value or
// children before anything can observe it. subs are the same subscripts as text.
LocalNode& Ensure(LocalNode& root, std::span<const std::string> keys, std::span<const std::string> subs = {});
// Removes the node and its descendants and prunes ancestors left empty.
void Kill(LocalNode& root, std::span<const std::string> keys);
// Removes only the value (ZKILL) and prunes when that leaves the node empty.
void KillValue(LocalNode& root, std::span<const std::string> keys);
// $ORDER: the encoded key of the next (dir 1) or previous (dir -1) child of parent after
// key ("" = from either end); false when there is none.
bool Order(LocalNode& parent, std::string_view key, int dir, std::string& next);
// $ORDER by subscript text: the subscript of the next (dir 1) or previous (dir -1) child of
// parent after sub ("" = from either end), held by that child; null when there is none.
const std::string* OrderSub(LocalNode& parent, std::string_view sub, int dir);
// $QUERY in depth-first order: fills out with the encoded keys of the next node with a
// value after keys (dir 1) or before it (dir -1).
bool Query(LocalNode& root, std::span<const std::string> keys, int dir, std::vector<std::string>& out);
// Calls visit(reference text, value) for n and every descendant with a value, in collation
// order; name and subs are n's own reference.
void Visit(const LocalNode& n, const std::string& name, std::vector<std::string>& subs,
           const std::function<void(const std::string&, const MValue&)>& visit);
// Number of nodes (for the job's storage bookkeeping).
std::size_t CountNodes(const LocalNode& root);

}  // namespace locals

}  // namespace zelvar::engine
