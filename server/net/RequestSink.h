#pragma once
// The reply sink of one request on a connection: data chunks for read, execute and group
// read; the raw terminal stream for terminal execute.
#include <chrono>
#include <string>

#include "server/net/ReplySink.h"
#include "server/net/Session.h"

namespace zelvar::net {

class ClientConnection;

class RequestSink final : public ReplySink {
 public:
  RequestSink(ClientConnection& connection, bool terminal);

  void Output(std::string_view bytes) override;
  void Item(std::string_view value) override;
  void Flush() override;
  std::optional<std::string> Callback(std::string_view command) override;
  bool IsTerminal() const override { return FTerminal; }
  bool ClientGone() const override;

  // Closes the reply: data mode sends what is pending, the value chunk of a read, then
  // "<OK>" or the error unit; terminal mode ends the stream with its zero byte first.
  // Sends everything; false when the client is gone.
  bool Finish(const Outcome& outcome);

 private:
  void EmitPending();
  void AppendTerminal(std::string_view bytes);
  void MaybeFlush();

  ClientConnection& FConnection;
  bool FTerminal;
  std::string FPending;  // printed text not yet sent as a chunk (data mode)
  std::chrono::steady_clock::time_point FOldestUnsent{};
  bool FHasUnsent = false;
};

}  // namespace zelvar::net
