#pragma once
// Socket failure codes. The platform's errno values are mapped to the Windows Sockets codes
// that the messages of both programs are written for (ECONNREFUSED -> 10061, ...).
#include <string>

namespace orvane::connection {

// Codes without a platform errno of their own.
inline constexpr int kWsaHostNotFound = 11001;
inline constexpr int kWsaTryAgain = 11002;

// The Windows Sockets code of an errno value; errno values without one are returned as is.
int SocketErrorFromErrno(int Errno);
// The text of a code: "Connection refused. Can't establish connection with database.\rCheck
// server is running." for 10061; "Unknown error code." for codes without a text.
std::string SocketErrorCodeToMessage(int Code);
// "Windows socket error. Code %d: %s" with the code and its text.
std::string SocketErrorProc(int Code);

}  // namespace orvane::connection
