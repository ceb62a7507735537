// zelvar run: executes M command lines in a job whose principal device is this terminal.
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>

#include "server/engine/FdDevice.h"
#include "server/engine/Job.h"
#include "server/engine/Machine.h"
#include "server/storage/LockTable.h"
#include "apps/zelvar/DataDir.h"
#include "apps/zelvar/Verbs.h"

namespace zelvar::app {

namespace {

std::atomic<engine::Job*> gJob{nullptr};

void OnInterrupt(int) {
  // Ctrl-C raises <INTERRUPT> in the job, which M code may trap.
  if (engine::Job* j = gJob.load()) j->Interrupt();
}

std::string TerminalName() {
  if (::isatty(0)) {
    if (const char* n = ::ttyname(0)) return n;
  }
  return "|PIPE|";
}

}  // namespace

int RunMain(const CommandLine& c) {
  if (!CommandsOnly(c, "run")) return 2;
  auto db = OpenForNamespace(c, "run");
  if (!db) return 2;
  storage::LockTable locks;
  engine::Machine machine(*db, locks);
  // Sequential files live where the server keeps them: files/ of the data directory.
  {
    std::filesystem::path files = std::filesystem::path(DataDirOf(c)) / "files";
    std::error_code ec;
    std::filesystem::create_directories(files, ec);
    if (!ec) machine.SetFilesRoot(files.string());
  }
  engine::FdDevice terminal(0, 1, TerminalName());
  engine::Job job(machine, terminal, c.Namespace);
  gJob.store(&job);
  struct sigaction sa {};
  sa.sa_handler = OnInterrupt;
  sigemptyset(&sa.sa_mask);
  ::sigaction(SIGINT, &sa, nullptr);
  int status = 0;
  for (const std::string& text : c.Execute) {
    engine::RunResult r = job.Execute(text);
    terminal.Flush();
    if (r.Halted) break;
    if (!r.Ok) {
      // The error starts a line of its own, as at a terminal.
      if (job.DollarX() > 0) {
        std::fputc('\n', stdout);
        std::fflush(stdout);
      }
      std::fprintf(stderr, "%s\n", r.Error.c_str());
      status = 1;
      break;
    }
  }
  terminal.Flush();
  gJob.store(nullptr);
  return status;
}

}  // namespace zelvar::app
