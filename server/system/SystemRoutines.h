#pragma once
// The server's built-ins as the engine sees them: native labels (%zelvar, %R, %apiOBJ, %T),
// the classes %SYSTEM.Security, %SYSTEM.License and %Routine, $VIEW("rou",...), the JOB
// starter; and the M source of the system routines kept in %SYS.
#include <string>
#include <utility>
#include <vector>

namespace zelvar::system {

class ServerEnvironment;

void RegisterSystemRoutines(ServerEnvironment& env);

// Name and lines of each system routine shipped with the server (M source in the
// repository, built into the program).
std::vector<std::pair<std::string, std::vector<std::string>>> ShippedRoutines();

}  // namespace zelvar::system
