// libFuzzer target: arbitrary bytes run as M command lines in one job over a scratch store.
// Whatever the text does, the job must end each input with a result (an M error at worst):
// no crash, no native stack overflow, no unbounded memory. A watchdog stops inputs that run
// longer than a moment (endless loops and HANG are fine M; only a missed stop is a fault).
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "engine/Device.h"
#include "engine/Job.h"
#include "engine/Machine.h"
#include "storage/Database.h"
#include "storage/LockTable.h"

using namespace zelvar;
using namespace zelvar::engine;

namespace {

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
    Db = storage::Database::Open(Dir);
    M = std::make_unique<Machine>(*Db, Locks);
    J = std::make_unique<Job>(*M, Dev, "USER");
    J->SetFrameLimit(2000);
    Watch = std::thread([this] {
      std::unique_lock l(Mutex);
      for (;;) {
        Cv.wait(l, [&] { return Running || Stop; });
        if (Stop) return;
        if (!Cv.wait_for(l, std::chrono::milliseconds(200), [&] { return !Running || Stop; })) J->Terminate();
      }
    });
  }
  std::string Dir;
  std::unique_ptr<storage::Database> Db;
  storage::LockTable Locks;
  std::unique_ptr<Machine> M;
  SinkDevice Dev;
  std::unique_ptr<Job> J;
  std::mutex Mutex;
  std::condition_variable Cv;
  bool Running = false, Stop = false;
  std::thread Watch;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static World* w = new World;  // lives for the whole run
  std::string text(reinterpret_cast<const char*>(data), size);
  {
    std::lock_guard l(w->Mutex);
    w->Running = true;
  }
  w->Cv.notify_all();
  std::size_t start = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == '\n') {
      RunResult r = w->J->Execute(std::string_view(text).substr(start, i - start));
      start = i + 1;
      if (r.Halted) break;
    }
  }
  w->J->Execute("K  S $EC=\"\",$ET=\"\" L  ZN \"USER\"");
  {
    std::lock_guard l(w->Mutex);
    w->Running = false;
  }
  w->Cv.notify_all();
  return 0;
}
