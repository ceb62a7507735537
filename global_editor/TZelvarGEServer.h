#pragma once
// The global editor's data commands on the program's connection.
#include "connection/TZelvarConnect.h"
#include "connection/WireFormat.h"
#include "global_editor/TGEServer.h"

namespace orvane::global_editor {

class TZelvarGEServer : public TGEServer {
 public:
  explicit TZelvarGEServer(connection::TZelvarConnect& Connection) : FConnection(Connection) {}

  std::string Read(const std::string& Expression) override {
    return Alive(FConnection.Read(Expression));
  }
  std::string Write(const std::string& Name, const std::string& Value) override {
    return Alive(FConnection.Write(Name, Value));
  }
  std::string Execute(const std::string& CommandLine) override {
    return Alive(FConnection.Execute(CommandLine));
  }
  std::string Kill(const std::string& Reference) override {
    return Alive(FConnection.Kill(Reference));
  }
  std::string ExecuteItems(const std::string& CommandLine,
                           const std::function<void(const std::string& Item)>& OnItem) override {
    // The handler sees the error unit that may end the command too: only data goes on.
    FConnection.OnGroupRead = [&OnItem](connection::TZelvarConnect& Sender, const std::string& Chunk,
                                        bool&) {
      const std::string& Marker = Sender.LastMarker();
      if (Marker == connection::kMarkerGoOn || Marker == connection::kMarkerOk) OnItem(Chunk);
    };
    std::string Result;
    try {
      Result = FConnection.Execute(CommandLine);
    } catch (...) {
      FConnection.OnGroupRead = nullptr;
      throw;
    }
    FConnection.OnGroupRead = nullptr;
    Alive(std::string());
    return FConnection.LastMarker() == connection::kMarkerOk ? std::string() : Result;
  }
  std::string NameSpace() const override { return FConnection.NameSpace(); }
  void SetNameSpace(const std::string& Name) override { FConnection.SetNameSpace(Name); }

  // The socket stays in command mode for the whole batch: the block counter nests, and the
  // idle notifications it holds back would not run before the handler returns anyway.
  void BeginBatch() override { FConnection.SetBlocked(true); }
  void EndBatch() override { FConnection.SetBlocked(false); }

  connection::TZelvarConnect& Connection() { return FConnection; }

 private:
  // A connection lost while a reply was awaited ends the command with an empty result, which
  // would read as "no more subscripts" or "no value": it is raised instead, so the operation
  // stops where it stands and the user is told.
  std::string Alive(std::string Result) {
    if (!FConnection.Active())
      throw connection::EMConnectError(connection::ceNotConnected,
                                       "The connection to the server was lost.");
    return Result;
  }

  connection::TZelvarConnect& FConnection;
};

}  // namespace orvane::global_editor
