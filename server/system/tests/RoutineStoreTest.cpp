// Routine saves on a store of their own: what a save replaces, what a failed save keeps, and
// that a server killed in the middle of saves never leaves a routine half written or gone.
#include "server/system/RoutineStore.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <random>

#include "server/system/ServerEnvironment.h"
#include "server/system/tests/ServerFixture.h"
#include "server/engine/MError.h"
#include "server/storage/Database.h"
#include "server/storage/tests/KillDuring.h"

namespace zelvar::system {
namespace {

using Lines = std::vector<std::string>;

class RoutineSaves : public ::testing::Test {
 protected:
  void SetUp() override {
    FDir = testing::TempDir("routines");
    FDb = storage::Database::Open(FDir);
    FDb->CreateNamespace("USER2");
  }
  void TearDown() override {
    FDb.reset();
    std::error_code ec;
    std::filesystem::remove_all(FDir, ec);
  }
  std::optional<std::string> Node(const char* ns, const char* global, std::vector<std::string> subs) {
    return FDb->GetNamespace(ns)->Get(global, subs);
  }

  std::string FDir;
  std::unique_ptr<storage::Database> FDb;
};

TEST_F(RoutineSaves, SaveReplacesTheWholeRoutineWithItsHeaderAndStamp) {
  RoutineStore store(*FDb);
  RoutineId id{"HELLO", "INT"};
  ASSERT_EQ(store.Save("USER", id, {"HELLO ; one", " w 1", " w 2", " q"}), "");
  std::string first = store.Date("USER", id);
  EXPECT_FALSE(first.empty());
  ASSERT_EQ(store.Save("USER", id, {"HELLO ; two", " q"}), "");
  Lines lines;
  ASSERT_TRUE(store.Read("USER", id, lines));
  EXPECT_EQ(lines, (Lines{"HELLO ; two", " q"}));  // no line of the longer old text is left
  EXPECT_EQ(Node("USER", "ROUTINE", {"HELLO"}), "2,13");
  EXPECT_NE(store.Date("USER", id), first);
  EXPECT_EQ(Node("USER", "ROUTINE", {"HELLO", "3"}), std::nullopt);
  // Each type has its own directory; % routines live in %SYS.
  ASSERT_EQ(store.Save("USER", {"HELLO", "MAC"}, {"HELLO ; mac"}), "");
  EXPECT_EQ(Node("USER", "rMAC", {"HELLO", "1"}), "HELLO ; mac");
  ASSERT_EQ(store.Save("USER2", {"%ZLIB", "INT"}, {"%ZLIB q"}), "");
  EXPECT_EQ(Node("%SYS", "ROUTINE", {"%ZLIB", "1"}), "%ZLIB q");
  // An empty routine is saved as such.
  ASSERT_EQ(store.Save("USER", {"EMPTY", "INT"}, {}), "");
  EXPECT_TRUE(store.Exists("USER", {"EMPTY", "INT"}));
  EXPECT_EQ(Node("USER", "ROUTINE", {"EMPTY"}), "0,0");
  // Nothing is left aside in the store.
  EXPECT_EQ(FDb->GetNamespace("USER")->NextGlobal("", 1), "ROUTINE");
}

TEST_F(RoutineSaves, AFailedSaveKeepsTheOldRoutine) {
  RoutineStore store(*FDb);
  RoutineId id{"KEEP", "INT"};
  ASSERT_EQ(store.Save("USER", id, {"KEEP ; old", " q"}), "");
  std::string date = store.Date("USER", id);
  struct Case {
    const char* what;
    RoutineId id;
    Lines lines;
    const char* reason;
  };
  const Case cases[] = {
      {"a line over the string limit", id, {"KEEP ; new", std::string(kMaxString + 1, 'x'), " q"}, "MAXSTRING"},
      {"an invalid name", {"KE_EP", "INT"}, {" q"}, "invalid routine name"},
  };
  for (const auto& c : cases) {
    std::string failure = store.Save("USER", c.id, c.lines);
    EXPECT_NE(failure.find(c.reason), std::string::npos) << c.what << ": " << failure;
    Lines lines;
    ASSERT_TRUE(store.Read("USER", id, lines));
    EXPECT_EQ(lines, (Lines{"KEEP ; old", " q"})) << c.what;
    EXPECT_EQ(store.Date("USER", id), date) << c.what;
  }
  EXPECT_THROW(store.Save("NOSUCH", id, {" q"}), MError);
}

TEST_F(RoutineSaves, AServerStartClearsWhatOlderSavesLeftAside) {
  // Older servers copied a routine to ^zelvarSave first; a crash there left the copy.
  FDb->GetNamespace("USER")->Set("zelvarSave", std::vector<std::string>{"k1", "1"}, " q");
  FDb->GetNamespace("USER2")->Set("zelvarSave", std::vector<std::string>{"k2"}, "1,2");
  FDb->GetNamespace("USER")->Set("Keep", std::vector<std::string>{"1"}, "x");
  FDb.reset();
  {
    ServerSettings settings;
    settings.DataDir = FDir;
    settings.PasswordIterations = 1000;
    ServerEnvironment env(settings);
    for (const char* ns : {"USER", "USER2", "%SYS"}) EXPECT_EQ(env.Db().GetNamespace(ns)->Data("zelvarSave", {}), 0) << ns;
    EXPECT_EQ(env.Db().GetNamespace("USER")->Get("Keep", std::vector<std::string>{"1"}), "x");
    env.Shutdown();
  }
  FDb = storage::Database::Open(FDir);
}

// Child: saves ROU again and again, each version a different length with every line naming
// its version; acknowledges "V n" after each save returned.
[[noreturn]] void SaveForever(const std::string& dir, int ackFd) {
  try {
    auto db = storage::Database::Open(dir);
    RoutineStore store(*db);
    for (int version = 1;; ++version) {
      Lines lines;
      int count = 300 + (version * 53) % 400;
      for (int i = 1; i <= count; ++i) lines.push_back(" s x=" + std::to_string(version) + " ; line " + std::to_string(i));
      if (!store.Save("USER", {"ROU", "INT"}, lines).empty()) ::_exit(2);
      std::string ack = "V " + std::to_string(version) + "\n";
      if (::write(ackFd, ack.data(), ack.size()) < 0) ::_exit(3);
    }
  } catch (...) {
    ::_exit(2);
  }
}

TEST_F(RoutineSaves, KillingTheServerDuringSavesLeavesOneWholeVersion) {
  FDb.reset();
  std::mt19937 rng(1215);
  for (int round = 0; round < 5; ++round) {
    const auto run = storage::testing::RunAndKill([&](int ackFd) { SaveForever(FDir, ackFd); },
                                                  std::chrono::milliseconds(3 + rng() % 60));
    ASSERT_TRUE(run.Killed) << "the saver stopped by itself with status " << run.Status;
    const int acked = storage::testing::LastVersion(run.Acks);
    ASSERT_GT(acked, 0) << "round " << round << " saved nothing";

    auto db = storage::Database::Open(FDir);
    RoutineStore store(*db);
    Lines lines;
    ASSERT_TRUE(store.Read("USER", {"ROU", "INT"}, lines)) << "the routine is gone after round " << round;
    ASSERT_FALSE(lines.empty());
    std::string version = lines[0].substr(5, lines[0].find(' ', 5) - 5);
    int saved = std::stoi(version);
    EXPECT_TRUE(saved == acked || saved == acked + 1) << saved << " after " << acked;
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(300 + (saved * 53) % 400));
    for (std::size_t i = 0; i < lines.size(); ++i)
      ASSERT_EQ(lines[i], " s x=" + version + " ; line " + std::to_string(i + 1)) << "a mix of versions";
    auto header = db->GetNamespace("USER")->Get("ROUTINE", std::vector<std::string>{"ROU"});
    ASSERT_TRUE(header.has_value());
    EXPECT_EQ(header->substr(0, header->find(',')), std::to_string(lines.size()));
  }
}

}  // namespace
}  // namespace zelvar::system
