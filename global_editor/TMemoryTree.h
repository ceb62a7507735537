#pragma once
// A TGETree kept in memory, without widgets: what the tree logic is tested on, and a model
// for views that are not the global editor's own tree widget. Every node counts as shown, so
// the top visible node is the first top-level node.
#include <memory>
#include <string>
#include <vector>

#include "global_editor/TGETree.h"
#include "global_editor/TMemoryNode.h"

namespace orvane::global_editor {

class TMemoryTree : public TGETree {
 public:
  int TopCount() const override { return static_cast<int>(FTop.size()); }
  TGENode* TopItem(int Index) const override;
  TGENode* Add(TGENode* Parent, const std::string& Caption) override;
  void Delete(TGENode* Node) override;
  void Clear() override;
  TGENode* Selected() const override { return FSelected; }
  void Select(TGENode* Node) override;
  void Expand(TGENode* Node) override;
  TGENode* TopVisible() const override { return TopItem(0); }
  TGENode* ItemAbove(TGENode* Node) const override;
  void MakeVisible(TGENode* Node) override { FLastMadeVisible = Node; }
  void BeginUpdate() override { ++FUpdateDepth; }
  void EndUpdate() override { if (FUpdateDepth > 0) --FUpdateDepth; }

  // For tests.
  int UpdateDepth() const { return FUpdateDepth; }
  TGENode* LastMadeVisible() const { return FLastMadeVisible; }
  // Number of nodes in the whole forest.
  std::size_t NodeCount() const;

 private:
  std::vector<std::unique_ptr<TMemoryNode>>& SiblingsOf(TMemoryNode* Node);
  const std::vector<std::unique_ptr<TMemoryNode>>& SiblingsOf(const TMemoryNode* Node) const;
  bool Contains(const TMemoryNode* Root, const TGENode* Node) const;

  std::vector<std::unique_ptr<TMemoryNode>> FTop;
  TGENode* FSelected = nullptr;
  TGENode* FLastMadeVisible = nullptr;
  int FUpdateDepth = 0;
};

}  // namespace orvane::global_editor
