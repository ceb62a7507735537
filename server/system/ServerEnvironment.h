#pragma once
// Everything a server process shares among its jobs: the store, the LOCK table, the engine's
// machine with the server's built-ins registered, accounts, messages and background jobs.
// Opening it prepares a data directory on first use: the namespaces %SYS, USER and
// SAMPLES, and the system routines (%srv, %MPP, %RSEL, ...) in %SYS.
#include <memory>
#include <string>

#include "server/system/AccountStore.h"
#include "server/system/BackgroundJobs.h"
#include "server/system/LoginThrottle.h"
#include "server/system/MessageHub.h"
#include "server/system/RoutineCompiler.h"
#include "server/system/RoutineStore.h"
#include "server/system/ServerSettings.h"
#include "server/debug/DebugHub.h"
#include "server/net/Session.h"
#include "server/engine/Machine.h"
#include "server/storage/Database.h"
#include "server/storage/LockTable.h"

namespace zelvar::system {

class ServerEnvironment {
 public:
  // Throws MError("DATABASE", ...) or std::runtime_error when the store cannot be opened.
  explicit ServerEnvironment(ServerSettings settings);
  ~ServerEnvironment();
  ServerEnvironment(const ServerEnvironment&) = delete;
  ServerEnvironment& operator=(const ServerEnvironment&) = delete;

  const ServerSettings& Settings() const { return FSettings; }
  storage::Database& Db() { return *FDb; }
  engine::Machine& GetMachine() { return *FMachine; }
  AccountStore& Accounts() { return FAccounts; }
  LoginThrottle& Throttle() { return FThrottle; }
  MessageHub& Hub() { return FHub; }
  RoutineStore& Routines() { return FRoutines; }
  RoutineCompiler& Compiler() { return FCompiler; }
  BackgroundJobs& Jobs() { return *FJobs; }
  // Every job of the server registers here, so that a debugger can attach to it.
  debug::DebugHub& Debugger() { return *FDebugger; }

  // The sign-on check for a job: true when the account exists with that password (or the
  // server runs without checks and the name is not blank). A failure is answered late, more
  // so after repeated failures; the job's %password is killed either way. On success the
  // job's session, if it has one, counts as signed on.
  bool SignOn(engine::Job& job, const std::string& user, const std::string& password);

  // Ends background jobs and flushes the store (server stop).
  void Shutdown();

  // Session factory for the protocol endpoint.
  std::unique_ptr<net::SessionFactory> MakeSessionFactory();

 private:
  void PrepareStore();

  ServerSettings FSettings;
  std::unique_ptr<storage::Database> FDb;
  storage::LockTable FLocks;
  std::unique_ptr<engine::Machine> FMachine;
  std::unique_ptr<debug::DebugHub> FDebugger;
  AccountStore FAccounts;
  LoginThrottle FThrottle;
  MessageHub FHub;
  RoutineStore FRoutines;
  RoutineCompiler FCompiler;
  std::unique_ptr<BackgroundJobs> FJobs;
};

}  // namespace zelvar::system
