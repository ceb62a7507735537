#include "server/system/BackgroundJobs.h"

#include <atomic>

#include "server/system/NullDevice.h"
#include "server/net/ServerLog.h"
#include "server/engine/Job.h"
#include "server/engine/MError.h"

namespace zelvar::system {

struct BackgroundJobs::Child {
  NullDevice Device;
  std::unique_ptr<engine::Job> Job;
  std::thread Thread;
  std::mutex JobMutex;  // the job is ended on its thread while Stop may be reaching for it
  std::atomic<bool> Done{false};
};

BackgroundJobs::BackgroundJobs(engine::Machine& machine, debug::DebugHub* debugger)
    : FMachine(machine), FDebugger(debugger) {}

BackgroundJobs::~BackgroundJobs() { StopAll(); }

std::int64_t BackgroundJobs::Start(engine::Job& parent, const engine::JobRequest& request) {
  Reap();
  auto child = std::make_unique<Child>();
  std::string ns = request.Namespace.empty() ? parent.NamespaceName() : request.Namespace;
  child->Job = std::make_unique<engine::Job>(FMachine, child->Device, ns);
  child->Job->SetParent(parent.Number());
  child->Job->SetUserName(parent.UserName());
  std::string entry = request.Label;
  if (request.Offset) entry += "+" + std::to_string(request.Offset);
  entry += "^" + request.Routine;
  std::int64_t number = child->Job->Number();
  Child* raw = child.get();
  {
    std::lock_guard lock(FMutex);
    if (FStopping) throw MError("INTERRUPT");
    FChildren.push_back(std::move(child));
  }
  if (FDebugger) FDebugger->JobStarted(*raw->Job, debug::DebugHub::Origin::Job);
  std::vector<engine::MValue> args = request.Args;
  debug::DebugHub* debugger = FDebugger;
  raw->Thread = std::thread([raw, entry, args, number, debugger] {
    auto result = raw->Job->Run(entry, args);
    if (debugger) debugger->JobEnded(*raw->Job);
    if (!result.Ok)
      net::Log(net::LogLevel::Info, "background job " + std::to_string(number) + " ended by " +
                                        result.Error);
    std::unique_ptr<engine::Job> ended;
    {
      std::lock_guard lock(raw->JobMutex);
      ended = std::move(raw->Job);
    }
    ended.reset();  // leaves ^$J and releases its locks
    raw->Done = true;
  });
  return number;
}

void BackgroundJobs::Reap() {
  std::list<std::unique_ptr<Child>> done;
  {
    std::lock_guard lock(FMutex);
    for (auto it = FChildren.begin(); it != FChildren.end();) {
      if ((*it)->Done.load()) {
        done.push_back(std::move(*it));
        it = FChildren.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (auto& c : done)
    if (c->Thread.joinable()) c->Thread.join();
}

void BackgroundJobs::StopAll() {
  std::list<std::unique_ptr<Child>> all;
  {
    std::lock_guard lock(FMutex);
    FStopping = true;
    for (auto& c : FChildren) {
      std::lock_guard jobLock(c->JobMutex);
      if (c->Job) c->Job->Terminate();
    }
    all.swap(FChildren);
  }
  for (auto& c : all)
    if (c->Thread.joinable()) c->Thread.join();
}

std::size_t BackgroundJobs::Running() {
  Reap();
  std::lock_guard lock(FMutex);
  return FChildren.size();
}

}  // namespace zelvar::system
