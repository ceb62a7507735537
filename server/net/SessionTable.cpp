#include "server/net/SessionTable.h"

#include <vector>

#include "server/net/ClientConnection.h"

namespace zelvar::net {

void SessionTable::AddKey(const std::string& key) {
  std::lock_guard lock(FMutex);
  FKeys[key].Created = Clock::now();
}

void SessionTable::NoteCreate(const std::string& key, const Request& create) {
  std::lock_guard lock(FMutex);
  auto it = FKeys.find(key);
  if (it != FKeys.end()) it->second.Create = create;
}

void SessionTable::NoteReopen(const std::string& key, const std::string& identifier) {
  std::lock_guard lock(FMutex);
  auto it = FKeys.find(key);
  if (it != FKeys.end()) it->second.Reopen = identifier;
}

void SessionTable::FinishFirst(const std::string& key) {
  {
    std::lock_guard lock(FMutex);
    auto it = FKeys.find(key);
    if (it == FKeys.end()) return;
    it->second.FirstDone = true;
  }
  FFirstDone.notify_all();
}

std::optional<SessionTable::KeyUse> SessionTable::TakeKey(const std::string& key,
                                                          std::chrono::milliseconds wait) {
  std::unique_lock lock(FMutex);
  auto it = FKeys.find(key);
  if (it == FKeys.end()) return std::nullopt;
  FFirstDone.wait_for(lock, wait, [&] {
    auto found = FKeys.find(key);
    return found == FKeys.end() || found->second.FirstDone;
  });
  it = FKeys.find(key);
  if (it == FKeys.end()) return std::nullopt;
  KeyUse use{std::move(it->second.Create), std::move(it->second.Reopen)};
  FKeys.erase(it);
  return use;
}

void SessionTable::AddLive(const std::string& identifier, ClientConnection* connection) {
  std::lock_guard lock(FMutex);
  FLive[identifier] = connection;
}

void SessionTable::RemoveLive(const std::string& identifier, const ClientConnection* connection) {
  {
    std::lock_guard lock(FMutex);
    auto it = FLive.find(identifier);
    if (it != FLive.end() && it->second == connection) FLive.erase(it);
  }
  FStoredChanged.notify_all();
}

bool SessionTable::Cancel(const std::string& identifier) {
  std::lock_guard lock(FMutex);
  auto it = FLive.find(identifier);
  if (it == FLive.end()) return false;
  it->second->CancelRunning();
  return true;
}

void SessionTable::Store(const std::string& identifier, std::unique_ptr<Session> session) {
  {
    std::lock_guard lock(FMutex);
    FLive.erase(identifier);
    FStored[identifier] = Stored{Clock::now(), std::move(session)};
  }
  FStoredChanged.notify_all();
}

std::unique_ptr<Session> SessionTable::TakeStored(const std::string& identifier,
                                                  std::chrono::milliseconds wait) {
  std::unique_lock lock(FMutex);
  FStoredChanged.wait_for(lock, wait, [&] {
    return FStored.count(identifier) > 0 || FLive.count(identifier) == 0;
  });
  auto it = FStored.find(identifier);
  if (it == FStored.end()) return nullptr;
  auto job = std::move(it->second.Job);
  FStored.erase(it);
  return job;
}

std::size_t SessionTable::StoredCount() {
  std::lock_guard lock(FMutex);
  return FStored.size();
}

void SessionTable::Expire(std::chrono::milliseconds keyLife,
                          std::chrono::milliseconds storedLife) {
  std::vector<std::unique_ptr<Session>> ended;  // ended outside the lock
  {
    std::lock_guard lock(FMutex);
    auto now = Clock::now();
    for (auto it = FKeys.begin(); it != FKeys.end();) {
      if (now - it->second.Created > keyLife) it = FKeys.erase(it);
      else ++it;
    }
    for (auto it = FStored.begin(); it != FStored.end();) {
      if (now - it->second.Since > storedLife) {
        ended.push_back(std::move(it->second.Job));
        it = FStored.erase(it);
      } else {
        ++it;
      }
    }
  }
}

void SessionTable::Clear() {
  std::vector<std::unique_ptr<Session>> ended;
  {
    std::lock_guard lock(FMutex);
    FKeys.clear();
    for (auto& [id, stored] : FStored) ended.push_back(std::move(stored.Job));
    FStored.clear();
  }
  FFirstDone.notify_all();
  FStoredChanged.notify_all();
}

}  // namespace zelvar::net
