#pragma once
// The server support routines the programs' command lines call (wo^%srv, %MPP, %RSEL): a check
// that they are installed and an installer from a routine file.
#include <string>

namespace orvane::connection {

class TZelvarConnect;

// True when ^$R has %srv, %MPP and %RSEL (checked in that order, stopping at the first
// missing one).
bool HaveSysRoutines(TZelvarConnect& Connection);

// Installs and compiles every routine of the file (by default "install.rou" in the current
// directory): two header lines, then for each routine a name line ("NAME.INT..." or
// "NAME^...") and its lines up to an empty line; an empty name line ends the file. The whole
// file is read and checked before anything is sent: a routine name that is not a valid name,
// or a line longer than 32767 bytes, raises std::runtime_error naming the line. Progress
// messages go to OnTerminalOutput.
void ImportSysRoutines(TZelvarConnect& Connection, const std::string& FileName = "install.rou");

}  // namespace orvane::connection
