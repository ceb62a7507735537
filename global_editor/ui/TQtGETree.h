#pragma once
// The global tree on a QTreeWidget. What the tree logic does through this interface (adding,
// deleting, selecting, expanding) runs none of the widget's signal handlers: the logic refreshes
// the value views itself where it must, so the window reacts to the user's actions only.
#include <QTreeWidget>

#include "global_editor/TGETree.h"
#include "global_editor/ui/TQtGENode.h"

namespace orvane::global_editor::ui {

class TQtGETree : public TGETree {
 public:
  explicit TQtGETree(QTreeWidget& Widget) : FWidget(Widget) {}

  int TopCount() const override { return FWidget.topLevelItemCount(); }
  TGENode* TopItem(int Index) const override;
  TGENode* Add(TGENode* Parent, const std::string& Caption) override;
  void Delete(TGENode* Node) override;
  void Clear() override;
  TGENode* Selected() const override;
  void Select(TGENode* Node) override;
  void Expand(TGENode* Node) override;
  TGENode* TopVisible() const override;
  TGENode* ItemAbove(TGENode* Node) const override;
  void MakeVisible(TGENode* Node) override;
  void BeginUpdate() override;
  void EndUpdate() override;

  QTreeWidget& Widget() { return FWidget; }
  static QTreeWidgetItem* ItemOf(TGENode* Node) { return dynamic_cast<TQtGENode*>(Node); }

 private:
  QTreeWidget& FWidget;
  int FUpdateDepth = 0;
};

}  // namespace orvane::global_editor::ui
