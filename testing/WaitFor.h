#pragma once
// Waiting in tests: a test that needs something to have happened on another thread or in
// another process polls for it until a deadline, instead of sleeping a fixed time and hoping.
// A fixed sleep is both slow on a quiet machine and too short on a loaded one.
#include <chrono>
#include <thread>
#include <utility>

namespace orvane::testing {

// Calls Condition every few milliseconds until it is true (returns true) or Limit has passed
// (returns false, after one last look).
template <typename TCondition>
bool WaitFor(TCondition&& Condition, std::chrono::milliseconds Limit = std::chrono::seconds(10)) {
  const auto Until = std::chrono::steady_clock::now() + Limit;
  while (std::chrono::steady_clock::now() < Until) {
    if (Condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return static_cast<bool>(Condition());
}

// The same with the limit in milliseconds.
template <typename TCondition>
bool WaitFor(TCondition&& Condition, int LimitMs) {
  return WaitFor(std::forward<TCondition>(Condition), std::chrono::milliseconds(LimitMs));
}

}  // namespace orvane::testing
