#include "global_editor/ui/TQtGETree.h"

#include <QSignalBlocker>

namespace orvane::global_editor::ui {

namespace {

bool Contains(QTreeWidgetItem* Root, QTreeWidgetItem* Item) {
  for (; Item; Item = Item->parent())
    if (Item == Root) return true;
  return false;
}

}  // namespace

TGENode* TQtGETree::TopItem(int Index) const {
  return TQtGENode::From(FWidget.topLevelItem(Index));
}

TGENode* TQtGETree::Add(TGENode* Parent, const std::string& Caption) {
  auto* Node = new TQtGENode(Caption);
  if (QTreeWidgetItem* Owner = ItemOf(Parent))
    Owner->addChild(Node);
  else
    FWidget.addTopLevelItem(Node);
  return Node;
}

void TQtGETree::Delete(TGENode* Node) {
  QTreeWidgetItem* Item = ItemOf(Node);
  if (!Item) return;
  const QSignalBlocker Blocker(FWidget);
  const QSignalBlocker SelectionBlocker(FWidget.selectionModel());
  const bool SelectionGoes = Contains(Item, FWidget.currentItem());
  delete Item;
  if (SelectionGoes) {
    FWidget.setCurrentItem(nullptr);
    FWidget.clearSelection();
  }
}

void TQtGETree::Clear() {
  const QSignalBlocker Blocker(FWidget);
  const QSignalBlocker SelectionBlocker(FWidget.selectionModel());
  FWidget.clear();
}

TGENode* TQtGETree::Selected() const {
  // The current item: when it changes, the selection model has not caught up yet.
  return TQtGENode::From(FWidget.currentItem());
}

void TQtGETree::Select(TGENode* Node) {
  const QSignalBlocker Blocker(FWidget);
  const QSignalBlocker SelectionBlocker(FWidget.selectionModel());
  QTreeWidgetItem* Item = ItemOf(Node);
  if (!Item) {
    FWidget.setCurrentItem(nullptr);
    FWidget.clearSelection();
    return;
  }
  for (QTreeWidgetItem* Up = Item->parent(); Up; Up = Up->parent()) Up->setExpanded(true);
  FWidget.setCurrentItem(Item);
  Item->setSelected(true);
  // The view repaints the selection even though its signals were held back.
  FWidget.viewport()->update();
}

void TQtGETree::Expand(TGENode* Node) {
  if (QTreeWidgetItem* Item = ItemOf(Node)) {
    const QSignalBlocker Blocker(FWidget);
    Item->setExpanded(true);
  }
}

TGENode* TQtGETree::TopVisible() const {
  if (QTreeWidgetItem* Item = FWidget.itemAt(0, 0)) return TQtGENode::From(Item);
  return TopItem(0);
}

TGENode* TQtGETree::ItemAbove(TGENode* Node) const {
  QTreeWidgetItem* Item = ItemOf(Node);
  return Item ? TQtGENode::From(FWidget.itemAbove(Item)) : nullptr;
}

void TQtGETree::MakeVisible(TGENode* Node) {
  if (QTreeWidgetItem* Item = ItemOf(Node)) FWidget.scrollToItem(Item);
}

void TQtGETree::BeginUpdate() {
  if (FUpdateDepth++ == 0) FWidget.setUpdatesEnabled(false);
}

void TQtGETree::EndUpdate() {
  if (FUpdateDepth > 0 && --FUpdateDepth == 0) FWidget.setUpdatesEnabled(true);
}

}  // namespace orvane::global_editor::ui
