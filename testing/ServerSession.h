#pragma once
// Sessions on a test server, opened the way the tools open them: connect, `zn`, sign on with the
// server's account. Tests use them to set up and look at the server beside the session (or the
// window) under test.
#include <memory>
#include <string>
#include <vector>

#include "connection/TZelvarConnect.h"
#include "testing/TFakeRoutineServer.h"
#include "testing/TZelvarProcess.h"

namespace orvane::testing {

// Opens Connection on Server in Namespace and signs on; false when any step fails.
bool OpenSession(connection::TZelvarConnect& Connection, const TZelvarProcess& Server,
                 const std::string& Namespace = "USER");
// A session of its own; empty when it could not be opened.
std::unique_ptr<connection::TZelvarConnect> OpenSession(const TZelvarProcess& Server,
                                                        const std::string& Namespace = "USER");

// Opens Connection on the scripted routine server in Namespace, without signing on (its
// templates do not ask for it); false when it did not open.
bool OpenSession(connection::TZelvarConnect& Connection, const TFakeRoutineServer& Server,
                 const std::string& Namespace = "USER");

// Saves (and compiles) a routine through a session of its own; false when that failed.
bool PutRoutine(const TZelvarProcess& Server, const std::string& Name, const std::string& Type,
                const std::vector<std::string>& Text, const std::string& Namespace = "USER");
// A routine's lines read through a session of its own; empty when it could not be read.
std::vector<std::string> GetRoutine(const TZelvarProcess& Server, const std::string& Name, const std::string& Type,
                                    const std::string& Namespace = "USER");

}  // namespace orvane::testing
