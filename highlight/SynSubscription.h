#pragma once
// A listener registration on a highlighter (TSynCustomHighlighter::Subscribe).
//
// Move-only; destroying or resetting it removes the listener. It may outlive the
// highlighter: the highlighter tells its listeners TSynChange::Destroyed as it goes, and
// a later Reset() is then a no-op. Listeners may subscribe or unsubscribe (themselves or
// others) while being notified; a listener removed during a notification is not called.
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace orvane::highlight {

enum class TSynChange {
  Attributes,  // a colour or style of one or more attributes changed
  Destroyed,   // the highlighter is being destroyed: drop every pointer to it
};

using TSynChangeListener = std::function<void(TSynChange)>;

// The listener list a highlighter shares with its subscriptions.
class TSynListenerList {
 public:
  std::uint64_t Add(TSynChangeListener listener);
  void Remove(std::uint64_t id);
  void Notify(TSynChange change);

 private:
  std::vector<std::pair<std::uint64_t, TSynChangeListener>> FListeners;
  std::uint64_t FNextId = 1;
};

class TSynSubscription {
 public:
  TSynSubscription() = default;
  TSynSubscription(std::weak_ptr<TSynListenerList> list, std::uint64_t id)
      : FList(std::move(list)), FId(id) {}
  TSynSubscription(TSynSubscription&& other) noexcept { *this = std::move(other); }
  TSynSubscription& operator=(TSynSubscription&& other) noexcept;
  TSynSubscription(const TSynSubscription&) = delete;
  TSynSubscription& operator=(const TSynSubscription&) = delete;
  ~TSynSubscription() { Reset(); }

  void Reset();
  // True while the listener is registered and the highlighter exists.
  bool Active() const { return FId != 0 && !FList.expired(); }

 private:
  std::weak_ptr<TSynListenerList> FList;
  std::uint64_t FId = 0;
};

}  // namespace orvane::highlight
