#pragma once
// The periodic timers that start server requests of their own (the update check and the
// debugger poll) must not fire while a command is composing several requests. A command holds
// a TTimerPause for its duration: it stops the given timers and, however the command ends,
// gives each back the state it had.
#include <initializer_list>
#include <vector>

namespace orvane::routines {

class TPausableTimer {
 public:
  virtual ~TPausableTimer() = default;
  virtual bool IsEnabled() const = 0;
  virtual void SetEnabled(bool Enabled) = 0;
};

class TTimerPause {
 public:
  explicit TTimerPause(std::initializer_list<TPausableTimer*> Timers) : TTimerPause(std::vector(Timers)) {}
  explicit TTimerPause(const std::vector<TPausableTimer*>& Timers) {
    for (TPausableTimer* Timer : Timers) {
      if (!Timer) continue;
      FSaved.push_back({Timer, Timer->IsEnabled()});
      Timer->SetEnabled(false);
    }
  }
  ~TTimerPause() {
    // In reverse, so a timer listed twice ends in the state it had before the first entry.
    for (auto It = FSaved.rbegin(); It != FSaved.rend(); ++It) It->Timer->SetEnabled(It->WasEnabled);
  }
  TTimerPause(const TTimerPause&) = delete;
  TTimerPause& operator=(const TTimerPause&) = delete;

 private:
  struct TSaved {
    TPausableTimer* Timer;
    bool WasEnabled;
  };
  std::vector<TSaved> FSaved;
};

}  // namespace orvane::routines
