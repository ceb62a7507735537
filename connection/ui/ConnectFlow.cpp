#include "connection/ui/ConnectFlow.h"

#include <algorithm>
#include <exception>

#include "connection/ConnectionStore.h"
#include "connection/ETlsError.h"
#include "connection/SignOn.h"
#include "connection/TZelvarConnect.h"

namespace orvane::connection::ui {

namespace {

int PortOf(const std::string& Text) {
  long Value = 0;
  for (char C : Text) {
    if (C < '0' || C > '9') break;
    Value = Value * 10 + (C - '0');
    if (Value > 65535) return 0;  // not a port at all; connecting to it would only mislead
  }
  return static_cast<int>(Value);
}

// The leading digits as seconds, at most a week; 0 when there are none.
int SecondsOf(const std::string& Text) {
  int Value = 0;
  for (char C : Text) {
    if (C < '0' || C > '9') break;
    Value = std::min(Value * 10 + (C - '0'), 7 * 24 * 3600);
  }
  return Value;
}

std::string Quoted(const std::string& Text) {
  std::string Out;
  for (char C : Text) {
    if (C == '"') Out += '"';
    Out += C;
  }
  return Out;
}

void Wipe(std::string& Secret) {
  std::fill(Secret.begin(), Secret.end(), '\0');
  Secret.clear();
}

// One attempt with a chosen profile: activation, namespace, sign-on.
enum class TAttempt { Connected, Failed, Exit };

TAttempt Attempt(TConnectFlow& Flow, const TConnection& Profile) {
  ApplyProfile(Flow.Connection, Profile);
  if (Flow.BeforeAttempt) Flow.BeforeAttempt();
  // A refused TLS connection says why (an untrusted or expired certificate, a wrong host):
  // the user has something to change that "check the server" would not point to.
  std::string TlsFailure;
  try {
    Flow.Connection.SetActive(true);
  } catch (const ETlsError& Error) {
    TlsFailure = Error.what();
  } catch (const std::exception&) {
    TlsFailure = "-";
  }
  // Closed without a word (no refusal, no socket error): what a server that requires TLS
  // does to a plain connection.
  if (TlsFailure.empty() && !Flow.Connection.Active() && !Flow.Connection.UseTls())
    TlsFailure = NoGreetingHint(Flow.Connection.ServerText());
  if (TlsFailure == "-") TlsFailure.clear();
  if (!Flow.Connection.Active()) {
    Flow.Prompter.Error(FailedToConnectMessage(Profile.Name) + (TlsFailure.empty() ? "" : "\r\n" + TlsFailure),
                        Flow.Caption ? Flow.Caption() : std::string());
    return TAttempt::Failed;
  }
  try {
    std::string Reply;
    if (!SwitchNamespace(Flow.Connection, Profile.Database, &Reply)) {
      // Working on in another namespace than the title names would put routines in the wrong place.
      Flow.Connection.SetActive(false);
      Flow.Prompter.Error("Failed to switch to namespace \"" + Profile.Database + "\".\r\n" + Reply,
                          Flow.Caption ? Flow.Caption() : std::string());
      return TAttempt::Failed;
    }
  } catch (const std::exception& Error) {
    Flow.Prompter.ShowException(Error.what());
    Flow.Connection.SetActive(false);
    return TAttempt::Failed;
  }
  if (Flow.OnConnected) Flow.OnConnected();
  std::string UserName = Profile.UserName;
  if (!DatabaseSignOn(Flow.Connection, Flow.Connection.NameSpace(), Flow.Prompter, &UserName)) return TAttempt::Exit;
  if (Flow.RememberUserName && UserName != Profile.UserName) SaveConnectionUserName(Profile.Name, UserName);
  Flow.ProfileName = Profile.Name;
  return TAttempt::Connected;
}

}  // namespace

void ApplyProfile(TZelvarConnect& Connection, const TConnection& Profile) {
  Connection.SetHost(Profile.Host);
  Connection.SetNameSpace(Profile.Database);
  Connection.SetServerAddress(Profile.Address);
  Connection.SetServerPort(PortOf(Profile.Port));
  Connection.SetRequestTimeOut(SecondsOf(Profile.RequestTimeOut) * 1000);
  Connection.SetUseTls(Profile.UseTls);
  Connection.SetTlsCaFile(Profile.TlsCaFile);
}

bool ActivateQuietly(TZelvarConnect& Connection) {
  try {
    Connection.SetActive(true);
  } catch (const std::exception&) {
  }
  return Connection.Active();
}

bool SwitchNamespace(TZelvarConnect& Connection, const std::string& Database, std::string* Reply) {
  const std::string Result = Connection.Execute("zn \"" + Quoted(Database) + "\"");
  const bool Switched = Connection.LastMarker() == "<OK>";
  if (!Switched && Reply) {
    *Reply = Result;
    const std::size_t Nul = Reply->find('\0');
    if (Nul != std::string::npos) Reply->resize(Nul);
  }
  return Switched;
}

std::string FailedToConnectMessage(const std::string& Name) {
  return "Failed to connect to " + Name + "\r\nCheck server is on and license is enough available.";
}

bool DatabaseSignOn(TZelvarConnect& Connection, const std::string& DatabaseName, TPrompter& Prompter,
                    std::string* LastUserName) {
  try {
    SignOnPrepare(Connection);
    std::string UserName = LastUserName ? *LastUserName : std::string();
    for (;;) {
      std::string Password;
      if (!Prompter.Login(DatabaseName, UserName, Password)) return false;
      if (UserName.empty()) continue;
      const bool Accepted = SignOnAttempt(Connection, UserName, Password);
      Wipe(Password);
      if (Accepted) break;
      Prompter.Error("Password is not valid. Try again.", Prompter.ApplicationTitle());
    }
    SignOnComplete(Connection);
    if (LastUserName) *LastUserName = UserName;
    return true;
  } catch (const std::exception& Error) {
    Prompter.ShowException(Error.what());
    return false;
  }
}

TConnectOutcome RunStartUpConnect(TConnectFlow& Flow) {
  for (;;) {
    const TProfilePick Pick = Flow.PickProfile();
    if (Pick.Choice == TProfileChoice::Cancelled) return TConnectOutcome::Exit;
    if (Pick.Choice == TProfileChoice::NoSelection) return TConnectOutcome::NotConnected;
    switch (Attempt(Flow, Pick.Profile)) {
      case TAttempt::Connected: return TConnectOutcome::Connected;
      case TAttempt::Exit: return TConnectOutcome::Exit;
      case TAttempt::Failed: break;
    }
  }
}

TConnectOutcome RunReconnect(TConnectFlow& Flow) {
  for (;;) {
    const TProfilePick Pick = Flow.PickProfile();
    if (Pick.Choice == TProfileChoice::Cancelled) break;
    if (Flow.CloseDocuments) Flow.CloseDocuments();
    Flow.Connection.SetActive(false);
    if (Pick.Choice == TProfileChoice::NoSelection) break;
    switch (Attempt(Flow, Pick.Profile)) {
      case TAttempt::Connected: return TConnectOutcome::Connected;
      case TAttempt::Exit: return TConnectOutcome::Exit;
      case TAttempt::Failed: break;
    }
  }
  return Flow.Connection.Active() ? TConnectOutcome::Connected : TConnectOutcome::NotConnected;
}

}  // namespace orvane::connection::ui
