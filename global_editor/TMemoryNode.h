#pragma once
// A node of TMemoryTree.
#include <memory>
#include <string>
#include <vector>

#include "global_editor/TGENode.h"

namespace orvane::global_editor {

class TMemoryTree;

class TMemoryNode : public TGENode {
 public:
  TMemoryNode(TMemoryNode* Parent, std::string Caption)
      : FParent(Parent), FCaption(std::move(Caption)) {}

  std::string Caption() const override { return FCaption; }
  void SetCaption(const std::string& Caption) override { FCaption = Caption; }
  bool HasChildren() const override { return FHasChildren; }
  void SetHasChildren(bool Flag) override { FHasChildren = Flag; }
  TMNode* Data() const override { return FData.get(); }
  void SetData(std::unique_ptr<TMNode> Record) override { FData = std::move(Record); }
  TGENode* Parent() const override { return FParent; }
  int Count() const override { return static_cast<int>(FChildren.size()); }
  TGENode* Item(int Index) const override;
  bool Expanded() const override { return FExpanded; }

 private:
  friend class TMemoryTree;
  TMemoryNode* FParent;
  std::string FCaption;
  bool FHasChildren = false;
  bool FExpanded = false;
  std::unique_ptr<TMNode> FData;
  std::vector<std::unique_ptr<TMemoryNode>> FChildren;
};

}  // namespace orvane::global_editor
