#pragma once
// A scripted server for tests: it listens on loopback, and a script run on its own thread
// accepts connections, sends exactly the bytes a test wants (whole, or in parts with pauses so
// that the client receives them separately) and reads what the client sends, which it
// records. Every wait is bounded, so a broken test fails instead of hanging.
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace orvane::connection::testing {

class TScriptedPeer;

class TPeerLink {
 public:
  TPeerLink(TScriptedPeer& Peer, int Fd);
  ~TPeerLink();
  TPeerLink(const TPeerLink&) = delete;
  TPeerLink& operator=(const TPeerLink&) = delete;

  void Send(std::string_view Bytes);
  // Each part as its own send, with a pause between them.
  void SendParts(const std::vector<std::string>& Parts, int PauseMs = 20);
  // Exactly Count bytes; throws when they do not arrive.
  std::string ReadExactly(std::size_t Count);
  // One request of the client, cut by the request framing; recorded in the peer's log.
  std::string ReadRequest();
  // Whatever arrives within WaitMs (empty when nothing does).
  std::string ReadAvailable(int WaitMs);
  // True when the client closes its end within WaitMs.
  bool WaitClosed(int WaitMs);
  void Close();
  // Closes with a reset instead of an orderly close.
  void Reset();
  int Fd() const { return FFd; }

 private:
  std::string ReadUntil(char Terminator);
  std::string ReadCounted();

  TScriptedPeer& FPeer;
  int FFd;
};

class TScriptedPeer {
 public:
  TScriptedPeer();
  ~TScriptedPeer();

  int Port(int Listener = 0) const { return FPorts.at(static_cast<std::size_t>(Listener)); }
  // Another listening port (for redirects); returns its index.
  int AddListener();
  // Stops listening on a port (from the script: connections to it are then refused).
  void CloseListener(int Listener);
  // Runs Script on the peer's thread.
  void Run(std::function<void(TScriptedPeer&)> Script);
  // Waits for the script; its failure, if any, as text (empty when it passed).
  std::string Join();

  std::unique_ptr<TPeerLink> Accept(int Listener = 0, int WaitMs = 5000);
  // True when a connection is waiting to be accepted within WaitMs.
  bool Pending(int Listener, int WaitMs);

  void Record(const std::string& Request);
  std::vector<std::string> Requests() const;

 private:
  std::vector<int> FListeners;
  std::vector<int> FPorts;
  std::thread FThread;
  std::string FFailure;
  mutable std::mutex FMutex;
  std::vector<std::string> FRequests;
};

// Request and reply bytes in tests.
std::string Bytes(std::string_view Text);
// "<GO ON>:n" NUL payload.
std::string Chunk(std::string_view Payload);
// "r" NUL n NUL text, and so on.
std::string Req(char Letter, std::string_view Text);
inline const std::string kOk = std::string("<OK>") + '\0';

}  // namespace orvane::connection::testing
