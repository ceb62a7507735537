#pragma once
// The global editor's data commands on the program's connection.
#include "connection/TZelvarConnect.h"
#include "global_editor/TGEServer.h"

namespace orvane::global_editor {

class TZelvarGEServer : public TGEServer {
 public:
  explicit TZelvarGEServer(connection::TZelvarConnect& Connection) : FConnection(Connection) {}

  std::string Read(const std::string& Expression) override { return FConnection.Read(Expression); }
  std::string Write(const std::string& Name, const std::string& Value) override {
    return FConnection.Write(Name, Value);
  }
  std::string Execute(const std::string& CommandLine) override {
    return FConnection.Execute(CommandLine);
  }
  std::string Kill(const std::string& Reference) override { return FConnection.Kill(Reference); }
  std::string NameSpace() const override { return FConnection.NameSpace(); }
  void SetNameSpace(const std::string& Name) override { FConnection.SetNameSpace(Name); }

  // The socket stays in command mode for the whole batch: the block counter nests, and the
  // idle notifications it holds back would not run before the handler returns anyway.
  void BeginBatch() override { FConnection.SetBlocked(true); }
  void EndBatch() override { FConnection.SetBlocked(false); }

  connection::TZelvarConnect& Connection() { return FConnection; }

 private:
  connection::TZelvarConnect& FConnection;
};

}  // namespace orvane::global_editor
