#include "global_editor/ui/TQtGENode.h"

#include "connection/ui/Latin1.h"

namespace orvane::global_editor::ui {

namespace {
// A caption as the tree shows it: the DEL that stands for a control byte is drawn as a visible
// mark, since fonts draw nothing for it.
QString ShownCaption(const std::string& Caption) {
  QString Text = connection::ui::ToQ(Caption);
  Text.replace(QChar(0x7F), QChar(0x25AF));
  return Text;
}
}  // namespace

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
