#pragma once
// The global editor's data commands against the real server, for the editor's tests: a whole
// Zelvar server in the test process behind a loopback relay, one signed-on connection through
// it, and the program's own TZelvarGEServer on that connection. Every request the editor makes
// is recorded, so that a test can check which requests were sent; set-up and inspection go to
// the same session without being recorded. Globals are made by setting them in the real store.
#include <functional>
#include <string>
#include <vector>

#include "connection/TZelvarConnect.h"
#include "global_editor/TGEServer.h"
#include "global_editor/TZelvarGEServer.h"
#include "testing/TLoopbackRelay.h"
#include "testing/TServerInProcess.h"

namespace orvane::global_editor::testing {

class TEngineGEServer : public TGEServer {
 public:
  // Throws std::runtime_error when the server does not start or refuses the sign-on.
  TEngineGEServer();

  // ---- TGEServer: recorded, then sent
  std::string Read(const std::string& Expression) override;
  std::string Write(const std::string& Name, const std::string& Value) override;
  std::string Execute(const std::string& CommandLine) override;
  std::string Kill(const std::string& Reference) override;
  std::string ExecuteItems(const std::string& CommandLine,
                           const std::function<void(const std::string& Item)>& OnItem) override;
  std::string NameSpace() const override { return FServer.NameSpace(); }
  void SetNameSpace(const std::string& Name) override { FServer.SetNameSpace(Name); }
  void BeginBatch() override;
  void EndBatch() override;

  // Open batches; 0 whenever no operation runs.
  int BatchDepth = 0;

  // ---- Set-up and inspection in the session's current namespace; Global without "^"
  void AddNamespace(const std::string& Name);
  void Set(const std::string& Global, const std::vector<std::string>& Subscripts, const std::string& Value);
  bool Has(const std::string& Global, const std::vector<std::string>& Subscripts);
  std::string Get(const std::string& Global, const std::vector<std::string>& Subscripts);
  // ^Global(1..Count) = "v1".., made by the server in one request.
  void Generate(const std::string& Global, long Count);
  // A local variable of the session; empty when it has none.
  std::string Local(const std::string& Name);
  std::string CurrentNamespace();

  // Every request as "R:expression", "W:name=value", "X:command", "K:reference".
  const std::vector<std::string>& Log() const { return FLog; }
  void ClearLog() { FLog.clear(); }
  // Requests from now on: the server hangs up on the request that would be number Count+1
  // (it never runs it), so the editor meets a real lost connection. -1 never.
  void FailAfter(long Count) { FFailAfter = Count; }
  // A new connection and sign-on after a drop, in the namespace the connection names.
  void Reconnect();
  // A refusal the real store cannot be brought to give on cue: when this returns a non-empty
  // text for an Execute's command line, that text is the reply and nothing is sent.
  std::function<std::string(const std::string& CommandLine)> OnExecute;

  connection::TZelvarConnect& Connection() { return FConnection; }
  orvane::testing::TServerInProcess& Process() { return FProcess; }

 private:
  void Count(const std::string& Entry);
  static std::string Reference(const std::string& Global, const std::vector<std::string>& Subscripts);

  orvane::testing::TServerInProcess FProcess;
  orvane::testing::TLoopbackRelay FRelay;
  connection::TZelvarConnect FConnection;
  TZelvarGEServer FServer{FConnection};
  std::vector<std::string> FLog;
  long FFailAfter = -1;
};

}  // namespace orvane::global_editor::testing
