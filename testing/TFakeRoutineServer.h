#pragma once
// The routine side of a Zelvar server as the client's fixed M templates use it, for tests and
// benchmarks that cannot start the real server: sign-on, the namespace switch, %R (EXIST,
// DATE, ROUTINE, DEL), %Routine (New, WriteLine, Save, Compile, Close), DecomposeStatus and the
// name listing through wo^%srv. Anything else is recorded in Unknown and answered empty.
//
// Compiling reports "NAME.TYPE(N) : <SYNTAX> ..." for every line that contains the text
// "<SYNTAX>", so a test can make a routine that does not compile.
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "testing/TFakeZelvarServer.h"

namespace orvane::testing {

class TFakeRoutineServer {
 public:
  TFakeRoutineServer();
  ~TFakeRoutineServer();

  int Port() const { return FServer->Port(); }
  TFakeZelvarServer& Server() { return *FServer; }

  // The account that signs on; an empty user accepts nobody.
  std::string User = "dev";
  std::string Password = "secret";

  // Routines, by namespace ("%" routines live in %SYS and are seen from every namespace).
  void PutRoutine(const std::string& Namespace, const std::string& FullName,
                  const std::vector<std::string>& Lines);
  std::optional<std::vector<std::string>> GetRoutine(const std::string& Namespace,
                                                     const std::string& FullName) const;
  std::string DateOf(const std::string& Namespace, const std::string& FullName) const;
  void AddNamespace(const std::string& Namespace);

  // A save of a text for which this returns an error text is refused with that error.
  std::function<std::string(const std::string& FullName, const std::vector<std::string>& Lines)> RefuseSave;
  // Consulted before every request; a reply returned here is used as it stands.
  std::function<std::optional<TFakeReply>(int Session, const TFakeRequest& Request)> Intercept;

  std::vector<std::string> Unknown() const;
  std::vector<TFakeRequest> Requests() const { return FServer->Requests(); }
  void ClearRequests() { FServer->ClearRequests(); }

 private:
  struct TRoutine {
    std::vector<std::string> Lines;
    std::string Date;
  };
  struct TSession {
    std::string Namespace = "USER";
    std::map<std::string, std::string> Vars;
    std::vector<std::string> Line;    // the local line(n)
    std::vector<std::string> LinesOut;  // the local lines(n)
    std::vector<std::string> Errs;
    std::string Rou;                  // full name of the open %Routine object
    std::vector<std::string> RouText;
    std::vector<std::string> StatusErrors;
  };

  TFakeReply Handle(int Session, const TFakeRequest& Request);
  TFakeReply Read(TSession& S, const std::string& Expression);
  TFakeReply Execute(TSession& S, const std::string& Command);
  TFakeReply Terminal(TSession& S, const std::string& Command);
  std::map<std::string, TRoutine>* Space(const std::string& Namespace, const std::string& FullName);
  const TRoutine* Find(const std::string& Namespace, const std::string& FullName) const;
  std::string NextDate();

  mutable std::mutex FMutex;
  std::map<std::string, std::map<std::string, TRoutine>> FSpaces;
  std::map<int, TSession> FSessions;
  std::vector<std::string> FUnknown;
  long FDateCounter = 0;
  std::unique_ptr<TFakeZelvarServer> FServer;  // last: its threads use the members above
};

}  // namespace orvane::testing
