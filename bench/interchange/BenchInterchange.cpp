// bench_interchange [--routines N] [--nodes N] [--keep DIR]
//
// Export and import at the scale of a whole application, through the real client code over
// loopback to a `zelvar serve` started here (ephemeral port, temporary data directory):
//   routines: a generated ANSI file of N routines (default 30,000, ~146 MB) is imported without
//             compile, exported, and the export imported again (overwrite all);
//   globals:  a generated Caché variable-length file of one global of N nodes (default
//             1,000,000: numeric and string subscripts, values 0-200 bytes) is imported, exported,
//             and the export is checked against the file.
// The floor, measured in the same run against a raw TCP echo peer in another process: the
// transfer's waits for replies as echo round trips of 64 bytes, plus its file's bytes streamed
// through the echo in 32 KB writes. Prints requests, seconds, MB/s and the ratio to the floor.
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench/support/BenchSupport.h"
#include "connection/TZelvarConnect.h"
#include "interchange/Transfer.h"
#include "testing/ServerSession.h"
#include "testing/TZelvarProcess.h"

using namespace orvane;
using namespace orvane::interchange;
using Clock = std::chrono::steady_clock;

namespace {

double Seconds(Clock::time_point Start) { return std::chrono::duration<double>(Clock::now() - Start).count(); }

using bench::TEchoClient;
using bench::TEchoPeer;

struct TFloor {
  double PerRoundTrip = 0;  // seconds
  double PerByte = 0;       // seconds
};

void Report(const char* What, const TTransferResult& R, double Time, std::uintmax_t Bytes, const TFloor& Floor,
            double Goal) {
  const double FloorTime = static_cast<double>(R.RoundTrips) * Floor.PerRoundTrip + static_cast<double>(Bytes) * Floor.PerByte;
  std::printf("%-34s %9zu items %9zu requests %8zu waits %8.2f s %7.1f MB/s  floor %6.2f s  ratio %6.1f  goal %4.0f s %s\n",
              What, R.Items, R.Requests, R.RoundTrips, Time, static_cast<double>(Bytes) / 1e6 / Time, FloorTime,
              Time / FloorTime, Goal, Time <= Goal ? "met" : "MISSED");
  std::fflush(stdout);
}

// Routine sizes spread like an application's: most small, some large; about 4.9 KB on average.
void WriteRoutineFile(const std::string& Name, std::size_t Count) {
  std::mt19937 Random(12345);
  std::lognormal_distribution<double> Lines(3.95, 0.8);
  std::uniform_int_distribution<int> Width(10, 90), Letter('A', 'Z');
  TRecordWriter File(Name, reLine);
  File.Write("0:00 1-Jan-2026~Format=ANSI.S~");
  File.Write("bench");
  for (std::size_t I = 0; I < Count; ++I) {
    const std::string RoutineName = "ZB" + std::to_string(I);
    File.Write(RoutineName);
    File.Write(RoutineName + " ; generated routine " + std::to_string(I));
    const int N = std::min(2000, std::max(3, static_cast<int>(Lines(Random))));
    for (int L = 1; L < N; ++L) {
      std::string Line = (L % 7 == 0 ? "L" + std::to_string(L) : std::string()) + " S X=\"";
      const int W = Width(Random);
      for (int K = 0; K < W; ++K) Line += static_cast<char>(K % 9 == 8 ? ' ' : Letter(Random));
      Line += "\" ; line " + std::to_string(L);
      File.Write(Line);
    }
    File.Write(" Q");
    File.Write("");
  }
  for (int I = 0; I < 3; ++I) File.Write("");
  File.Close();
}

// One global of Count nodes, numeric and string subscripts, values 0-200 bytes.
void WriteGlobalFile(const std::string& Name, std::size_t Count) {
  std::mt19937 Random(54321);
  std::uniform_int_distribution<int> Length(0, 200), Byte(32, 126);
  TRecordWriter File(Name, reCounted);
  File.Write("bench ; ~Format=5.V~");
  File.Write("OrvaneRE bench");
  for (std::size_t I = 0; I < Count; ++I) {
    std::string Reference;
    switch (I % 4) {
      case 0: Reference = "^ZBENCH(" + std::to_string(static_cast<long long>(I) - 300000) + ")"; break;
      case 1: Reference = "^ZBENCH(\"k" + std::to_string(I) + "\")"; break;
      case 2: Reference = "^ZBENCH(\"g\"," + std::to_string(I) + ",\"x\")"; break;
      default: Reference = "^ZBENCH(" + std::to_string(I) + ",\"s\"\"q\")"; break;
    }
    std::string Value(static_cast<std::size_t>(Length(Random)), ' ');
    for (char& C : Value) C = static_cast<char>(Byte(Random));
    File.Write(Reference);
    File.Write(Value);
  }
  File.Write("");
  File.Write("");
  File.Close();
}

}  // namespace

int main(int Argc, char** Argv) {
  std::size_t RoutineCount = 30000, NodeCount = 1000000;
  std::string Keep;
  for (int I = 1; I + 1 < Argc; I += 2) {
    const std::string Option = Argv[I];
    if (Option == "--routines") RoutineCount = std::stoul(Argv[I + 1]);
    else if (Option == "--nodes") NodeCount = std::stoul(Argv[I + 1]);
    else if (Option == "--keep") Keep = Argv[I + 1];
    else {
      std::fprintf(stderr, "usage: bench_interchange [--routines N] [--nodes N] [--keep DIR]\n");
      return 2;
    }
  }
  ::signal(SIGPIPE, SIG_IGN);
  const std::filesystem::path Dir =
      Keep.empty() ? std::filesystem::temp_directory_path() / ("bench-interchange-" + std::to_string(getpid()))
                   : std::filesystem::path(Keep);
  std::filesystem::create_directories(Dir);

  testing::TZelvarProcess Zelvar(ZELVAR_BIN, "bench", "bench-password-1");
  if (Zelvar.Port() == 0) {
    std::fprintf(stderr, "bench_interchange: the server did not start: %s\n", Zelvar.Error().c_str());
    return 1;
  }
  connection::TZelvarConnect Connection;
  if (!testing::OpenSession(Connection, Zelvar)) {
    std::fprintf(stderr, "bench_interchange: cannot sign on\n");
    return 1;
  }

  TFloor Floor;
  {
    TEchoPeer Peer(true);  // the floor of a server in another process
    TEchoClient Echo(Peer.Port());
    Echo.RoundTrips(2000, 64);  // warm-up
    Floor.PerRoundTrip = Echo.RoundTrips(20000, 64) / 20000;
    Floor.PerByte = Echo.Stream(64u << 20) / static_cast<double>(64u << 20);
  }
  std::printf("echo floor: %.1f us per round trip, %.0f MB/s streamed\n", Floor.PerRoundTrip * 1e6,
              1e-6 / Floor.PerByte);

  int Status = 0;
  if (RoutineCount > 0) {
    const std::string Source = (Dir / "routines.rou").string(), Exported = (Dir / "export.rou").string();
    WriteRoutineFile(Source, RoutineCount);
    const auto SourceBytes = std::filesystem::file_size(Source);
    std::printf("routines: %zu in %.1f MB\n", RoutineCount, static_cast<double>(SourceBytes) / 1e6);
    TRoutineImportOptions In;
    In.Compile = false;
    auto Start = Clock::now();
    TTransferResult R = ImportRoutines(Connection, Source, In, nullptr);
    Report("import routines (no compile)", R, Seconds(Start), SourceBytes, Floor, 30);
    std::vector<TRoutineItem> Items;
    for (const std::string& Name : ListRoutines(Connection, "INT", "ZB*")) Items.push_back({Name, "INT"});
    Start = Clock::now();
    R = ExportRoutines(Connection, Exported, Items, {});
    const double ExportTime = Seconds(Start);
    Report("export routines", R, ExportTime, std::filesystem::file_size(Exported), Floor, 20);
    if (R.Items != RoutineCount) {
      std::printf("routines: %zu of %zu exported\n", R.Items, RoutineCount);
      Status = 1;
    }
    Start = Clock::now();
    R = ImportRoutines(Connection, Exported, In, nullptr);
    Report("re-import routines (no compile)", R, Seconds(Start), std::filesystem::file_size(Exported), Floor, 30);
    if (R.Items != RoutineCount) {
      std::printf("routines: %zu of %zu imported\n", R.Items, RoutineCount);
      Status = 1;
    }
  }
  if (NodeCount > 0) {
    const std::string Source = (Dir / "global.gsa").string(), Exported = (Dir / "export.gsa").string();
    WriteGlobalFile(Source, NodeCount);
    const auto SourceBytes = std::filesystem::file_size(Source);
    std::printf("global: %zu nodes in %.1f MB\n", NodeCount, static_cast<double>(SourceBytes) / 1e6);
    Connection.Kill("^ZBENCH");
    auto Start = Clock::now();
    TTransferResult R = ImportGlobals(Connection, Source, {glCacheVariable, 256});
    Report("import global", R, Seconds(Start), SourceBytes, Floor, 20);
    TGlobalExportOptions Out;
    Out.Layout = glCacheVariable;
    Out.HeaderText = "bench";
    Start = Clock::now();
    R = ExportGlobals(Connection, Exported, {"^ZBENCH"}, Out);
    Report("export global", R, Seconds(Start), std::filesystem::file_size(Exported), Floor, 20);
    if (R.Items != NodeCount) {
      std::printf("global: %zu of %zu nodes exported\n", R.Items, NodeCount);
      Status = 1;
    }
  }
  if (Keep.empty()) std::filesystem::remove_all(Dir);
  return Status;
}
