#pragma once
// The data commands the global editor needs from its connection. TZelvarGEServer passes them
// to a TZelvarConnect; tests wrap it to record what it is asked. The results follow the connection's rules:
// a failed M command raises nothing, its reply text comes back as the result; a lost or
// failed connection raises.
#include <functional>
#include <string>

namespace orvane::global_editor {

class TGEServer {
 public:
  virtual ~TGEServer() = default;

  virtual std::string Read(const std::string& Expression) = 0;
  virtual std::string Write(const std::string& Name, const std::string& Value) = 0;
  virtual std::string Execute(const std::string& CommandLine) = 0;
  virtual std::string Kill(const std::string& Reference) = 0;
  // Execute of a command line that writes items through wo^%srv: each item reaches OnItem
  // once, in order, as it arrives. Empty when the command ended well, else the server's reply
  // (its error); the items before the error have reached OnItem.
  virtual std::string ExecuteItems(const std::string& CommandLine,
                                   const std::function<void(const std::string& Item)>& OnItem) = 0;

  // The namespace the connection names when it next opens a session.
  virtual std::string NameSpace() const = 0;
  virtual void SetNameSpace(const std::string& Name) = 0;

  // Brackets a run of requests made without returning to the event loop, so that the
  // connection sets its socket up for commands once for the run instead of once a request.
  // Calls nest.
  virtual void BeginBatch() {}
  virtual void EndBatch() {}
};

// Keeps a batch open for a scope, also when an exception leaves it.
class TGEServerBatch {
 public:
  explicit TGEServerBatch(TGEServer& Server) : FServer(Server) { FServer.BeginBatch(); }
  ~TGEServerBatch() { FServer.EndBatch(); }
  TGEServerBatch(const TGEServerBatch&) = delete;
  TGEServerBatch& operator=(const TGEServerBatch&) = delete;

 private:
  TGEServer& FServer;
};

}  // namespace orvane::global_editor
