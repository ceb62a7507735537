// zelvar serve: the protocol endpoint and the console door over a data directory, until
// SIGINT or SIGTERM, which stop it cleanly (jobs interrupted, the store closed).
#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <memory>

#include "server/system/ConsoleServer.h"
#include "server/net/Endpoint.h"
#include "server/system/ServerEnvironment.h"
#include "server/net/ServerLog.h"
#include "apps/zelvar/DataDir.h"
#include "apps/zelvar/ServeExposure.h"
#include "apps/zelvar/ServerVerbs.h"
#include "apps/zelvar/Verbs.h"

namespace zelvar::app {

int ServeMain(const CommandLine& c) {
  std::vector<std::string> args = c.Args;
  std::string error;
  net::EndpointSettings endpoint;
  system::ServerSettings settings;
  if (auto a = TakeOption(args, "--address", error)) endpoint.Address = *a;
  if (auto f = TakeOption(args, "--files-root", error)) settings.FilesRoot = *f;
  if (auto f = TakeOption(args, "--tls-cert", error)) endpoint.TlsCertificate = *f;
  if (auto f = TakeOption(args, "--tls-key", error)) endpoint.TlsKey = *f;
  try {
    if (auto p = TakeOption(args, "--port", error)) endpoint.Port = std::stoi(*p);
    if (auto p = TakeOption(args, "--job-port", error)) endpoint.JobPort = std::stoi(*p);
    if (auto m = TakeOption(args, "--max-sessions", error)) endpoint.MaxSessions = std::stoul(*m);
    if (auto m = TakeOption(args, "--max-signing-on", error)) endpoint.MaxSigningOn = std::stoul(*m);
    if (auto d = TakeOption(args, "--sign-on-deadline", error)) {
      double secs = std::stod(*d);
      if (!(secs > 0) || secs > 86400) throw std::invalid_argument("deadline");
      endpoint.SignOnDeadline = std::chrono::milliseconds(static_cast<long long>(secs * 1000));
    }
  } catch (const std::exception&) {
    error = "a port, count or deadline is not a valid number";
  }
  endpoint.Redirect = TakeFlag(args, "--redirect");
  settings.NoAuth = TakeFlag(args, "--no-auth");
  const bool allowUnauthenticatedRemote = TakeFlag(args, "--allow-unauthenticated-remote");
  if (TakeFlag(args, "--verbose")) net::SetLogLevel(net::LogLevel::Debug);
  if (error.empty() && !args.empty()) error = "unexpected argument " + args[0];
  if (error.empty() && endpoint.Tls() && (endpoint.TlsCertificate.empty() || endpoint.TlsKey.empty()))
    error = "TLS needs both --tls-cert and --tls-key";
  if (!error.empty()) {
    std::fprintf(stderr, "zelvar serve: %s\n", error.c_str());
    return 2;
  }
  settings.DataDir = DataDirOf(c);
  const ServeExposure exposure =
      JudgeServeExposure(endpoint.Address, endpoint.Tls(), settings.NoAuth, allowUnauthenticatedRemote);
  if (!exposure.Message.empty()) std::fprintf(stderr, "%s\n", exposure.Message.c_str());
  if (exposure.Refuse) return 2;

  // Signals are taken by this thread alone (sigwait); every other thread inherits the mask.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  signal(SIGPIPE, SIG_IGN);

  std::unique_ptr<system::ServerEnvironment> env;
  std::unique_ptr<net::SessionFactory> factory;
  std::unique_ptr<net::Endpoint> server;
  std::unique_ptr<system::ConsoleServer> console;
  try {
    settings.Port = endpoint.Port;
    env = std::make_unique<system::ServerEnvironment>(settings);
    console = std::make_unique<system::ConsoleServer>(
        *env, system::ConsoleServer::DefaultSocketPath(settings.DataDir));
    console->Start();
    factory = env->MakeSessionFactory();
    server = std::make_unique<net::Endpoint>(endpoint, *factory);
    server->Start();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zelvar serve: %s\n", e.what());
    if (console) console->Stop();
    return 2;
  }
  if (!settings.NoAuth && env->Accounts().Users().empty())
    std::fprintf(stderr,
                 "zelvar serve: there is no account yet: add one with "
                 "zelvar user add NAME --data %s\n",
                 settings.DataDir.c_str());
  std::printf("zelvar: listening on %s:%d%s%s (data %s)\n", endpoint.Address.c_str(), server->Port(),
              endpoint.Redirect ? (", job port " + std::to_string(server->JobPort())).c_str() : "",
              endpoint.Tls() ? ", TLS" : "", settings.DataDir.c_str());
  std::fflush(stdout);

  int signal = 0;
  sigwait(&stopSignals, &signal);
  net::Log(net::LogLevel::Info, std::string("stopping on ") + (signal == SIGINT ? "SIGINT" : "SIGTERM"));
  console->Stop();
  server->Stop();
  env->Shutdown();
  server.reset();
  factory.reset();
  env.reset();
  net::Log(net::LogLevel::Info, "stopped");
  return 0;
}

}  // namespace zelvar::app
