#pragma once
// Jobs started by the JOB command: each runs its routine on its own thread with a null
// principal device and ends when the routine quits, halts or fails. Stop interrupts them
// all and waits for them.
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

#include "server/debug/DebugHub.h"
#include "server/engine/Machine.h"

namespace zelvar::system {

class BackgroundJobs {
 public:
  // Jobs are registered with the debugger, when there is one, for their whole run.
  BackgroundJobs(engine::Machine& machine, debug::DebugHub* debugger = nullptr);
  ~BackgroundJobs();

  // The new job's number ($ZCHILD).
  std::int64_t Start(engine::Job& parent, const engine::JobRequest& request);
  void StopAll();
  std::size_t Running();

 private:
  struct Child;
  void Reap();

  engine::Machine& FMachine;
  debug::DebugHub* FDebugger;
  std::mutex FMutex;
  std::list<std::unique_ptr<Child>> FChildren;
  bool FStopping = false;
};

}  // namespace zelvar::system
