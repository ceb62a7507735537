#include "global_editor/TMemoryTree.h"

#include <algorithm>

namespace orvane::global_editor {

TGENode* TMemoryTree::TopItem(int Index) const {
  if (Index < 0 || Index >= TopCount()) return nullptr;
  return FTop[static_cast<std::size_t>(Index)].get();
}

std::vector<std::unique_ptr<TMemoryNode>>& TMemoryTree::SiblingsOf(TMemoryNode* Node) {
  return Node->FParent ? Node->FParent->FChildren : FTop;
}

const std::vector<std::unique_ptr<TMemoryNode>>& TMemoryTree::SiblingsOf(
    const TMemoryNode* Node) const {
  return Node->FParent ? Node->FParent->FChildren : FTop;
}

TGENode* TMemoryTree::Add(TGENode* Parent, const std::string& Caption) {
  auto* Owner = static_cast<TMemoryNode*>(Parent);
  auto Node = std::make_unique<TMemoryNode>(Owner, Caption);
  TMemoryNode* Result = Node.get();
  (Owner ? Owner->FChildren : FTop).push_back(std::move(Node));
  return Result;
}

bool TMemoryTree::Contains(const TMemoryNode* Root, const TGENode* Node) const {
  if (Root == Node) return true;
  for (const auto& Child : Root->FChildren)
    if (Contains(Child.get(), Node)) return true;
  return false;
}

void TMemoryTree::Delete(TGENode* Node) {
  auto* Victim = static_cast<TMemoryNode*>(Node);
  if (!Victim) return;
  if (FSelected && Contains(Victim, FSelected)) FSelected = nullptr;
  if (FLastMadeVisible && Contains(Victim, FLastMadeVisible)) FLastMadeVisible = nullptr;
  auto& Siblings = SiblingsOf(Victim);
  auto It = std::find_if(Siblings.begin(), Siblings.end(),
                         [Victim](const auto& P) { return P.get() == Victim; });
  if (It != Siblings.end()) Siblings.erase(It);
}

void TMemoryTree::Clear() {
  FSelected = nullptr;
  FLastMadeVisible = nullptr;
  FTop.clear();
}

void TMemoryTree::Select(TGENode* Node) { FSelected = Node; }

void TMemoryTree::Expand(TGENode* Node) {
  if (Node) static_cast<TMemoryNode*>(Node)->FExpanded = true;
}

TGENode* TMemoryTree::ItemAbove(TGENode* Node) const {
  auto* Current = static_cast<TMemoryNode*>(Node);
  if (!Current) return nullptr;
  const auto& Siblings = SiblingsOf(Current);
  auto It = std::find_if(Siblings.begin(), Siblings.end(),
                         [Current](const auto& P) { return P.get() == Current; });
  if (It == Siblings.begin()) return Current->FParent;
  // The last shown node of the previous sibling's subtree.
  TMemoryNode* Above = std::prev(It)->get();
  while (Above->FExpanded && !Above->FChildren.empty()) Above = Above->FChildren.back().get();
  return Above;
}

std::size_t TMemoryTree::NodeCount() const {
  std::size_t Result = 0;
  std::vector<const TMemoryNode*> Pending;
  for (const auto& Node : FTop) Pending.push_back(Node.get());
  while (!Pending.empty()) {
    const TMemoryNode* Node = Pending.back();
    Pending.pop_back();
    ++Result;
    for (const auto& Child : Node->FChildren) Pending.push_back(Child.get());
  }
  return Result;
}

}  // namespace orvane::global_editor
