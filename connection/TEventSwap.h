#pragma once
// Puts a handler into one of the connection's event slots (OnGroupRead, OnTerminalOutput, ...)
// for the duration of an operation and gives the slot back its previous handler on every way
// out, exceptions included.
#include <utility>

namespace orvane::connection {

template <class TEvent>
class TEventSwap {
 public:
  TEventSwap(TEvent& Slot, TEvent Handler) : FSlot(Slot), FSaved(std::move(Slot)) { FSlot = std::move(Handler); }
  ~TEventSwap() { FSlot = std::move(FSaved); }
  TEventSwap(const TEventSwap&) = delete;
  TEventSwap& operator=(const TEventSwap&) = delete;

 private:
  TEvent& FSlot;
  TEvent FSaved;
};

}  // namespace orvane::connection
