#pragma once
// Named server messages: sessions subscribe to event names (SubsMsgs) and any job may post
// one; each subscriber's client gets it as an idle "<ONMSGCALLBACK>" unit. Thread-safe.
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

namespace zelvar::system {

class MessageTarget {
 public:
  virtual ~MessageTarget() = default;
  virtual void DeliverMessage(std::string_view event, std::string_view params) = 0;
};

class MessageHub {
 public:
  // own: also receive the messages this target posts itself.
  void Subscribe(std::string_view event, MessageTarget* target, bool own);
  void Unsubscribe(std::string_view event, MessageTarget* target);
  void UnsubscribeAll(MessageTarget* target);
  // Returns how many subscribers it was handed to. from may be null.
  int Post(std::string_view event, std::string_view params, MessageTarget* from);

 private:
  std::mutex FMutex;
  std::map<std::string, std::map<MessageTarget*, bool>, std::less<>> FSubs;
};

}  // namespace zelvar::system
