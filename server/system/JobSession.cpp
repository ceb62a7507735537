#include "server/system/JobSession.h"

#include "server/net/ReplyUnits.h"
#include "server/system/AsciiUpper.h"
#include "server/system/ServerEnvironment.h"
#include "server/net/ServerLog.h"
#include "server/engine/MError.h"
#include "server/engine/mlib/MFunctions.h"

namespace zelvar::system {

JobSession::JobSession(ServerEnvironment& env, std::string peer)
    : FEnv(env),
      FPeer(std::move(peer)),
      FDevice("|TCP|" + std::to_string(env.Settings().Port), this),
      FJob(env.GetMachine(), FDevice, "USER") {
  FJob.SetDirectModeRoutine("%srv");
  if (env.Settings().NoAuth) {
    FSignedOn = true;
    FJob.SetUserName("UnknownUser");
  }
  env.Debugger().JobStarted(FJob);
}

JobSession::~JobSession() {
  FEnv.Debugger().JobEnded(FJob);
  FEnv.Hub().UnsubscribeAll(this);
}

net::Outcome JobSession::Run(const std::function<engine::RunResult()>& body,
                             net::ReplySink* sink) {
  FDevice.Bind(sink);
  engine::RunResult r;
  try {
    r = body();
  } catch (...) {
    FDevice.Bind(nullptr);
    throw;
  }
  FDevice.Bind(nullptr);
  if (r.Halted) return net::Outcome::Halted();
  if (!r.Ok) return net::Outcome::Error(r.Error.empty() ? "<" + r.ErrorCode + ">" : r.Error);
  return net::Outcome::Value(std::move(r.Value));
}

net::Outcome JobSession::Read(std::string_view expression, net::ReplySink& sink) {
  return Run([&] { return FJob.Evaluate(expression); }, &sink);
}

net::Outcome JobSession::Execute(std::string_view commands, net::ReplySink& sink) {
  auto o = Run([&] { return FJob.Execute(commands); }, &sink);
  if (o.Status == net::Outcome::Kind::Value) return net::Outcome::Done();
  return o;
}

net::Outcome JobSession::Set(std::string_view reference, std::string_view value) {
  auto o = Run([&] { return FJob.SetReference(reference, value); }, nullptr);
  if (o.Status == net::Outcome::Kind::Value) return net::Outcome::Done();
  return o;
}

net::Outcome JobSession::Kill(std::string_view reference) {
  auto o = Run([&] { return FJob.KillReference(reference); }, nullptr);
  if (o.Status == net::Outcome::Kind::Value) return net::Outcome::Done();
  return o;
}

net::Outcome JobSession::GroupRead(std::string_view reference, net::ReplySink& sink) {
  auto o = Run([&] { return FJob.Run("GroupRead^%srv", {engine::MValue(reference)}); }, &sink);
  if (o.Status == net::Outcome::Kind::Value) return net::Outcome::Done();
  return o;
}

void JobSession::Create(std::string_view nameSpace, std::string_view user,
                        std::string_view password, std::string_view) {
  if (!nameSpace.empty()) {
    try {
      FJob.SwitchNamespace(AsciiUpper(nameSpace));
    } catch (const MError&) {
      net::Log(net::LogLevel::Info, "job " + JobNumber() + ": session create names an unknown namespace");
    }
  }
  if (!user.empty() && FEnv.SignOn(FJob, std::string(user), std::string(password)))
    FJob.SetLocal("%username", user);
}

void JobSession::SetClientAddress(std::string_view address) { FClientAddress = address; }

bool JobSession::SignedOn() const { return FSignedOn.load(); }

std::string JobSession::JobNumber() const { return std::to_string(FJob.Number()); }

void JobSession::Interrupt() { FJob.Interrupt(); }

void JobSession::Attach(net::ClientLink* link) {
  std::lock_guard lock(FLinkMutex);
  FLink = link;
}

void JobSession::MarkSignedOn(const std::string& user) {
  FSignedOn = true;
  FJob.SetUserName(user);
}

void JobSession::DeliverMessage(std::string_view event, std::string_view params) {
  std::vector<std::optional<mlib::ListItem>> items{mlib::ListItem{std::string(event), false},
                                                   mlib::ListItem{std::string(params), false}};
  std::string unit;
  std::lock_guard lock(FLinkMutex);
  if (!FLink) return;
  net::AppendMessage(unit, std::to_string(++FMessageSeq), mlib::ListBuild(items));
  FLink->QueueIdleUnit(std::move(unit));
}

}  // namespace zelvar::system
