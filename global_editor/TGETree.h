#pragma once
// The tree the global editor fills: a forest of TGENode. Selecting, deleting and clearing
// through this interface never runs the window's selection handler; the tree logic refreshes
// the value views itself where it must, so each refresh costs its server requests once.
#include <string>

#include "global_editor/TGENode.h"
#include "global_editor/TGEOptions.h"

namespace orvane::global_editor {

class TGETree {
 public:
  virtual ~TGETree() = default;

  virtual int TopCount() const = 0;
  virtual TGENode* TopItem(int Index) const = 0;

  // Appends a node as the last child of Parent, or as the last top-level node when Parent is
  // null.
  virtual TGENode* Add(TGENode* Parent, const std::string& Caption) = 0;
  // Deletes Node with its subtree and their records. A selection inside it becomes none.
  virtual void Delete(TGENode* Node) = 0;
  virtual void Clear() = 0;

  virtual TGENode* Selected() const = 0;
  // Null clears the selection.
  virtual void Select(TGENode* Node) = 0;
  virtual void Expand(TGENode* Node) = 0;
  // The first node shown at the top of the view, or null for an empty tree.
  virtual TGENode* TopVisible() const = 0;
  // The node shown just above Node (display order: expanded subtrees count), or null.
  virtual TGENode* ItemAbove(TGENode* Node) const = 0;
  virtual void MakeVisible(TGENode* Node) = 0;

  // Painting is frozen between these; calls nest.
  virtual void BeginUpdate() = 0;
  virtual void EndUpdate() = 0;

  // What the fetches, captions and Kill on this tree follow.
  TGEOptions Options;
};

// Keeps a tree's painting frozen for a scope, also when an exception leaves it.
class TGETreeUpdate {
 public:
  explicit TGETreeUpdate(TGETree& Tree) : FTree(Tree) { FTree.BeginUpdate(); }
  ~TGETreeUpdate() { FTree.EndUpdate(); }
  TGETreeUpdate(const TGETreeUpdate&) = delete;
  TGETreeUpdate& operator=(const TGETreeUpdate&) = delete;

 private:
  TGETree& FTree;
};

}  // namespace orvane::global_editor
