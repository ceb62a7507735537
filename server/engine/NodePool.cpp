#include "server/engine/NodePool.h"

#include <mutex>
#include <new>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ZELVAR_NODES_FROM_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(memory_sanitizer) || __has_feature(thread_sanitizer)
#define ZELVAR_NODES_FROM_HEAP 1
#endif
#endif

namespace zelvar::engine {

#ifdef ZELVAR_NODES_FROM_HEAP

void* AllocateNode(std::size_t size) { return ::operator new(size); }
// Unsized: clang before 19 declares the sized form only with -fsized-deallocation.
void FreeNode(void* node, std::size_t /*size*/) noexcept { ::operator delete(node); }

#else

namespace {

constexpr std::size_t kGrain = 16;
constexpr std::size_t kClasses = 16;           // nodes up to 256 bytes; larger ones use the heap
constexpr std::size_t kSlabBytes = 64 * 1024;  // taken from the heap at a time, never returned
constexpr std::size_t kKeep = 2048;            // free nodes a thread keeps of a class
constexpr std::size_t kMove = 1024;            // nodes moved at once to or from the shared list

struct FreeNodeLink {
  FreeNodeLink* Next;
};

// A run of free nodes of one class, linked through their first word.
struct Chain {
  FreeNodeLink* Head = nullptr;
  std::size_t Count = 0;
};

// Free nodes handed back by threads with too many or by threads that ended.
struct Shared {
  std::mutex Mutex;
  Chain Lists[kClasses];
};
Shared& SharedLists() {
  // Never destroyed: trees held by static objects may be freed after main returns.
  static Shared* shared = new Shared;
  return *shared;
}

// Trivially destructible, so that it is still usable from the destructors of other
// thread-local objects that free trees.
struct Local {
  Chain Lists[kClasses];
  char* SlabAt = nullptr;
  std::size_t SlabLeft = 0;
  bool Ended = false;
};
thread_local Local tLocal;

void MoveChain(Chain& from, Chain& to, std::size_t count) {
  while (count-- > 0 && from.Head) {
    FreeNodeLink* node = from.Head;
    from.Head = node->Next;
    --from.Count;
    node->Next = to.Head;
    to.Head = node;
    ++to.Count;
  }
}

// Gives the thread's free nodes to the shared lists when the thread ends.
struct LocalRetirer {
  ~LocalRetirer() {
    Shared& shared = SharedLists();
    std::lock_guard lock(shared.Mutex);
    for (std::size_t c = 0; c < kClasses; ++c) MoveChain(tLocal.Lists[c], shared.Lists[c], tLocal.Lists[c].Count);
    tLocal.Ended = true;
  }
};
thread_local LocalRetirer tRetirer;

std::size_t ClassOf(std::size_t size) { return (size + kGrain - 1) / kGrain - 1; }

}  // namespace

void* AllocateNode(std::size_t size) {
  if (size == 0 || size > kGrain * kClasses) return ::operator new(size);
  const std::size_t c = ClassOf(size);
  Local& local = tLocal;
  if (local.Ended) return ::operator new((c + 1) * kGrain);
  (void)&tRetirer;  // constructs it, so that it runs at thread exit
  Chain& list = local.Lists[c];
  if (!list.Head) {
    Shared& shared = SharedLists();
    std::lock_guard lock(shared.Mutex);
    MoveChain(shared.Lists[c], list, kMove);
  }
  if (list.Head) {
    FreeNodeLink* node = list.Head;
    list.Head = node->Next;
    --list.Count;
    return node;
  }
  const std::size_t bytes = (c + 1) * kGrain;
  if (local.SlabLeft < bytes) {
    // The rest of the old slab is too small for this class; it goes unused.
    local.SlabAt = static_cast<char*>(::operator new(kSlabBytes));
    local.SlabLeft = kSlabBytes;
  }
  void* node = local.SlabAt;
  local.SlabAt += bytes;
  local.SlabLeft -= bytes;
  return node;
}

void FreeNode(void* node, std::size_t size) noexcept {
  if (!node) return;
  if (size == 0 || size > kGrain * kClasses) {
    ::operator delete(node);
    return;
  }
  const std::size_t c = ClassOf(size);
  Local& local = tLocal;
  auto* link = static_cast<FreeNodeLink*>(node);
  if (local.Ended) {
    Shared& shared = SharedLists();
    std::lock_guard lock(shared.Mutex);
    link->Next = shared.Lists[c].Head;
    shared.Lists[c].Head = link;
    ++shared.Lists[c].Count;
    return;
  }
  Chain& list = local.Lists[c];
  link->Next = list.Head;
  list.Head = link;
  ++list.Count;
  if (list.Count > kKeep) {
    Shared& shared = SharedLists();
    std::lock_guard lock(shared.Mutex);
    MoveChain(list, shared.Lists[c], kMove);
  }
}

#endif

}  // namespace zelvar::engine
