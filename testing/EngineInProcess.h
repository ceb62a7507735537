#pragma once
// The real M engine in the test process: a fresh store in a temporary directory and one job in
// a namespace, its output on a buffer. For tests of client code whose M must mean on the server
// what it means to the client (the expressions an editor builds to show a value, say): checking
// it against the engine that ships catches what a hand-written stand-in evaluator would share.
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "server/engine/BufferDevice.h"
#include "server/engine/Job.h"
#include "server/engine/Machine.h"
#include "server/storage/Database.h"
#include "server/storage/LockTable.h"

namespace orvane::testing {

class TEngineInProcess {
 public:
  explicit TEngineInProcess(const std::string& Namespace = "USER") {
    char Template[] = "/tmp/orvane-engine-XXXXXX";
    if (!::mkdtemp(Template)) throw std::runtime_error("no temporary directory for the engine");
    Dir = Template;
    Db = zelvar::storage::Database::Open(Dir);
    M = std::make_unique<zelvar::engine::Machine>(*Db, Locks);
    J = std::make_unique<zelvar::engine::Job>(*M, Dev, Namespace);
  }
  ~TEngineInProcess() {
    J.reset();
    M.reset();
    Db.reset();
    std::error_code Ignored;
    std::filesystem::remove_all(Dir, Ignored);
  }
  TEngineInProcess(const TEngineInProcess&) = delete;
  TEngineInProcess& operator=(const TEngineInProcess&) = delete;

  // The value of Expression, or its error as a server replies it: the error text and a NUL.
  std::string Read(const std::string& Expression) {
    const zelvar::engine::RunResult Result = J->Evaluate(Expression);
    return Result.Ok ? Result.Value : Result.Error + std::string(1, '\0');
  }
  zelvar::engine::RunResult Run(const std::string& Commands) { return J->Execute(Commands); }
  std::string Output() { return Dev.TakeOutput(); }

  std::string Dir;
  std::unique_ptr<zelvar::storage::Database> Db;
  zelvar::storage::LockTable Locks;
  std::unique_ptr<zelvar::engine::Machine> M;
  zelvar::engine::BufferDevice Dev;
  std::unique_ptr<zelvar::engine::Job> J;
};

}  // namespace orvane::testing
