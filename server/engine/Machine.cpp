#include "server/engine/Machine.h"

#include <unistd.h>

#include "server/engine/Job.h"
#include "server/engine/mlib/MFunctions.h"
#include "server/storage/Database.h"

namespace zelvar::engine {

void RegisterExceptionClasses(Registries& registry);  // JobBlocks.cpp

Machine::Machine(storage::Database& db, storage::LockTable& locks)
    : FDb(db), FLocks(locks), FRoutines(db, FSymbols), FNextJob(static_cast<std::int64_t>(::getpid())) {
  RegisterExceptionClasses(FRegistry);
}

Machine::~Machine() = default;

std::string Machine::Version() const {
  return "Zelvar M 1.0 (Linux x86-64) for Orvane Tools";
}

void Machine::SetJobStarter(JobStarter starter) {
  std::lock_guard l(FMutex);
  FJobStarter = std::move(starter);
}

Machine::JobStarter Machine::GetJobStarter() const {
  std::lock_guard l(FMutex);
  return FJobStarter;
}

std::int64_t Machine::NewJobNumber() { return FNextJob.fetch_add(1); }

void Machine::RegisterJob(std::int64_t number, Job* job) {
  std::lock_guard l(FMutex);
  FJobs[number] = job;
}

void Machine::UnregisterJob(std::int64_t number) {
  std::lock_guard l(FMutex);
  FJobs.erase(number);
}

std::int64_t Machine::NextJob(std::int64_t n, int dir) {
  std::lock_guard l(FMutex);
  if (FJobs.empty()) return 0;
  if (dir >= 0) {
    auto it = n == 0 ? FJobs.begin() : FJobs.upper_bound(n);
    return it == FJobs.end() ? 0 : it->first;
  }
  auto it = n == 0 ? FJobs.end() : FJobs.lower_bound(n);
  if (it == FJobs.begin()) return 0;
  return std::prev(it)->first;
}

std::optional<std::string> Machine::JobInfo(std::int64_t n) {
  std::lock_guard l(FMutex);
  auto it = FJobs.find(n);
  if (it == FJobs.end()) return std::nullopt;
  Job* job = it->second;
  std::vector<std::optional<mlib::ListItem>> items{
      mlib::ListItem{job->PublicNamespace(), false},
      mlib::ListItem{"", false},
      mlib::ListItem{job->PublicDevice(), false},
  };
  return mlib::ListBuild(items);
}

}  // namespace zelvar::engine
