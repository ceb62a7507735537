#include "server/system/ServerEnvironment.h"

#include <filesystem>
#include <thread>

#include "server/system/JobSession.h"
#include "server/net/ServerLog.h"
#include "server/system/SessionDevice.h"
#include "server/system/SystemRoutines.h"
#include "server/engine/Job.h"
#include "server/engine/MError.h"

namespace zelvar::system {

namespace {

std::unique_ptr<storage::Database> OpenStore(const std::string& dir, bool groupCommit) {
  if (dir.empty()) throw std::runtime_error("no data directory given");
  std::error_code ec;
  bool existed = std::filesystem::exists(dir, ec);
  std::filesystem::create_directories(dir, ec);
  if (ec) throw std::runtime_error("cannot create data directory " + dir + ": " + ec.message());
  // A new data directory is the owner's alone; one the user pointed at keeps its rights.
  if (!existed)
    std::filesystem::permissions(dir, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace, ec);
  // Writes of all jobs share one transaction, committed before anything leaves the process
  // (see server/README.md).
  storage::StoreOptions options;
  options.GroupCommit = groupCommit;
  return storage::Database::Open(dir, options);
}

class JobSessionFactory final : public net::SessionFactory {
 public:
  explicit JobSessionFactory(ServerEnvironment& env) : FEnv(env) {}
  std::unique_ptr<net::Session> Create(std::string_view peer) override {
    return std::make_unique<JobSession>(FEnv, std::string(peer));
  }

 private:
  ServerEnvironment& FEnv;
};

bool Blank(const std::string& s) { return s.find_first_not_of(' ') == std::string::npos; }

}  // namespace

ServerEnvironment::ServerEnvironment(ServerSettings settings)
    : FSettings(std::move(settings)),
      FDb(OpenStore(FSettings.DataDir, FSettings.GroupCommit)),
      FMachine(std::make_unique<engine::Machine>(*FDb, FLocks)),
      FDebugger(std::make_unique<debug::DebugHub>(*FMachine)),
      FAccounts(*FDb, FSettings.PasswordIterations),
      FThrottle(FSettings.LoginDelay, FSettings.LoginDelayCap),
      FRoutines(*FDb),
      FCompiler(FRoutines, FMachine->Routines()),
      FJobs(std::make_unique<BackgroundJobs>(*FMachine, FDebugger.get())) {
  RegisterSystemRoutines(*this);
  FDebugger->Install();
  PrepareStore();
  // Sequential files of OPEN: a folder of the data directory unless the settings name one.
  std::string files = FSettings.FilesRoot.empty() ? (std::filesystem::path(FSettings.DataDir) / "files").string()
                                                  : FSettings.FilesRoot;
  std::error_code ec;
  std::filesystem::create_directories(files, ec);
  if (ec) throw std::runtime_error("cannot create the folder for files " + files + ": " + ec.message());
  FMachine->SetFilesRoot(files);
}

ServerEnvironment::~ServerEnvironment() { Shutdown(); }

void ServerEnvironment::Shutdown() {
  // Stopped jobs are let go first, so that ending them never waits on a debugger.
  if (FDebugger) FDebugger->Shutdown();
  if (FJobs) FJobs->StopAll();
}

void ServerEnvironment::PrepareStore() {
  for (const char* ns : {"%SYS", "USER", "SAMPLES"})
    if (!FDb->HasNamespace(ns)) FDb->CreateNamespace(ns);
  // Older servers wrote a routine aside in ^zelvarSave before replacing it; a crash there
  // left the copy behind, which nothing reads any more.
  for (const std::string& ns : FDb->Namespaces())
    if (storage::Namespace* space = FDb->GetNamespace(ns); space && space->Data("zelvarSave", {}))
      space->Kill("zelvarSave", {});
  // The shipped system routines replace older copies, so that an upgraded server brings its
  // own versions along.
  for (const auto& [name, lines] : ShippedRoutines()) {
    RoutineId id{name, "INT"};
    std::vector<std::string> stored;
    if (FRoutines.Read("%SYS", id, stored) && stored == lines) continue;
    std::string failure = FRoutines.Save("%SYS", id, lines);
    if (!failure.empty()) throw std::runtime_error(failure);
  }
}

std::unique_ptr<net::SessionFactory> ServerEnvironment::MakeSessionFactory() {
  return std::make_unique<JobSessionFactory>(*this);
}

bool ServerEnvironment::SignOn(engine::Job& job, const std::string& user,
                               const std::string& password) {
  job.KillLocal("%password");
  bool ok = false;
  if (Blank(user)) {
    ok = false;  // the client's opening probe: no account, no delay
  } else if (FSettings.NoAuth) {
    ok = true;
  } else {
    ok = FAccounts.Verify(user, password);
    if (!ok) {
      auto delay = FThrottle.Failed(user);
      auto until = std::chrono::steady_clock::now() + delay;
      while (std::chrono::steady_clock::now() < until && !job.InterruptFlag().load())
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    } else {
      FThrottle.Succeeded(user);
    }
    net::Log(net::LogLevel::Info, "job " + std::to_string(job.Number()) + ": sign-on as " +
                                      user + (ok ? " accepted" : " refused"));
  }
  if (ok) {
    job.SetUserName(user);
    if (auto* device = dynamic_cast<SessionDevice*>(&job.Principal()); device && device->Owner())
      device->Owner()->MarkSignedOn(user);
  }
  return ok;
}

}  // namespace zelvar::system
