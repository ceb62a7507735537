#pragma once
// One node of a global tree as the tree logic sees it. The window implements it on its tree
// widget's items, tests on TMemoryTree. Captions are bytes; the widget shows them through the
// one lossless byte mapping.
#include <memory>
#include <string>

#include "global_editor/TMNode.h"

namespace orvane::global_editor {

class TGENode {
 public:
  virtual ~TGENode() = default;

  virtual std::string Caption() const = 0;
  virtual void SetCaption(const std::string& Caption) = 0;
  // Whether the node shows that it can be expanded before its children are fetched.
  virtual bool HasChildren() const = 0;
  virtual void SetHasChildren(bool Flag) = 0;
  // The node owns its record: data nodes have one, continuation markers and path nodes none.
  virtual TMNode* Data() const = 0;
  virtual void SetData(std::unique_ptr<TMNode> Record) = 0;

  virtual TGENode* Parent() const = 0;
  virtual int Count() const = 0;
  virtual TGENode* Item(int Index) const = 0;
  virtual bool Expanded() const = 0;

  TGENode* LastChild() const { return Count() > 0 ? Item(Count() - 1) : nullptr; }
};

}  // namespace orvane::global_editor
