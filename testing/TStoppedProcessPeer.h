#pragma once
// Makes a scripted routine server play a process stopped under the debugger, for the
// debugger's window tests: the routine DBGT, a two-frame stack, process 42 in the system
// variables, and "0" for every other debug request. A test changes the stop state and the
// wait-dialog poll as it goes. The server must outlive it.
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "mvalues/TMList.h"
#include "testing/TFakeRoutineServer.h"

namespace orvane::testing {

class TStoppedProcessPeer {
 public:
  explicit TStoppedProcessPeer(TFakeRoutineServer& Server) {
    Server.PutRoutine("USER", "DBGT.INT", {"DBGT ; test", " s x=1", "LOOP s x=x+1", " w x", " q"});
    Server.Intercept = [this](int, const TFakeRequest& Request) { return Answer(Request); };
  }
  TStoppedProcessPeer(const TStoppedProcessPeer&) = delete;
  TStoppedProcessPeer& operator=(const TStoppedProcessPeer&) = delete;

  // The reply to "is it stopped" (1000): "7" stopped, "0" running.
  void SetState(std::string State) {
    std::lock_guard Lock(FMutex);
    FState = std::move(State);
  }
  // The reply to the wait dialog's poll for the next job (1016): a process id, "0" for none.
  void SetNextJob(std::string Next) {
    std::lock_guard Lock(FMutex);
    FNext = std::move(Next);
  }
  // How many times the wait was cancelled (1015).
  int Cancels() {
    std::lock_guard Lock(FMutex);
    return FCancels;
  }

 private:
  static std::string Lb(std::initializer_list<mvalues::TListValue> Values) {
    return mvalues::TMList(std::vector<mvalues::TListValue>(Values)).Data();
  }

  std::optional<TFakeReply> Answer(const TFakeRequest& R) {
    std::lock_guard Lock(FMutex);
    TFakeReply Out;
    if (R.Kind == 'x' && R.First.find("1008") != std::string::npos) {
      if (R.First.find(",-1)") == std::string::npos)
        Out.Chunks = {Lb({"DO", "+1^DBGT", " d LOOP"}), Lb({"DO", "LOOP+1^DBGT", " w x"})};
      return Out;
    }
    if (R.Kind == 'x' && R.First.find("1007") != std::string::npos) {
      for (int I = 0; I < 15; ++I) Out.Chunks.push_back(Lb({I == 4 ? "42" : ""}));
      return Out;
    }
    if (R.Kind != 'r') return std::nullopt;
    if (R.First.rfind("$v(\"dbg\",1000,", 0) == 0) {
      Out.Chunks = {FState};
      return Out;
    }
    if (R.First == "$v(\"dbg\",1016)") {
      Out.Chunks = {FNext};
      return Out;
    }
    if (R.First == "$v(\"dbg\",1015)") ++FCancels;
    if (R.First.rfind("$v(\"dbg\",", 0) == 0 || R.First == "tmp" || R.First == "dbgerr")
      Out.Chunks = {R.First.rfind("$v(", 0) == 0 ? "0" : ""};
    else if (R.First == "count")
      Out.Chunks = {"1"};
    else if (R.First == "dbg")
      Out.Chunks = {"12"};
    else
      return std::nullopt;
    return Out;
  }

  std::mutex FMutex;
  std::string FState = "0";
  std::string FNext = "0";
  int FCancels = 0;
};

}  // namespace orvane::testing
