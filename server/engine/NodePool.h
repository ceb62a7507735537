#pragma once
// Memory for syntax tree nodes. A routine's tree is tens of thousands of small nodes built
// at once and freed at once, often while other threads do the same (a load parses on every
// core); the general allocator spends more on them than the parser does. Nodes of a size
// class are kept on a free list of the thread that freed them, with a shared list between
// threads, so a node costs a few instructions to take and to give back. Memory once taken
// for nodes stays with the process for later trees.
//
// Under the sanitizers every node goes to the general allocator, so that a node used after
// it was freed is still reported.
#include <cstddef>

namespace zelvar::engine {

void* AllocateNode(std::size_t size);
void FreeNode(void* node, std::size_t size) noexcept;

// Base of the tree's polymorphic node types: their new and delete go through the pool. The
// destructors are virtual, so delete is told the size of the most derived type.
struct PooledNode {
  static void* operator new(std::size_t size) { return AllocateNode(size); }
  static void operator delete(void* node, std::size_t size) noexcept { FreeNode(node, size); }
};

}  // namespace zelvar::engine
