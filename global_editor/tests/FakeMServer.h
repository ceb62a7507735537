#pragma once
// An in-memory stand-in for an M server behind TGEServer: namespaces of globals with M
// collation, local variables, and a small evaluator for the M the global editor sends
// (string and number literals, _, $C, $LB, $O, $D, $Q, $QL, $QS, $ZU(90,...), $ZNSPACE,
// name and argument indirection; the commands SET, KILL, FOR and ZN). An M error comes back
// as reply text ("<SYNTAX>", "<UNDEFINED>", ...) as a server's would; requests are logged.
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "global_editor/TGEServer.h"

namespace orvane::global_editor::testing {

// M collation of subscripts: the empty string first, then canonic numbers in numeric order,
// then other strings in byte order.
bool IsCanonicNumber(const std::string& Text);
int CollateSubscript(const std::string& A, const std::string& B);

struct TSubscriptsLess {
  bool operator()(const std::vector<std::string>& A, const std::vector<std::string>& B) const;
};
using TArray = std::map<std::vector<std::string>, std::string, TSubscriptsLess>;

// What a lost connection raises in the fake.
class EFakeConnectionLost : public std::runtime_error {
 public:
  EFakeConnectionLost() : std::runtime_error("Connection lost.") {}
};

class TFakeMServer : public TGEServer {
 public:
  TFakeMServer();

  // ---- TGEServer
  std::string Read(const std::string& Expression) override;
  std::string Write(const std::string& Name, const std::string& Value) override;
  std::string Execute(const std::string& CommandLine) override;
  std::string Kill(const std::string& Reference) override;
  // The editor's batched lines (see Geutils.h) run natively here; their items go to OnItem.
  std::string ExecuteItems(const std::string& CommandLine,
                           const std::function<void(const std::string& Item)>& OnItem) override;
  std::string NameSpace() const override { return FNameSpace; }
  void SetNameSpace(const std::string& Name) override { FNameSpace = Name; }
  void BeginBatch() override { ++BatchDepth; }
  void EndBatch() override { --BatchDepth; }

  // Open batches; 0 whenever no operation runs.
  int BatchDepth = 0;

  // ---- Set-up and inspection
  void AddNamespace(const std::string& Name);
  // Sets a node of the current namespace: Global without "^".
  void Set(const std::string& Global, const std::vector<std::string>& Subscripts,
           const std::string& Value);
  bool Has(const std::string& Global, const std::vector<std::string>& Subscripts) const;
  std::string Get(const std::string& Global, const std::vector<std::string>& Subscripts) const;
  // A global of Count children 1..Count with the values "v1".. computed on demand, so that a
  // huge global costs no memory.
  void SetGenerated(const std::string& Global, long Count);
  std::string Local(const std::string& Name) const;
  const std::string& CurrentNamespace() const { return FCurrent; }

  // Every request as "R:expression", "W:name=value", "X:command", "K:reference".
  const std::vector<std::string>& Log() const { return FLog; }
  void ClearLog() { FLog.clear(); }
  // Requests from now on; the request that would be number Count+1 raises EFakeConnectionLost.
  void FailAfter(long Count) { FFailAfter = Count; }
  // Replies to an Execute are replaced by this hook when it returns a non-empty text.
  std::function<std::string(const std::string& CommandLine)> OnExecute;

 private:
  class TEvaluator;
  friend class TEvaluator;
  void Count(const std::string& Entry);
  std::map<std::string, TArray>& Globals();
  const std::map<std::string, TArray>& Globals() const;

  std::map<std::string, std::map<std::string, TArray>> FNamespaces;
  std::map<std::string, long> FGenerated;  // per "NS^NAME"
  std::map<std::string, TArray> FLocals;
  std::string FCurrent = "USER";
  std::string FNameSpace = "USER";
  std::vector<std::string> FLog;
  long FFailAfter = -1;
};

}  // namespace orvane::global_editor::testing
