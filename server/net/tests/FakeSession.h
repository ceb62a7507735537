#pragma once
// A scripted stand-in for the job behind a session, to test the endpoint alone. Its
// "execute" understands a few words ("items a b", "print text", "loop", ...), "read"
// returns locals set by "write", and a session-create with the password "secret" signs on.
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "server/net/ReplyUnits.h"
#include "server/net/Session.h"

namespace zelvar::net::testing {

struct FakeWorld {
  std::atomic<int> NextJob{1};
  std::atomic<int> Ended{0};
  std::atomic<int> Interrupts{0};
  std::atomic<int> Loops{0};  // "loop" requests that have begun: tests wait on it
  std::atomic<bool> SignedByDefault{false};
  std::mutex Mutex;
  std::vector<std::string> Creates;  // "ns|user|password|application"
  std::vector<std::string> Addresses;
};

class FakeSession final : public Session {
 public:
  FakeSession(FakeWorld& world, int job) : FWorld(world), FJob(std::to_string(job)) {
    FSigned = world.SignedByDefault.load();
  }
  ~FakeSession() override { ++FWorld.Ended; }

  Outcome Read(std::string_view expression, ReplySink&) override {
    FInterrupted = false;
    std::string e(expression);
    if (e == "$j") return Outcome::Value(FJob);
    // The client's sign-on reads.
    if (e == "$SYSTEM.Security.Login(\" \",\" \")") return Outcome::Value("0");
    if (e == "$SYSTEM.Security.Login(%username,%password)") {
      if (FLocals["%password"] == "secret") FSigned = true;
      FLocals.erase("%password");
      return Outcome::Value(FSigned ? "1" : "0");
    }
    if (e == "$system.License.Login(%username)") return Outcome::Value("1");
    if (e.size() >= 2 && e.front() == '"' && e.back() == '"')
      return Outcome::Value(e.substr(1, e.size() - 2));
    auto it = FLocals.find(e);
    if (it == FLocals.end()) return Outcome::Error("<UNDEFINED> *" + e);
    return Outcome::Value(it->second);
  }

  Outcome Execute(std::string_view commands, ReplySink& sink) override {
    FInterrupted = false;
    std::string line(commands);
    std::string word = line.substr(0, line.find(' '));
    std::string rest = line.size() > word.size() ? line.substr(word.size() + 1) : "";
    if (word == "signon") {
      FSigned = true;
    } else if (word == "items") {
      std::istringstream in(rest);
      std::string item;
      while (in >> item) sink.Item(item);
    } else if (word == "print") {
      sink.Output(rest);
    } else if (word == "printnul") {
      sink.Output(std::string("a\0b\0", 4));
    } else if (word == "big") {
      sink.Output(std::string(std::stoul(rest), 'x'));
    } else if (word == "fail") {
      return Outcome::Error(rest);
    } else if (word == "loop") {
      ++FWorld.Loops;
      while (!FInterrupted.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      FInterrupted = false;
      return Outcome::Error("<INTERRUPT>");
    } else if (word == "callback") {
      auto answer = sink.Callback(rest);
      if (!answer) return Outcome::Error("<INTERRUPT>");
      sink.Item(*answer);
    } else if (word == "halt") {
      return Outcome::Halted();
    } else if (word == "post") {
      ClientLink* link = FLink.load();
      if (link) {
        std::string unit;
        AppendMessage(unit, "1", rest);
        link->QueueIdleUnit(unit);
      }
    } else if (word == "zn") {
      FLocals["$znspace"] = rest;
    } else {
      return Outcome::Error("<SYNTAX>");
    }
    return Outcome::Done();
  }

  Outcome Set(std::string_view reference, std::string_view value) override {
    FLocals[std::string(reference)] = std::string(value);
    return Outcome::Done();
  }
  Outcome Kill(std::string_view reference) override {
    FLocals.erase(std::string(reference));
    return Outcome::Done();
  }
  Outcome GroupRead(std::string_view reference, ReplySink& sink) override {
    sink.Item(std::string(reference) + "(1)");
    sink.Item(std::string(reference) + "(2)");
    return Outcome::Done();
  }
  void Create(std::string_view ns, std::string_view user, std::string_view password,
              std::string_view application) override {
    std::lock_guard lock(FWorld.Mutex);
    FWorld.Creates.push_back(std::string(ns) + "|" + std::string(user) + "|" +
                             std::string(password) + "|" + std::string(application));
    if (password == "secret") FSigned = true;
  }
  void SetClientAddress(std::string_view address) override {
    std::lock_guard lock(FWorld.Mutex);
    FWorld.Addresses.emplace_back(address);
  }
  bool SignedOn() const override { return FSigned; }
  std::string JobNumber() const override { return FJob; }
  void Interrupt() override {
    FInterrupted = true;
    ++FWorld.Interrupts;
  }
  void Attach(ClientLink* link) override { FLink = link; }

 private:
  FakeWorld& FWorld;
  std::string FJob;
  std::atomic<bool> FSigned{false};  // the endpoint reads it from other threads
  std::atomic<bool> FInterrupted{false};
  std::atomic<ClientLink*> FLink{nullptr};
  std::map<std::string, std::string> FLocals;
};

class FakeFactory final : public SessionFactory {
 public:
  explicit FakeFactory(FakeWorld& world) : FWorld(world) {}
  std::unique_ptr<Session> Create(std::string_view) override {
    return std::make_unique<FakeSession>(FWorld, FWorld.NextJob++);
  }

 private:
  FakeWorld& FWorld;
};

}  // namespace zelvar::net::testing
