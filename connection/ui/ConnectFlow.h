#pragma once
// Connecting a program to its server: the profile's properties, activation, the namespace switch
// and the sign-on, and the start-up and reconnect loops built from them. GUI-free: the
// Select Connection dialog is reached through PickProfile and every message through the
// prompter, so the loops run headless in tests.
#include <functional>
#include <string>
#include <utility>

#include "connection/Prompter.h"
#include "connection/TConnection.h"

namespace orvane::connection {
class TZelvarConnect;
}

namespace orvane::connection::ui {

// Host, NameSpace, ServerAddress and ServerPort from the profile (the port's leading digits; 0
// when there are none).
// The profile's RequestTimeOut bounds each request (none when empty or 0).
void ApplyProfile(TZelvarConnect& Connection, const TConnection& Profile);
// Active := true; a failure to connect is not an error here, the caller looks at Active.
bool ActivateQuietly(TZelvarConnect& Connection);
// zn "Database", the name passed as a literal. False, with the server's reply in Reply, when the
// server did not switch.
bool SwitchNamespace(TZelvarConnect& Connection, const std::string& Database, std::string* Reply = nullptr);
// "Failed to connect to NAME\r\nCheck server is on and license is enough available."
std::string FailedToConnectMessage(const std::string& Name);

// The login loop: asks for a user name and password until the server accepts them. False when
// the user cancels or a request fails (the failure is shown as an exception). UserName, when
// given, is the name the dialog proposes first, and returns the name that was accepted.
bool DatabaseSignOn(TZelvarConnect& Connection, const std::string& DatabaseName, TPrompter& Prompter,
                    std::string* UserName = nullptr);

enum class TProfileChoice { Cancelled, NoSelection, Selected };
struct TProfilePick {
  TProfileChoice Choice = TProfileChoice::Cancelled;
  TConnection Profile;
};

// Profile, as picked in Select Connection: what a scripted run (a test, a demo, a screenshot)
// answers in place of the dialog.
inline TProfilePick Picked(TConnection Profile) { return {TProfileChoice::Selected, std::move(Profile)}; }

enum class TConnectOutcome {
  Connected,     // signed on
  NotConnected,  // the dialog gave no profile, or reconnect was abandoned
  Exit           // the user cancelled the first dialog or the sign-on: end the program
};

struct TConnectFlow {
  TZelvarConnect& Connection;
  TPrompter& Prompter;
  std::function<TProfilePick()> PickProfile;      // shows Select Connection
  std::function<std::string()> Caption;           // caption of the failure box
  std::function<void()> BeforeAttempt;            // just before activation
  std::function<void()> OnConnected;              // after the namespace switch, before sign-on
  std::function<void()> CloseDocuments;           // reconnect: after OK, before deactivation
  // The profile of the session: the loops set it when they connect (Reconnect proposes it).
  std::string ProfileName = {};
  // Keeps the user name each profile was last signed on with, for the next sign-on.
  bool RememberUserName = true;
};

// Start-up: the dialog until a profile connects; a failed one reports and asks again.
TConnectOutcome RunStartUpConnect(TConnectFlow& Flow);
// Reconnect: as start-up, but Cancel keeps the current state and the documents are closed
// (through CloseDocuments) before the old session goes.
TConnectOutcome RunReconnect(TConnectFlow& Flow);

}  // namespace orvane::connection::ui
