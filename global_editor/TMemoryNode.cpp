#include "global_editor/TMemoryNode.h"

namespace orvane::global_editor {

TGENode* TMemoryNode::Item(int Index) const {
  if (Index < 0 || Index >= Count()) return nullptr;
  return FChildren[static_cast<std::size_t>(Index)].get();
}

}  // namespace orvane::global_editor
