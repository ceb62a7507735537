#pragma once
// A node of the global tree on the tree widget: the item shows the caption through the byte
// mapping and owns the node's record, which goes with the item.
#include <QTreeWidgetItem>
#include <memory>
#include <string>

#include "global_editor/TGENode.h"

namespace orvane::global_editor::ui {

class TQtGENode : public QTreeWidgetItem, public TGENode {
 public:
  explicit TQtGENode(const std::string& Caption);

  std::string Caption() const override { return FCaption; }
  void SetCaption(const std::string& Caption) override;
  bool HasChildren() const override { return FHasChildren; }
  void SetHasChildren(bool Flag) override;
  TMNode* Data() const override { return FData.get(); }
  void SetData(std::unique_ptr<TMNode> Record) override { FData = std::move(Record); }
  TGENode* Parent() const override;
  int Count() const override { return childCount(); }
  TGENode* Item(int Index) const override;
  bool Expanded() const override { return isExpanded(); }

  static TQtGENode* From(QTreeWidgetItem* Item) { return dynamic_cast<TQtGENode*>(Item); }

 private:
  std::string FCaption;
  bool FHasChildren = false;
  std::unique_ptr<TMNode> FData;
};

}  // namespace orvane::global_editor::ui
