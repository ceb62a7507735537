#pragma once
// Shared pieces of the connection tests: sessions with a scripted peer and error outcomes as
// text, so that tables can state them.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "testing/ScriptedPeer.h"
#include "connection/TZelvarConnect.h"

namespace orvane::connection::testing {

using namespace std::string_literals;

// "ok", or the exception as "EMConnectError 1: Not compatible server data format.",
// "ESocketError 10061: Windows socket error. ...", "exception: ...".
std::string Outcome(const std::function<void()>& Action);

// Points the component at the peer's first port.
void Aim(TZelvarConnect& Connect, TScriptedPeer& Peer);
// The same, and opens the session; unasked units are watched for through Hook when given.
void Open(TZelvarConnect& Connect, TScriptedPeer& Peer, TSocketNotifierHook* Hook = nullptr);

// Script side: accepts and greets with "<OK>:KEY" (a session without logon).
std::unique_ptr<TPeerLink> Greet(TScriptedPeer& Peer);

// Script side: greets, keeps the one request the client sends in Request, sends Reply in the
// parts given and waits for the client to close.
void AnswerOneRequest(TScriptedPeer& Peer, std::string& Request, const std::vector<std::string>& Reply);

// Script side: the full road with logon: a redirect from the first port to the second
// (which the test must have added), logon answered with JobId, the client address answered.
std::unique_ptr<TPeerLink> LogonSession(TScriptedPeer& Peer, const std::string& JobId = "J7");

}  // namespace orvane::connection::testing
