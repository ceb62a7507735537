// libFuzzer target: arbitrary bytes run as M command lines in one job over a scratch store.
// Whatever the text does, the job must end each input with a result (an M error at worst):
// no crash, no native stack overflow, no unbounded memory, no wait that does not end.
//
// One job and one store serve every input, so an input costs what its M code costs: the job
// is put back to a new job's state between inputs, the globals an input made are killed, and
// a step budget ends endless loops and HANG at once (an input that still runs into libFuzzer's
// -timeout is a finding: something loops without counting steps).
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "server/engine/Device.h"
#include "server/engine/Job.h"
#include "server/engine/Machine.h"
#include "server/storage/Database.h"
#include "server/storage/LockTable.h"

using namespace zelvar;
using namespace zelvar::engine;

namespace {

// Steps one input may take (ORVANE_FUZZ_STEPS overrides it): enough for the loops of real
// code to run many turns, few enough that an endless one costs well under a millisecond.
std::int64_t StepsPerInput() {
  const char* text = std::getenv("ORVANE_FUZZ_STEPS");
  const long long steps = text ? std::atoll(text) : 0;
  return steps > 0 ? steps : 1000;
}

// Keeps at most a little output and has no input.
class SinkDevice : public Device {
 public:
  std::string Name() const override { return "|FUZZ|"; }
  void Write(std::string_view bytes) override {
    if (FSize < 65536) FSize += bytes.size();
  }
  ReadStatus ReadLine(std::string& out, std::optional<std::size_t>, std::optional<double>,
                      const std::atomic<bool>&, std::string& term) override {
    out.clear();
    term.clear();
    return ReadStatus::EndOfFile;
  }
  ReadStatus ReadChar(int&, std::optional<double>, const std::atomic<bool>&) override {
    return ReadStatus::EndOfFile;
  }
  std::size_t FSize = 0;
};

struct World {
  World() {
    char tmpl[] = "/tmp/zelvar-fuzz-exec-XXXXXX";
    Dir = ::mkdtemp(tmpl);
    Files = Dir + "/files";
    std::filesystem::create_directory(Files);
    std::filesystem::create_directory(Dir + "/store");
    storage::StoreOptions options;
    options.SyncInterval = std::chrono::hours(1);  // nothing here needs to reach the disk
    Db = storage::Database::Open(Dir + "/store", options);
    NewMachine();
    for (const std::string& ns : Db->Namespaces()) Baseline[ns] = GlobalsOf(ns);
    FilesStamp = std::filesystem::last_write_time(Files);
  }

  void NewMachine() {
    J.reset();
    M = std::make_unique<Machine>(*Db, Locks);
    M->SetFilesRoot(Files);
    J = std::make_unique<Job>(*M, Dev, "USER");
    J->SetFrameLimit(2000);
  }

  std::set<std::string> GlobalsOf(const std::string& ns) {
    std::set<std::string> names;
    storage::Namespace* space = Db->GetNamespace(ns);
    for (std::string name = space->NextGlobal("", 1); !name.empty(); name = space->NextGlobal(name, 1))
      names.insert(name);
    return names;
  }

  // Back to the state the first input found.
  void Reset() {
    J->SetStepLimit(0);
    J->ResetState("USER");
    // Every new name an input uses stays in the machine's name table, which is bounded: after
    // some 40 million inputs (a day of fuzzing) it would be full and every later input would
    // end in <STORE>.
    if (M->Syms().Count() > kMaxNames) NewMachine();
    Dev.FSize = 0;
    for (const auto& [ns, keep] : Baseline) {
      storage::Namespace* space = Db->GetNamespace(ns);
      for (std::string name = space->NextGlobal("", 1); !name.empty(); name = space->NextGlobal(name, 1))
        if (!keep.count(name)) space->Kill(name, {});
    }
    // Creating or removing a file touches the folder: only then is there anything to clear.
    std::error_code ec;
    if (std::filesystem::last_write_time(Files, ec) != FilesStamp) {
      for (const auto& entry : std::filesystem::directory_iterator(Files, ec))
        std::filesystem::remove_all(entry.path(), ec);
      FilesStamp = std::filesystem::last_write_time(Files, ec);
    }
  }

  static constexpr int kMaxNames = 100000;
  std::string Dir, Files;
  std::filesystem::file_time_type FilesStamp;
  const std::int64_t Steps = StepsPerInput();
  std::unique_ptr<storage::Database> Db;
  storage::LockTable Locks;
  std::unique_ptr<Machine> M;
  SinkDevice Dev;
  std::unique_ptr<Job> J;
  std::map<std::string, std::set<std::string>> Baseline;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static World* w = new World;  // lives for the whole run
  std::string_view text(reinterpret_cast<const char*>(data), size);
  w->J->SetStepLimit(w->Steps);
  std::size_t start = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == '\n') {
      RunResult r = w->J->Execute(text.substr(start, i - start));
      start = i + 1;
      if (r.Halted || r.ErrorCode == "STEPLIMIT") break;
    }
  }
  w->Reset();
  return 0;
}
