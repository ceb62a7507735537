#pragma once
// The local door of `zelvar console`: a Unix socket in the data directory (owner-only) over
// which a console process hands the server its terminal (standard input and output, passed
// as file descriptors) with a namespace and M command lines. The server runs them in a new
// job whose principal device is that terminal, so output and READ work as on a local M
// system, and answers with the exit status. Only processes of the server's own user are
// served (checked with the peer's credentials). A byte 'I' from the console interrupts the
// job (Ctrl-C); a console that goes away ends it.
//
// Request: u32 length (little-endian), then NUL-separated fields: "ZLVC1", namespace,
// terminal name, command line... (the two descriptors ride on the first bytes).
// Reply: "EXIT n\n" then the error text of an uncaught M error, if any.
#include <atomic>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace zelvar::system {

class ServerEnvironment;

class ConsoleServer {
 public:
  ConsoleServer(ServerEnvironment& env, std::string socketPath);
  ~ConsoleServer();
  ConsoleServer(const ConsoleServer&) = delete;
  ConsoleServer& operator=(const ConsoleServer&) = delete;

  // Throws std::runtime_error when the socket cannot be made (e.g. another live server owns it).
  void Start();
  void Stop();
  const std::string& SocketPath() const { return FPath; }

  static std::string DefaultSocketPath(const std::string& dataDir);

 private:
  struct Client;
  void AcceptLoop();
  void Serve(Client& client);

  ServerEnvironment& FEnv;
  std::string FPath;
  int FListen = -1;
  int FWake[2] = {-1, -1};
  std::atomic<bool> FStopping{false};
  std::thread FAccept;
  std::mutex FMutex;
  std::list<std::unique_ptr<Client>> FClients;
};

}  // namespace zelvar::system
