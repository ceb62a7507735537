// bench_routine_editor: opening and saving a 20,000-line routine end to end, against the
// physical floor of moving the same bytes through a raw loopback round trip.
//
//   bench_routine_editor [--lines N] [--runs R] [--server HOST:PORT --user U --password-file F]
//
// Open = the server read (%R into a local, the terminal stream of its lines, the date stamp),
// loading the editor, and the first paint of the colouring; Save = every line to the server
// and the %Routine save, of the same text and after an edit that moves every line; on the
// real server also the compile that follows. It runs against the scripted peer of the tests
// (which answers like the server) and, when the zelvar program sits next to this one (or
// --server names a running one), against the real server too. Prints milliseconds and the
// ratios to the floor.
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QMdiArea>
#include <QPixmap>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/BenchSupport.h"
#include "connection/SignOn.h"
#include "connection/ScriptedPrompter.h"
#include "connection/TZelvarConnect.h"
#include "routine_editor/ui/TChildForm.h"
#include "routine_editor/ui/TRoutineEditor.h"
#include "routines/TRoutineStore.h"
#include "testing/TFakeRoutineServer.h"
#include "testing/TZelvarProcess.h"

using namespace orvane;
using Clock = std::chrono::steady_clock;

namespace {

using bench::Median;
using bench::Ms;

// Typical dense M code, every line different.
std::vector<std::string> SampleRoutine(int Count) {
  std::vector<std::string> Lines;
  Lines.reserve(static_cast<std::size_t>(Count));
  Lines.push_back("BENCH ; a large generated routine");
  for (int I = 1; Lines.size() < static_cast<std::size_t>(Count); ++I) {
    switch (I % 5) {
      case 0: Lines.push_back("L" + std::to_string(I) + "(X,Y) ; label " + std::to_string(I)); break;
      case 1: Lines.push_back(" s ^GLO(\"key\"," + std::to_string(I) + ")=$p(X,\"^\",2)_Y q:'$d(X)"); break;
      case 2: Lines.push_back(" f J=1:1:10 s A(J)=$$FN^LIB(J," + std::to_string(I) + ") w !,\"line \",J"); break;
      case 3: Lines.push_back(" . i $l(A(J))>" + std::to_string(I % 80) + " d SUB^BENCH(.A) ; nested"); break;
      default: Lines.push_back(" q $s(X>" + std::to_string(I) + ":1,1:0)"); break;
    }
  }
  return Lines;
}

// The floor: Bytes sent to a loopback peer that returns them, in blocks as large as the socket
// takes, timed until the last byte is back.
double RawRoundTrip(std::size_t Bytes) {
  int Port = 0;
  const int Listener = bench::ListenLoopback(Port);
  std::thread Echo([Listener, Bytes] {
    const int Fd = ::accept(Listener, nullptr, nullptr);
    std::vector<char> Buffer(65536);
    std::size_t Done = 0;
    while (Done < Bytes) {
      const ssize_t N = ::recv(Fd, Buffer.data(), Buffer.size(), 0);
      if (N <= 0) break;
      ::send(Fd, Buffer.data(), static_cast<std::size_t>(N), MSG_NOSIGNAL);
      Done += static_cast<std::size_t>(N);
    }
    ::close(Fd);
  });
  const int Fd = bench::ConnectLoopback(Port);
  std::string Data(Bytes, 'x');
  std::vector<char> In(65536);
  const auto Start = Clock::now();
  std::size_t Sent = 0, Received = 0;
  while (Received < Bytes) {
    if (Sent < Bytes) {
      const ssize_t N = ::send(Fd, Data.data() + Sent, std::min<std::size_t>(65536, Bytes - Sent), MSG_NOSIGNAL);
      if (N > 0) Sent += static_cast<std::size_t>(N);
    }
    const ssize_t N = ::recv(Fd, In.data(), In.size(), Sent < Bytes ? MSG_DONTWAIT : 0);
    if (N > 0) Received += static_cast<std::size_t>(N);
    if (N == 0) break;
  }
  const double Elapsed = Ms(Clock::now() - Start);
  ::close(Fd);
  Echo.join();
  ::close(Listener);
  return Elapsed;
}

struct TResult {
  double Open = 0, Save = 0, Floor = 0;
  double EditedSave = 0, Compile = 0;  // Compile: 0 when not measured
  bool Ok = false;
};

// Opens and saves the routine Runs times over Connection (connected and signed on).
TResult Measure(connection::TZelvarConnect& Connection, const std::vector<std::string>& Routine, std::size_t Bytes,
                int Runs, bool CanCompile) {
  TResult Result;
  connection::TScriptedPrompter Prompter;
  routines::TRoutineStore Store(Connection, Prompter);
  std::string Date;
  if (!Store.SaveRoutine("BENCH", "INT", "USER", Date, Routine)) {
    std::fprintf(stderr, "bench_routine_editor: the first save was refused\n");
    return Result;
  }
  QMdiArea Area;
  Area.resize(1000, 700);
  Area.show();
  std::vector<double> OpenTimes, SaveTimes, FloorTimes;
  for (int Run = 0; Run < Runs; ++Run) {
    auto* Child = new routine_editor::TChildForm;
    Area.addSubWindow(Child);
    Child->resize(900, 600);
    Child->show();
    QApplication::processEvents();

    const auto OpenStart = Clock::now();
    std::vector<std::string> Lines;
    Store.LoadRoutine("BENCH", "INT", "USER", Date, Lines);
    Child->RoutineType = "INT";
    Child->ApplyTypeAppearance();
    Child->SetLines(Lines);
    Child->SetModified(false);
    // The first paint: the visible lines coloured and drawn.
    const QPixmap Painted = Child->SynEdit()->viewport()->grab();
    OpenTimes.push_back(Ms(Clock::now() - OpenStart));
    if (Lines != Routine) {
      std::fprintf(stderr, "bench_routine_editor: the routine did not read back as saved\n");
      return Result;
    }
    const auto SaveStart = Clock::now();
    const bool Saved = Store.SaveRoutine("BENCH", "INT", "USER", Date, Child->Lines());
    SaveTimes.push_back(Ms(Clock::now() - SaveStart));
    if (!Saved) {
      std::fprintf(stderr, "bench_routine_editor: save refused\n");
      return Result;
    }
    FloorTimes.push_back(RawRoundTrip(Bytes));
    Child->SetModified(false);
    Child->CloseNow();
    QApplication::processEvents();
  }
  // A save after an edit near the top, which moves every later line, and the compile the
  // editor runs next (on the real server only).
  std::vector<double> EditTimes, CompileTimes;
  for (int Run = 0; Run < Runs; ++Run) {
    std::vector<std::string> Edited = Routine;
    Edited.insert(Edited.begin() + 1, " ; edited in run " + std::to_string(Run));
    auto Start = Clock::now();
    if (!Store.SaveRoutine("BENCH", "INT", "USER", Date, Edited)) {
      std::fprintf(stderr, "bench_routine_editor: save of the edited routine refused\n");
      return Result;
    }
    EditTimes.push_back(Ms(Clock::now() - Start));
    if (CanCompile) {
      Start = Clock::now();
      Store.CompileCurrent("BENCH", "INT");
      CompileTimes.push_back(Ms(Clock::now() - Start));
    }
  }
  Store.SaveRoutine("BENCH", "INT", "USER", Date, Routine);
  Result.EditedSave = Median(EditTimes);
  if (CanCompile) Result.Compile = Median(CompileTimes);
  Result.Open = Median(OpenTimes);
  Result.Save = Median(SaveTimes);
  Result.Floor = Median(FloorTimes);
  Result.Ok = true;
  return Result;
}

void Print(const char* Peer, const TResult& R) {
  std::printf("%s\n", Peer);
  std::printf("  raw loopback round trip of the bytes: %8.2f ms\n", R.Floor);
  std::printf("  open (read, load, first paint):       %8.2f ms  ratio %6.1f  goal < 250 ms: %s\n", R.Open,
              R.Open / R.Floor, R.Open < 250 ? "met" : "missed");
  std::printf("  save (lines, save, date):             %8.2f ms  ratio %6.1f  goal < 250 ms: %s\n", R.Save,
              R.Save / R.Floor, R.Save < 250 ? "met" : "missed");
  std::printf("  save after an edit (lines moved):     %8.2f ms  ratio %6.1f  goal < 250 ms: %s\n", R.EditedSave,
              R.EditedSave / R.Floor, R.EditedSave < 250 ? "met" : "missed");
  if (R.Compile > 0)
    std::printf("  compile after that save:              %8.2f ms  ratio %6.1f\n", R.Compile, R.Compile / R.Floor);
}

bool Connect(connection::TZelvarConnect& Connection, const std::string& Host, int Port, const std::string& User,
             const std::string& Password) {
  Connection.SetServerAddress(Host);
  Connection.SetServerPort(Port);
  Connection.SetNameSpace("USER");
  Connection.SetActive(true);
  if (!Connection.Active()) return false;
  Connection.Execute("zn \"USER\"");
  return User.empty() || connection::DatabaseSignOnWith(Connection, User, Password);
}

}  // namespace

int main(int argc, char* argv[]) {
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication App(argc, argv);
  int LineCount = 20000, Runs = 5;
  std::string Server, User, PasswordFile;
  for (int I = 1; I + 1 < argc; I += 2) {
    const std::string Key = argv[I];
    if (Key == "--lines") LineCount = std::max(1, std::atoi(argv[I + 1]));
    else if (Key == "--runs") Runs = std::max(1, std::atoi(argv[I + 1]));
    else if (Key == "--server") Server = argv[I + 1];
    else if (Key == "--user") User = argv[I + 1];
    else if (Key == "--password-file") PasswordFile = argv[I + 1];
  }
  const std::vector<std::string> Routine = SampleRoutine(LineCount);
  std::size_t Bytes = 0;
  for (const std::string& L : Routine) Bytes += L.size() + 2;
  std::printf("routine: %d lines, %zu bytes; median of %d runs\n", LineCount, Bytes, Runs);
  int Status = 0;
  {
    testing::TFakeRoutineServer Fake;
    connection::TZelvarConnect Connection;
    const TResult R = Connect(Connection, "127.0.0.1", Fake.Port(), "", "") ? Measure(Connection, Routine, Bytes, Runs, false)
                                                                             : TResult{};
    if (R.Ok) Print("scripted peer", R);
    else Status = 1;
  }
  std::unique_ptr<testing::TZelvarProcess> Own;
  std::string Host = "127.0.0.1", Password;
  int Port = 0;
  if (!Server.empty()) {
    const std::size_t Colon = Server.rfind(':');
    Host = Server.substr(0, Colon);
    Port = std::atoi(Server.substr(Colon + 1).c_str());
    if (!PasswordFile.empty()) std::getline(std::ifstream(PasswordFile), Password);
  } else {
    const std::string Zelvar = QCoreApplication::applicationDirPath().toStdString() + "/zelvar";
    if (::access(Zelvar.c_str(), X_OK) == 0) {
      User = "bench";
      Password = "bench-password-1";
      Own = std::make_unique<testing::TZelvarProcess>(Zelvar, User, Password);
      Port = Own->Port();
      if (Port == 0) std::fprintf(stderr, "bench_routine_editor: %s\n", Own->Error().c_str());
    }
  }
  if (Port != 0) {
    connection::TZelvarConnect Connection;
    if (Connect(Connection, Host, Port, User, Password)) {
      const TResult R = Measure(Connection, Routine, Bytes, Runs, true);
      if (R.Ok) Print(("zelvar serve on " + Host + ":" + std::to_string(Port)).c_str(), R);
      else Status = 1;
    } else {
      std::fprintf(stderr, "bench_routine_editor: cannot connect or sign on to the server\n");
      Status = 1;
    }
  }
  return Status;
}
