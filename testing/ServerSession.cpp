/*
 * Opens client sessions on test servers in the order the tools use: connect on loopback, switch
 * namespace with `zn`, then, for a real server process, sign on with its account. The by-reference
 * overloads work on a connection the caller owns. The owning overload wraps a new connection in a
 * unique_ptr, so PutRoutine and GetRoutine each use a throwaway session that is dropped on return.
 * Routine access goes through the regular routine store, with a scripted prompter in place of a
 * user.
 */
#include "testing/ServerSession.h"

#include "connection/ScriptedPrompter.h"
#include "connection/SignOn.h"
#include "routines/TRoutineStore.h"

namespace orvane::testing {

namespace {

// Connects to Port on loopback and switches to Namespace, as the tools do before they sign on;
// false when that failed.
bool ConnectIn(connection::TZelvarConnect& Connection, int Port, const std::string& Namespace) {
  // A port of zero counts as no server, and fails before any setting is made on the connection.
  if (Port == 0) return false;
  Connection.SetServerAddress("127.0.0.1");
  Connection.SetServerPort(Port);
  Connection.SetNameSpace(Namespace);
  Connection.SetActive(true);
  // Checking here means the namespace command is only sent on a connection that actually opened.
  if (!Connection.Active()) return false;
  // The switch counts as successful only if the connection is still active after it.
  Connection.Execute("zn \"" + Namespace + "\"");
  return Connection.Active();
}

}  // namespace

// Short-circuit evaluation: sign-on is only attempted after the connection and the namespace
// switch both succeeded.
bool OpenSession(connection::TZelvarConnect& Connection, const TZelvarProcess& Server, const std::string& Namespace) {
  return ConnectIn(Connection, Server.Port(), Namespace) &&
         connection::DatabaseSignOnWith(Connection, Server.User(), Server.Password());
}

bool OpenSession(connection::TZelvarConnect& Connection, const TFakeRoutineServer& Server,
                 const std::string& Namespace) {
  return ConnectIn(Connection, Server.Port(), Namespace);
}

// Returns nullptr rather than a half-opened connection, so callers only have to check one pointer.
std::unique_ptr<connection::TZelvarConnect> OpenSession(const TZelvarProcess& Server, const std::string& Namespace) {
  auto Connection = std::make_unique<connection::TZelvarConnect>();
  if (!OpenSession(*Connection, Server, Namespace)) return nullptr;
  return Connection;
}

bool PutRoutine(const TZelvarProcess& Server, const std::string& Name, const std::string& Type,
                const std::vector<std::string>& Text, const std::string& Namespace) {
  auto Session = OpenSession(Server, Namespace);
  if (!Session) return false;
  connection::TScriptedPrompter Quiet;
  routines::TRoutineStore Store(*Session, Quiet);
  // Date is handed to the store and not read afterwards.
  std::string Date;
  return Store.SaveRoutine(Name, Type, Namespace, Date, Text);
}

std::vector<std::string> GetRoutine(const TZelvarProcess& Server, const std::string& Name, const std::string& Type,
                                    const std::string& Namespace) {
  std::vector<std::string> Text;
  auto Session = OpenSession(Server, Namespace);
  if (!Session) return Text;
  connection::TScriptedPrompter Quiet;
  routines::TRoutineStore Store(*Session, Quiet);
  std::string Date;
  // Text starts empty, so a session that fails to open gives no lines; the result of the load
  // itself is not checked.
  Store.LoadRoutine(Name, Type, Namespace, Date, Text);
  return Text;
}

}  // namespace orvane::testing
