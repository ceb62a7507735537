#pragma once
// What all jobs of one server process share: the database, the LOCK table, the symbol table
// of local names, the routine cache, the registries of built-ins, the hooks and the table of
// running jobs (^$JOB). Owns no job; jobs register themselves while they live.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "server/engine/Registries.h"
#include "server/engine/RoutineCache.h"
#include "server/engine/Symbols.h"

namespace zelvar::storage {
class Database;
class LockTable;
}  // namespace zelvar::storage

namespace zelvar::engine {

class Job;

// What the JOB command asks for: run label+offset^routine(args) in a new job.
struct JobRequest {
  std::string Namespace;
  std::string Routine;
  std::string Label;
  std::int64_t Offset = 0;
  std::vector<MValue> Args;
  std::vector<MValue> Params;
  std::optional<double> Timeout;
};

class Machine {
 public:
  Machine(storage::Database& db, storage::LockTable& locks);
  ~Machine();

  storage::Database& Db() { return FDb; }
  storage::LockTable& Locks() { return FLocks; }
  Symbols& Syms() { return FSymbols; }
  RoutineCache& Routines() { return FRoutines; }
  Registries& Registry() { return FRegistry; }

  // $ZVERSION.
  std::string Version() const;
  // The folder sequential files of OPEN live in; empty: OPEN of a file is refused. Set
  // before jobs start.
  void SetFilesRoot(std::string root) { FFilesRoot = std::move(root); }
  const std::string& FilesRoot() const { return FFilesRoot; }

  // The JOB command calls this; it returns the new job's number ($ZCHILD) or raises an
  // MError. Without a starter, JOB raises <FUNCTION>.
  using JobStarter = std::function<std::int64_t(Job& parent, const JobRequest& request)>;
  void SetJobStarter(JobStarter starter);
  JobStarter GetJobStarter() const;

  // Job numbers ($JOB), unique within the process.
  std::int64_t NewJobNumber();
  void RegisterJob(std::int64_t number, Job* job);
  void UnregisterJob(std::int64_t number);
  // ^$JOB: the next or previous job number after n (0 = from either end), 0 at the end.
  std::int64_t NextJob(std::int64_t n, int dir);
  // ^$JOB(n): $LISTBUILD(namespace, routine, principal device), or nullopt when no such job.
  std::optional<std::string> JobInfo(std::int64_t n);

 private:
  std::string FFilesRoot;
  storage::Database& FDb;
  storage::LockTable& FLocks;
  Symbols FSymbols;
  RoutineCache FRoutines;
  Registries FRegistry;
  mutable std::mutex FMutex;
  JobStarter FJobStarter;
  std::map<std::int64_t, Job*> FJobs;
  std::atomic<std::int64_t> FNextJob;
};

}  // namespace zelvar::engine
