#pragma once
// Counts the heap allocations of a whole program: linking the object library
// orvane_counting_new replaces the global operator new with one that counts, for tests and
// benchmarks that hold a path to allocating nothing (or a known number of times).
namespace orvane::testing {

// Allocations through operator new since the program started.
long HeapAllocations();

// Allocations made while Fn runs.
template <class F>
long AllocationsOf(F&& Fn) {
  const long Before = HeapAllocations();
  Fn();
  return HeapAllocations() - Before;
}

}  // namespace orvane::testing
