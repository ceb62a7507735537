#pragma once
// The captions of a level of the tree, as the tests compare them with a list.
#include <string>
#include <vector>

#include "global_editor/TGENode.h"
#include "global_editor/TMemoryTree.h"

namespace orvane::global_editor::testing {

inline std::vector<std::string> Captions(const TGENode* Parent) {
  std::vector<std::string> Result;
  for (int I = 0; I < Parent->Count(); ++I) Result.push_back(Parent->Item(I)->Caption());
  return Result;
}

inline std::vector<std::string> TopCaptions(const TMemoryTree& Tree) {
  std::vector<std::string> Result;
  for (int I = 0; I < Tree.TopCount(); ++I) Result.push_back(Tree.TopItem(I)->Caption());
  return Result;
}

}  // namespace orvane::global_editor::testing
