#pragma once
// A subtree written whole: ^global(subs) and everything under it become exactly the nodes
// given, whatever was there before. The keys are encoded as the nodes are added, without the
// store, so any thread can build one ahead of the write (a load builds them on every core
// while one thread stores them), and Namespace::ReplaceSubtrees stores many of them in one
// transaction. Nothing is checked while adding; ReplaceSubtrees refuses the whole set when
// any node is invalid.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zelvar::storage {

class SubtreeWrite {
 public:
  SubtreeWrite() = default;
  SubtreeWrite(std::string_view global, std::span<const std::string> subs);

  // Room for this many nodes holding this many bytes of subscripts and values together.
  void Reserve(std::size_t nodes, std::size_t bytes);
  // ^global(subs) itself.
  void SetRoot(std::string_view value);
  // ^global(subs,sub). Children added in collating order, after the root, need no sorting.
  void SetChild(std::string_view sub, std::string_view value);

  const std::string& Global() const { return FGlobal; }
  // An empty subscript among subs or the children's (not allowed in a node that is set).
  bool HasEmptySubscript() const { return FEmptySubscript; }
  // The encoded key of ^global(subs); every node's key starts with it.
  std::string_view Prefix() const { return std::string_view(FBytes).substr(0, FPrefixSize); }
  std::size_t Size() const { return FNodes.size(); }
  std::string_view Key(std::size_t i) const {
    return std::string_view(FBytes).substr(FNodes[i].Key, FNodes[i].KeySize);
  }
  std::string_view Value(std::size_t i) const {
    return std::string_view(FBytes).substr(FNodes[i].Key + FNodes[i].KeySize, FNodes[i].ValueSize);
  }

 private:
  // Places in FBytes: a node's key, then its value right after it.
  struct Node {
    std::size_t Key;
    std::uint32_t KeySize;
    std::uint32_t ValueSize;
  };
  // Appends a copy of the prefix, the start of a node's key; returns where it starts.
  std::size_t AppendPrefix();
  void Add(std::size_t keyStart, std::string_view value);

  std::string FGlobal;
  std::string FBytes;  // the prefix, then each node's key and value
  std::size_t FPrefixSize = 0;
  std::vector<Node> FNodes;
  bool FEmptySubscript = false;
};

}  // namespace zelvar::storage
