/*
 * These helpers back the connection tests against TScriptedPeer. On the client side, they aim a
 * TZelvarConnect at the peer's first port and open it. On the script side, they play the server's
 * part: a greeting, a single request, or the redirect-and-logon road. Outcome turns any thrown
 * error into one line of text that tables can compare.
 */
#include "testing/ConnectTestSupport.h"

#include <stdexcept>

namespace orvane::connection::testing {

// EMConnectError and ESocketError are caught before std::exception so that their codes appear in
// the text.
std::string Outcome(const std::function<void()>& Action) {
  try {
    Action();
    return "ok";
  } catch (const EMConnectError& Error) {
    return "EMConnectError " + std::to_string(Error.ErrorCode) + ": " + Error.what();
  } catch (const ESocketError& Error) {
    return "ESocketError " + std::to_string(Error.Code) + ": " + Error.what();
  } catch (const std::exception& Error) {
    return std::string("exception: ") + Error.what();
  }
}

void Aim(TZelvarConnect& Connect, TScriptedPeer& Peer) {
  Connect.SetHost("127.0.0.1");
  Connect.SetServerPort(Peer.Port());
}

void Open(TZelvarConnect& Connect, TScriptedPeer& Peer, TSocketNotifierHook* Hook) {
  if (Hook) Connect.SetNotifierHook(Hook);
  Aim(Connect, Peer);
  Connect.SetActive(true);
}

std::unique_ptr<TPeerLink> Greet(TScriptedPeer& Peer) {
  auto Link = Peer.Accept();
  Link->Send("<OK>:KEY\0"s);
  return Link;
}

void AnswerOneRequest(TScriptedPeer& Peer, std::string& Request, const std::vector<std::string>& Reply) {
  auto Link = Greet(Peer);
  Request = Link->ReadRequest();
  Link->SendParts(Reply);
  Link->WaitClosed(2000);
}

std::unique_ptr<TPeerLink> LogonSession(TScriptedPeer& Peer, const std::string& JobId) {
  {
    // The first link sits in its own block, so it is destroyed, and its socket closed, once the
    // client has closed or 2000 ms have passed.
    auto First = Peer.Accept(0);
    First->Send("<CONNECT>:" + std::to_string(Peer.Port(1)) + ":K2\0"s);
    First->WaitClosed(2000);
  }
  auto Link = Peer.Accept(1);
  // The client must log on with the key K2 that the <CONNECT> reply gave it.
  if (Link->ReadRequest() != "lg:K2\0"s) throw std::runtime_error("peer: no logon with the key");
  Link->Send("<OK>:" + JobId + '\0');
  const std::string Address = Link->ReadRequest();
  // rfind with position 0 checks that the next request is an si: request.
  if (Address.rfind("si:", 0) != 0) throw std::runtime_error("peer: no client address after logon");
  Link->Send(kOk);
  return Link;
}

}  // namespace orvane::connection::testing
