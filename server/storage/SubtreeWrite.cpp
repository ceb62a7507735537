#include "server/storage/SubtreeWrite.h"

#include <cstring>

#include "server/storage/KeyCodec.h"

namespace zelvar::storage {

SubtreeWrite::SubtreeWrite(std::string_view global, std::span<const std::string> subs) : FGlobal(global) {
  // The global's name is encoded as a string whatever it reads as, as the namespace keys it.
  AppendStringSubscript(FBytes, global);
  for (const std::string& s : subs) {
    if (s.empty()) FEmptySubscript = true;
    AppendSubscript(FBytes, s);
  }
  FPrefixSize = FBytes.size();
}

void SubtreeWrite::Reserve(std::size_t nodes, std::size_t bytes) {
  FNodes.reserve(nodes);
  // Each node repeats the prefix in its key, with a few bytes of encoding around its subscript.
  FBytes.reserve(FPrefixSize + bytes + nodes * (FPrefixSize + 4));
}

std::size_t SubtreeWrite::AppendPrefix() {
  const std::size_t start = FBytes.size();
  FBytes.resize(start + FPrefixSize);
  std::memcpy(FBytes.data() + start, FBytes.data(), FPrefixSize);
  return start;
}

void SubtreeWrite::SetRoot(std::string_view value) { Add(AppendPrefix(), value); }

void SubtreeWrite::SetChild(std::string_view sub, std::string_view value) {
  if (sub.empty()) FEmptySubscript = true;
  const std::size_t start = AppendPrefix();
  AppendSubscript(FBytes, sub);
  Add(start, value);
}

void SubtreeWrite::Add(std::size_t keyStart, std::string_view value) {
  const std::size_t keySize = FBytes.size() - keyStart;
  FBytes.append(value);
  // A size that does not fit 32 bits is kept as the largest that does: still far over what
  // the store takes, so ReplaceSubtrees refuses it.
  auto clamp = [](std::size_t n) { return static_cast<std::uint32_t>(n > UINT32_MAX ? UINT32_MAX : n); };
  FNodes.push_back(Node{keyStart, clamp(keySize), clamp(value.size())});
}

}  // namespace zelvar::storage
