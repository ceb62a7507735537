#include "global_editor/ui/TQtGENode.h"

#include "global_editor/ui/Bytes.h"

namespace orvane::global_editor::ui {

TQtGENode::TQtGENode(const std::string& Caption) { SetCaption(Caption); }

void TQtGENode::SetCaption(const std::string& Caption) {
  FCaption = Caption;
  setText(0, ShownCaption(Caption));
}

void TQtGENode::SetHasChildren(bool Flag) {
  FHasChildren = Flag;
  setChildIndicatorPolicy(Flag ? QTreeWidgetItem::ShowIndicator
                               : QTreeWidgetItem::DontShowIndicatorWhenChildless);
}

TGENode* TQtGENode::Parent() const { return From(parent()); }

TGENode* TQtGENode::Item(int Index) const {
  if (Index < 0 || Index >= childCount()) return nullptr;
  return From(child(Index));
}

}  // namespace orvane::global_editor::ui
