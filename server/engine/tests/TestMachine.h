#pragma once
// An engine over a fresh in-memory or temporary store, with one job on a buffer device.
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "engine/BufferDevice.h"
#include "engine/Job.h"
#include "engine/Machine.h"
#include "storage/Database.h"
#include "storage/LockTable.h"

namespace zelvar::engine {

class TestMachine {
 public:
  TestMachine() {
    char tmpl[] = "/tmp/zelvar-engine-test-XXXXXX";
    Dir = ::mkdtemp(tmpl);
    Db = storage::Database::Open(Dir);
    M = std::make_unique<Machine>(*Db, Locks);
    J = std::make_unique<Job>(*M, Dev, "USER");
  }
  ~TestMachine() {
    J.reset();
    M.reset();
    Db.reset();
    std::error_code ec;
    std::filesystem::remove_all(Dir, ec);
  }
  RunResult Run(const std::string& code) { return J->Execute(code); }
  std::string Output() { return Dev.TakeOutput(); }

  std::string Dir;
  std::unique_ptr<storage::Database> Db;
  storage::LockTable Locks;
  std::unique_ptr<Machine> M;
  BufferDevice Dev;
  std::unique_ptr<Job> J;
};

}  // namespace zelvar::engine
