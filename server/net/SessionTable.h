#pragma once
// The endpoint's shared book of sessions: redirect keys waiting for their logon, live
// sessions by job identifier (for a cancel sent on another connection) and stored
// sessions waiting to be reopened. Thread-safe.
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "server/net/Request.h"
#include "server/net/Session.h"

namespace zelvar::net {

class ClientConnection;

class SessionTable {
 public:
  using Clock = std::chrono::steady_clock;

  // A redirect greeting handed out key; requests seen on that first connection are noted
  // against it until FinishFirst.
  void AddKey(const std::string& key);
  void NoteCreate(const std::string& key, const Request& create);
  void NoteReopen(const std::string& key, const std::string& identifier);
  void FinishFirst(const std::string& key);
  struct KeyUse {
    std::optional<Request> Create;
    std::string Reopen;
  };
  // Consumes key (single use). Waits up to wait for its first connection to finish.
  std::optional<KeyUse> TakeKey(const std::string& key, std::chrono::milliseconds wait);

  void AddLive(const std::string& identifier, ClientConnection* connection);
  // Only removes the entry when it still belongs to connection.
  void RemoveLive(const std::string& identifier, const ClientConnection* connection);
  // Interrupts the running request of that session; false when there is none such.
  bool Cancel(const std::string& identifier);

  // Moves a live session to the stored ones in one step, so that a reopen waiting for it
  // never sees it as neither.
  void Store(const std::string& identifier, std::unique_ptr<Session> session);
  // A session still live under that identifier may be on its way to being stored (its
  // client sends "st" and reconnects at once), so that case waits up to wait.
  std::unique_ptr<Session> TakeStored(const std::string& identifier,
                                      std::chrono::milliseconds wait = std::chrono::milliseconds(2000));
  std::size_t StoredCount();

  // Drops keys and stored sessions older than their lives.
  void Expire(std::chrono::milliseconds keyLife, std::chrono::milliseconds storedLife);
  // Ends every stored session (server stop).
  void Clear();

 private:
  struct Pending {
    Clock::time_point Created;
    bool FirstDone = false;
    std::optional<Request> Create;
    std::string Reopen;
  };
  struct Stored {
    Clock::time_point Since;
    std::unique_ptr<Session> Job;
  };

  std::mutex FMutex;
  std::condition_variable FFirstDone;
  std::condition_variable FStoredChanged;
  std::map<std::string, Pending> FKeys;
  std::map<std::string, ClientConnection*> FLive;
  std::map<std::string, Stored> FStored;
};

}  // namespace zelvar::net
