#pragma once
// The job behind one protocol session: an engine job with its own locals, $J, namespace and
// principal device, running each request on the session's thread.
#include <atomic>
#include <mutex>
#include <string>

#include "server/system/MessageHub.h"
#include "server/net/Session.h"
#include "server/system/SessionDevice.h"
#include "server/engine/Job.h"

namespace zelvar::system {

class ServerEnvironment;

class JobSession final : public net::Session, public MessageTarget {
 public:
  JobSession(ServerEnvironment& env, std::string peer);
  ~JobSession() override;

  net::Outcome Read(std::string_view expression, net::ReplySink& sink) override;
  net::Outcome Execute(std::string_view commands, net::ReplySink& sink) override;
  net::Outcome Set(std::string_view reference, std::string_view value) override;
  net::Outcome Kill(std::string_view reference) override;
  net::Outcome GroupRead(std::string_view reference, net::ReplySink& sink) override;
  void Create(std::string_view nameSpace, std::string_view user, std::string_view password,
              std::string_view application) override;
  void SetClientAddress(std::string_view address) override;
  bool SignedOn() const override;
  std::string JobNumber() const override;
  void Interrupt() override;
  void Attach(net::ClientLink* link) override;

  void DeliverMessage(std::string_view event, std::string_view params) override;

  // Called by the sign-on check of this job.
  void MarkSignedOn(const std::string& user);
  engine::Job& GetJob() { return FJob; }

 private:
  net::Outcome Run(const std::function<engine::RunResult()>& body, net::ReplySink* sink);

  ServerEnvironment& FEnv;
  std::string FPeer;
  SessionDevice FDevice;
  engine::Job FJob;
  std::atomic<bool> FSignedOn{false};
  std::string FClientAddress;
  std::mutex FLinkMutex;
  net::ClientLink* FLink = nullptr;
  std::uint64_t FMessageSeq = 0;
};

}  // namespace zelvar::system
