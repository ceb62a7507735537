/*
 * This replaces the global operator new and both plain deletes with malloc and free. A relaxed
 * atomic counts each new, and HeapAllocations reads that count.
 */
#include "testing/CountingNew.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<long> gAllocations{0};
}

void* operator new(std::size_t Size) {
  gAllocations.fetch_add(1, std::memory_order_relaxed);
  // A size of 0 is given 1 byte so that a null from malloc(0) is not taken for failure.
  if (void* P = std::malloc(Size ? Size : 1)) return P;
  throw std::bad_alloc();
}
void operator delete(void* P) noexcept { std::free(P); }
void operator delete(void* P, std::size_t) noexcept { std::free(P); }

namespace orvane::testing {

long HeapAllocations() { return gAllocations.load(std::memory_order_relaxed); }

}  // namespace orvane::testing
