#pragma once
// The connection profiles shared by both programs, kept in the user's settings under
// "Zelvar Group"/"Zelvar", group "Connections/<name>", values "Host", "Address", "Port",
// "Database", and "UserName" and "RequestTimeOut" (the registry on Windows, a configuration file
// elsewhere). Settings that cannot be read are skipped silently.
#include <string>
#include <vector>

#include "connection/TConnection.h"

namespace orvane::connection {

// The profile names; empty when there are none.
void ListConnections(std::vector<std::string>& List);
// Fills the fields stored for Name (others are left as they are); false when there is no such
// profile.
bool LoadConnection(const std::string& Name, TConnection& Connection);
// Writes the values of the profile Connection.Name, all but UserName. False, and nothing written, for a
// name that cannot be a profile name (empty, or containing "/" or "\").
bool SaveConnection(const TConnection& Connection);
// Stores the user name last signed on with the profile (the name only; passwords are never
// kept). False when there is no such profile.
bool SaveConnectionUserName(const std::string& Name, const std::string& UserName);
// The first profile (in list order) whose host, address, port and database are those given.
// False when there is none.
bool FindConnection(const TConnection& Like, TConnection& Found);
// Removes the profile with its values.
void DeleteConnection(const std::string& Name);

// A name that can be stored: not empty, no "/" or "\" (they would nest settings groups).
bool ValidConnectionName(const std::string& Name);

}  // namespace orvane::connection
