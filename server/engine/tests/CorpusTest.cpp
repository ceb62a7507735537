// Runs every M program of corpus/ on this engine and, when GT.M is installed, under GT.M,
// and checks each against the expectations written in the program itself:
//   ; expect: TEXT          one line of output, in order
//   ; expect error: <CODE>  the program ends with an untrapped error whose $ZERROR starts so
//   ; cache-only            the program uses the Caché dialect: not run under GT.M
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "server/engine/tests/TestMachine.h"
#include "server/engine/RoutineCache.h"

using namespace zelvar::engine;
namespace fs = std::filesystem;

namespace {

struct Program {
  std::string Name;
  std::vector<std::string> Lines;
  std::vector<std::string> Expect;
  std::string ExpectError;
  bool CacheOnly = false;
};

Program Load(const fs::path& file) {
  Program p;
  p.Name = file.stem().string();
  std::ifstream in(file, std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    p.Lines.push_back(line);
    std::size_t at = line.find("; expect: ");
    if (at != std::string::npos) {
      p.Expect.push_back(line.substr(at + 10));
    } else if ((at = line.find("; expect:")) != std::string::npos && at + 9 == line.size()) {
      p.Expect.push_back("");
    }
    at = line.find("; expect error: ");
    if (at != std::string::npos) p.ExpectError = line.substr(at + 16);
    if (line.find("; cache-only") != std::string::npos) p.CacheOnly = true;
  }
  return p;
}

std::vector<std::string> SplitLines(const std::string& out) {
  std::vector<std::string> lines;
  std::string cur;
  for (char c : out) {
    if (c == '\n') {
      lines.push_back(cur);
      cur.clear();
    } else {
      cur.push_back(c);
    }
  }
  if (!cur.empty()) lines.push_back(cur);
  return lines;
}

std::vector<std::string> Programs() {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(ZELVAR_CORPUS_DIR))
    if (e.path().extension() == ".m") names.push_back(e.path().stem().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The programs GT.M can run: the Caché-dialect ones are checked on this engine alone.
std::vector<std::string> GtmPrograms() {
  std::vector<std::string> names;
  for (const auto& name : Programs())
    if (!Load(fs::path(ZELVAR_CORPUS_DIR) / (name + ".m")).CacheOnly) names.push_back(name);
  return names;
}

std::string Join(const std::vector<std::string>& lines) {
  std::string s;
  for (const auto& l : lines) s += l + "\n";
  return s;
}

class Corpus : public ::testing::TestWithParam<std::string> {
 protected:
  Program Prog() { return Load(fs::path(ZELVAR_CORPUS_DIR) / (GetParam() + ".m")); }
};

TEST_P(Corpus, Zelvar) {
  Program p = Prog();
  TestMachine tm;
  RoutineCache::WriteLines(tm.J->Space(), "ROUTINE", p.Name, p.Lines);
  // A program that hangs is stopped, not waited for.
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  std::thread watchdog([&] {
    std::unique_lock l(m);
    if (!cv.wait_for(l, std::chrono::seconds(30), [&] { return done; })) tm.J->Terminate();
  });
  RunResult r = tm.J->Run("^" + p.Name);
  {
    std::lock_guard l(m);
    done = true;
  }
  cv.notify_all();
  watchdog.join();
  std::string out = tm.Output();
  EXPECT_EQ(Join(SplitLines(out)), Join(p.Expect));
  if (p.ExpectError.empty()) {
    EXPECT_TRUE(r.Ok) << r.Error;
    EXPECT_FALSE(r.Halted && !p.ExpectError.empty());
  } else {
    EXPECT_FALSE(r.Ok) << "expected " << p.ExpectError;
    EXPECT_EQ(r.Error.substr(0, p.ExpectError.size()), p.ExpectError) << r.Error;
  }
}

// GT.M compiles a routine with bad lines and reports each on stderr before it runs (the
// source line, a caret line, "At column ..." and a %GTM-E- message); the output compared is
// what the program wrote.
std::string WithoutCompileMessages(const std::string& out) {
  std::string kept;
  std::istringstream in(out);
  std::string line;
  bool any = false;
  while (std::getline(in, line)) {
    if ((!line.empty() && line[0] == '\t') || line.rfind("%GTM-E-", 0) == 0) {
      any = true;
      continue;
    }
    kept += line + "\n";
  }
  if (!any) return out;
  if (!out.empty() && out.back() != '\n' && !kept.empty()) kept.pop_back();
  return kept;
}

// The project's GT.M runner (ZELVAR_GTM_RUN may name another). It finds GT.M itself, so this test
// and a developer running a file by hand look for it the same way.
std::string GtmRun() {
  const char* env = std::getenv("ZELVAR_GTM_RUN");
  return env && *env ? env : std::string(ZELVAR_SOURCE_DIR) + "/scripts/gtm-run";
}

class CorpusGtm : public Corpus {};

TEST_P(CorpusGtm, GTM) {
  Program p = Prog();
  std::string tool = GtmRun();
  // scripts/deps installs GT.M with everything else the tests need: without it this comparison
  // cannot be made, and that must show as a failure.
  ASSERT_EQ(::access(tool.c_str(), X_OK), 0) << "no GT.M runner at " << tool;
  std::string dir = fs::temp_directory_path().string() + "/zelvar-gtm-corpus-" + std::to_string(::getuid());
  // Test processes run in parallel: one GT.M run at a time creates and uses the database.
  std::string lock = ::access("/usr/bin/flock", X_OK) == 0 ? "/usr/bin/flock " + dir + ".lock " : std::string();
  std::string cmd = "GTM_RUN_DIR=" + dir + " " + lock + "timeout 60 " + tool + " " + ZELVAR_CORPUS_DIR + "/" +
                    p.Name + ".m 2>&1";
  FILE* pipe = ::popen(cmd.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string out;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
  int status = ::pclose(pipe);
  int rc = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  // 2: GT.M is not installed or could not make its database; the comparison did not happen.
  ASSERT_FALSE(rc == 2 && out.find("gtm-run: ") != std::string::npos) << out;
  std::size_t err = out.find("\n%ERR:");
  std::string errText;
  if (err != std::string::npos) {
    errText = out.substr(err + 1);
    out.erase(err);
  }
  out = WithoutCompileMessages(out);
  EXPECT_EQ(Join(SplitLines(out)), Join(p.Expect)) << errText;
  if (p.ExpectError.empty()) EXPECT_EQ(rc, 0) << errText;
  else EXPECT_NE(rc, 0) << "expected an error";
}

INSTANTIATE_TEST_SUITE_P(M, Corpus, ::testing::ValuesIn(Programs()),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });
INSTANTIATE_TEST_SUITE_P(M, CorpusGtm, ::testing::ValuesIn(GtmPrograms()),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

}  // namespace
