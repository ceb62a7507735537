#pragma once
// The record behind each data node of the global tree: the node's open reference ("^A(",
// "^A(\"x\",\"1\"") and a back pointer to the tree node that shows it. The tree node owns the
// record and frees it with itself.
#include <string>

namespace orvane::global_editor {

class TGENode;

class TMNode {
 public:
  explicit TMNode(std::string Reference) : FReference(std::move(Reference)) {}

  // A value slot the editor itself never fills; kept for callers that cache a value here.
  const std::string& GetAsString() const { return FValue; }
  void SetAsString(std::string Value) { FValue = std::move(Value); }

  const std::string& Reference() const { return FReference; }

  TGENode* TreeNode() const { return FTreeNode; }
  void SetTreeNode(TGENode* Node) { FTreeNode = Node; }

 private:
  std::string FValue;
  std::string FReference;
  TGENode* FTreeNode = nullptr;
};

}  // namespace orvane::global_editor
