// bench_global_editor [--host H --port P --user U --password W --namespace NS]
//
// Times one batch of the global tree (the default 41 children, and 1,000 children) through
// the connection component over loopback, and the physical floor of that batch: the same
// number of request round trips of the same size on a raw TCP echo peer. Prints both and their
// ratio. Without --port it starts the zelvar program built next to it (ephemeral port,
// temporary data directory) and also the same server inside this program; with
// --port it uses that running server. The global ^ZGEBENCH gets 1,000 children when it has
// fewer.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/BenchSupport.h"
#include "connection/TZelvarConnect.h"
#include "global_editor/Geutils.h"
#include "global_editor/TMemoryTree.h"
#include "global_editor/TZelvarGEServer.h"
#include "global_editor/tests/FakeForm.h"
#include "testing/TServerInProcess.h"
#include "testing/TZelvarProcess.h"
#include "connection/SignOn.h"

using namespace orvane;
using Clock = std::chrono::steady_clock;

namespace {

using bench::TEchoClient;
using bench::TEchoPeer;

// The fastest run: on a machine shared with other work, the one least disturbed by it.
double Fastest(const std::vector<double>& Values) { return *std::min_element(Values.begin(), Values.end()); }

struct TOptions {
  std::string Host = "127.0.0.1";
  int Port = 0;
  std::string User = "user", Password = "secret", Namespace = "USER";
};

// Counts the requests that pass, to size the floor run exactly.
class TCountingServer : public global_editor::TGEServer {
 public:
  explicit TCountingServer(global_editor::TGEServer& Inner) : FInner(Inner) {}
  std::string Read(const std::string& E) override { ++Requests, Bytes += E.size() + 8; return FInner.Read(E); }
  std::string Write(const std::string& N, const std::string& V) override {
    ++Requests, Bytes += N.size() + V.size() + 10;
    return FInner.Write(N, V);
  }
  std::string Execute(const std::string& C) override { ++Requests, Bytes += C.size() + 8; return FInner.Execute(C); }
  std::string Kill(const std::string& R) override { ++Requests, Bytes += R.size() + 8; return FInner.Kill(R); }
  std::string ExecuteItems(const std::string& C, const std::function<void(const std::string&)>& OnItem) override {
    ++Requests, Bytes += C.size() + 8;
    return FInner.ExecuteItems(C, [&](const std::string& Item) {
      Bytes += Item.size() + 12;
      OnItem(Item);
    });
  }
  std::string NameSpace() const override { return FInner.NameSpace(); }
  void SetNameSpace(const std::string& N) override { FInner.SetNameSpace(N); }
  void BeginBatch() override { FInner.BeginBatch(); }
  void EndBatch() override { FInner.EndBatch(); }
  long Requests = 0;
  long Bytes = 0;

 private:
  global_editor::TGEServer& FInner;
};

// Times the two batches through Connection (already signed on) and prints one row each.
bool RunBatches(const char* Server, connection::TZelvarConnect& Connection, TEchoClient& Echo) {
  global_editor::TZelvarGEServer Plain(Connection);
  TCountingServer Counting(Plain);
  for (const int Children : {41, 1000}) {
    const int Runs = Children > 100 ? 7 : 31;
    // The three are measured in turn within each run, so that they see the same machine load.
    std::vector<double> Editor, Floor, Plain;
    long Requests = 0, Bytes = 0;
    for (int Run = 0; Run < Runs; ++Run) {
      global_editor::TMemoryTree Tree;
      Tree.Options.Times = Children - 1;
      global_editor::TGENode* Root = Tree.Add(nullptr, "^ZGEBENCH");
      Root->SetData(std::make_unique<global_editor::TMNode>("^ZGEBENCH("));
      // The same untimed warm-up as the echo peer gets below: the server's job slept through
      // the other two measurements.
      for (int Warm = 0; Warm < 20; ++Warm) Connection.Read("1");
      Counting.Requests = Counting.Bytes = 0;
      const auto Start = Clock::now();
      global_editor::GEAddSubnodes(Tree, Root, nullptr, Counting);
      Editor.push_back(std::chrono::duration<double, std::milli>(Clock::now() - Start).count());
      if (Root->Count() != Children + 1) {
        std::fprintf(stderr, "bench_global_editor: %s: fetched %d nodes, wanted %d\n", Server,
                     Root->Count(), Children + 1);
        return false;
      }
      Requests = Counting.Requests;
      Bytes = Counting.Bytes;
      // A few untimed trips first: a peer thread that slept through the batch wakes slowly.
      Echo.RoundTrips(20, static_cast<std::size_t>(Bytes / Requests));
      const auto FloorStart = Clock::now();
      Echo.RoundTrips(Requests, static_cast<std::size_t>(Bytes / Requests));
      Floor.push_back(std::chrono::duration<double, std::milli>(Clock::now() - FloorStart).count());
      // As many of the smallest request there is: the cost of a request through the connection
      // and the server with no editor logic around it.
      for (int Warm = 0; Warm < 20; ++Warm) Connection.Read("1");
      const auto PlainStart = Clock::now();
      Connection.SetBlocked(true);
      for (long I = 0; I < Requests; ++I) Connection.Read("1");
      Connection.SetBlocked(false);
      Plain.push_back(std::chrono::duration<double, std::milli>(Clock::now() - PlainStart).count());
    }
    const double E = Fastest(Editor), F = Fastest(Floor), P = Fastest(Plain);
    std::printf("%-16s %-16s %9ld %11.3f %10.3f %7.2f %12.3f %7.2f\n", Server,
                Children == 41 ? "default (41)" : "1,000 children", Requests, E, F, E / F, P, P / F);
  }
  return true;
}

// The work at the scale of a real application's data: a pattern search over a global of
// 200,000 nodes shaped like a FileMan ^DIC (a numeric first subscript, a fixed second level),
// one with a fixed first subscript, and End to the last of 50,000 children. Each row: the
// requests the editor made, its time, and the floor of the same number of bare Read("1")
// requests measured right after it.
bool RunScale(const char* Server, connection::TZelvarConnect& Connection) {
  global_editor::TZelvarGEServer Plain(Connection);
  TCountingServer Counting(Plain);
  const auto SetUpStart = Clock::now();
  // 20,000 entries of 10 nodes each; six of them end in ",0)", so ^ZGEDIC(*,0) has 120,000
  // matches (the star runs over commas).
  if (Connection.Read("$d(^ZGEDIC(20000,0))") == "0")
    Connection.Execute("k ^ZGEDIC f i=1:1:20000 s ^ZGEDIC(i,0)=\"FILE \"_i_\"^\"_i,^ZGEDIC(i,0,\"GL\")=\"^DIZ(\"_i_\",\","
                       "^ZGEDIC(i,\"%\",0)=\"^1.005^1^1\",^ZGEDIC(i,\"%\",1,0)=\"DESC\",^ZGEDIC(i,\"%A\")=\"1^3200101\","
                       "^ZGEDIC(i,\"%D\",0)=\"^^2^2\",^ZGEDIC(i,\"%D\",1,0)=\"LINE ONE\",^ZGEDIC(i,\"%D\",2,0)=\"LINE TWO\","
                       "^ZGEDIC(i,\"B\",\"FILE\",i)=\"\",^ZGEDIC(i,\"IX\")=i");
  if (Connection.Read("$d(^ZGEEND(50000))") == "0")
    Connection.Execute("k ^ZGEEND f i=1:1:50000 s ^ZGEEND(i)=\"value \"_i");
  if (Connection.Read("$d(^ZGEDIC(20000,\"IX\"))") != "1" || Connection.Read("$d(^ZGEEND(50000))") != "1") {
    std::fprintf(stderr, "bench_global_editor: the scale globals were not built\n");
    return false;
  }
  std::printf("\n%s: globals built in %.1f s (^ZGEDIC 200,000 nodes, ^ZGEEND 50,000 children)\n", Server,
              std::chrono::duration<double>(Clock::now() - SetUpStart).count());
  std::printf("%-34s %9s %10s %10s %9s %9s %8s\n", "operation", "requests", "editor ms", "floor ms", "ratio",
              "goal ms", "result");
  struct TCase {
    const char* Name;
    std::string Text;
    bool End;
    double Goal;
    int Expected;
  };
  const TCase Cases[] = {
      {"pattern ^ZGEDIC(*,0)", "^ZGEDIC(*,0)", false, 5000, 120000},
      {"pattern ^ZGEDIC(12345,*)", "^ZGEDIC(12345,*)", false, 200, 10},
      {"End of ^ZGEEND (50,000 children)", "^ZGEEND", true, 3000, 50000},
  };
  bool Ok = true;
  for (const TCase& Case : Cases) {
    std::vector<double> Times, Floors;
    long Requests = 0;
    for (int Run = 0; Run < 3; ++Run) {
      global_editor::testing::TFakeForm Form;
      global_editor::TMemoryTree Tree;
      int Key = global_editor::KeyEnter;
      int Got = 0;
      for (int Warm = 0; Warm < 20; ++Warm) Connection.Read("1");
      Counting.Requests = 0;
      const auto Start = Clock::now();
      if (Case.End) {
        global_editor::GEReferenceEditKeyDown(Form, Key, Tree, Counting, Case.Text);
        global_editor::GEFetchToEnd(Form, Tree, Counting);
        Got = Tree.TopCount() ? Tree.TopItem(0)->Count() : 0;
      } else {
        global_editor::GEReferenceEditKeyDown(Form, Key, Tree, Counting, Case.Text);
        Got = Tree.TopCount();
      }
      Times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - Start).count());
      Requests = Counting.Requests;
      if (Got != Case.Expected || !Form.Errors.empty()) {
        std::fprintf(stderr, "bench_global_editor: %s: %d nodes, wanted %d%s%s\n", Case.Name, Got,
                     Case.Expected, Form.Errors.empty() ? "" : ": ", Form.Errors.empty() ? "" : Form.Errors[0].c_str());
        return false;
      }
      for (int Warm = 0; Warm < 20; ++Warm) Connection.Read("1");
      const auto FloorStart = Clock::now();
      Connection.SetBlocked(true);
      for (long I = 0; I < Requests; ++I) Connection.Read("1");
      Connection.SetBlocked(false);
      Floors.push_back(std::chrono::duration<double, std::milli>(Clock::now() - FloorStart).count());
    }
    const double T = Fastest(Times), F = Fastest(Floors);
    const bool Met = T <= Case.Goal;
    Ok = Ok && Met;
    std::printf("%-34s %9ld %10.1f %10.3f %9.1f %9.0f %8s\n", Case.Name, Requests, T, F, T / F, Case.Goal,
                Met ? "met" : "MISSED");
  }
  std::printf("editor: the fastest of 3 runs through the editor's logic (no widgets) over loopback;\n"
              "floor: as many bare Read(\"1\") requests through the connection, right after;\n"
              "ratio: editor / floor (the batched requests carry the walk's work on the server)\n");
  return Ok;
}

bool Connect(connection::TZelvarConnect& Connection, const TOptions& Options, bool SignOn) {
  Connection.SetHost(Options.Host);
  Connection.SetServerPort(Options.Port);
  Connection.SetNameSpace(Options.Namespace);
  try {
    Connection.SetActive(true);
    if (!SignOn) return Connection.Active();
    Connection.Execute("zn \"" + global_editor::DoubleQuotas(Options.Namespace) + "\"");
    if (!connection::DatabaseSignOnWith(Connection, Options.User, Options.Password)) {
      std::fprintf(stderr, "bench_global_editor: the server refused the sign-on\n");
      return false;
    }
    if (Connection.Read("$d(^ZGEBENCH(1000))") == "0")
      Connection.Execute("f i=1:1:1000 s ^ZGEBENCH(i)=\"v\"_i");
    return true;
  } catch (const std::exception& Error) {
    std::fprintf(stderr, "bench_global_editor: %s\n", Error.what());
    return false;
  }
}

}  // namespace

int main(int argc, char** argv) {
  TOptions Options;
  for (int I = 1; I + 1 < argc; I += 2) {
    const std::string Name = argv[I], Value = argv[I + 1];
    if (Name == "--host") Options.Host = Value;
    else if (Name == "--port") Options.Port = std::atoi(Value.c_str());
    else if (Name == "--user") Options.User = Value;
    else if (Name == "--password") Options.Password = Value;
    else if (Name == "--namespace") Options.Namespace = Value;
  }
  TEchoPeer ProcessEcho(true), ThreadEcho(false);
  TEchoClient ProcessEchoClient(ProcessEcho.Port()), ThreadEchoClient(ThreadEcho.Port());
  std::printf("%-16s %-16s %9s %11s %10s %7s %12s %7s\n", "server", "batch", "requests", "editor ms",
              "floor ms", "ratio", "reads ms", "ratio");
  bool Ok = true;

  if (Options.Port != 0) {
    connection::TZelvarConnect Connection;
    Ok = Connect(Connection, Options, true) && RunBatches("given server", Connection, ProcessEchoClient) &&
         RunScale("given server", Connection);
  } else {
    // The real server next to this program, when it was built.
    const std::string Zelvar = (std::filesystem::path(argv[0]).parent_path() / "zelvar").string();
    if (std::filesystem::exists(Zelvar)) {
      const std::string UserName = "tester", Password = "global editor";
      orvane::testing::TZelvarProcess Process(Zelvar, UserName, Password);
      if (Process.Port() != 0) {
        TOptions Real = Options;
        Real.Port = Process.Port();
        Real.User = UserName;
        Real.Password = Password;
        connection::TZelvarConnect Connection;
        Ok = Connect(Connection, Real, true) && RunBatches("zelvar serve", Connection, ProcessEchoClient);
        Ok = Connection.Active() && RunScale("zelvar serve", Connection) && Ok;
        if (Connection.Active()) Connection.SetActive(false);
      } else {
        std::fprintf(stderr, "bench_global_editor: %s\n", Process.Error().c_str());
      }
    }
    // The same server in this process, so the floor is a thread's echo.
    try {
      orvane::testing::TServerInProcess Server("tester", "global editor");
      TOptions InProcess = Options;
      InProcess.Port = Server.Port();
      InProcess.User = Server.User();
      InProcess.Password = Server.Password();
      connection::TZelvarConnect Connection;
      Ok = Connect(Connection, InProcess, true) && RunBatches("in-process", Connection, ThreadEchoClient) && Ok;
      if (Connection.Active()) Connection.SetActive(false);
    } catch (const std::exception& Error) {
      std::fprintf(stderr, "bench_global_editor: %s\n", Error.what());
      Ok = false;
    }
  }
  std::printf("times: the fastest of several runs, each run measuring the three in turn;\n"
              "floor: the same number of round trips of the same mean size on a raw TCP echo peer\n"
              "       (in its own process for a server process, a thread for the in-process server);\n"
              "reads: as many Read(\"1\") through the connection, the cost of bare requests;\n"
              "goal: editor within 1.5 of the floor\n");
  return Ok ? 0 : 1;
}
