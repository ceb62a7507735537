#pragma once
// The bytes of the protocol: request builders and the parts of a reply unit's header.
//
// A request is one byte string sent with one send call; texts inside it are preceded by their
// decimal byte length and a NUL. A reply unit is a header (text up to and including the first
// NUL) optionally followed by a counted payload: "<GO ON>:n" NUL and "<CALLBACK>id:n" NUL
// announce n payload bytes. The marker of a unit is its text from the first "<" to the first
// ">".
#include <string>
#include <string_view>

namespace orvane::connection {

inline constexpr std::string_view kMarkerGoOn = "<GO ON>";
inline constexpr std::string_view kMarkerCallback = "<CALLBACK>";
inline constexpr std::string_view kMarkerOk = "<OK>";
inline constexpr std::string_view kMarkerTerminal = "<TERMINAL>";
inline constexpr std::string_view kMarkerConnect = "<CONNECT>";
inline constexpr std::string_view kMarkerInvalidType = "<INVALID TYPE>";
inline constexpr std::string_view kMarkerOnMsgCallback = "<ONMSGCALLBACK>";

// The receive buffer's size, which is also the largest payload a unit may announce.
inline constexpr int kReceiveBufferSize = 32768;

// The marker of a header: from the first "<" to the first ">" inclusive, empty when there is
// no such pair in that order.
std::string_view UnitMarker(std::string_view Header);

// The payload count of a header: the decimal number after the first ":" after the first ">",
// up to the header's end. Not a number (or absent) counts 0; a count that cannot be a
// payload (negative, or beyond kReceiveBufferSize) is Bad.
struct TUnitCount {
  int Count = 0;
  bool Bad = false;
};
TUnitCount UnitCount(std::string_view Header);

// Strict decimal integer (optional "-", digits only); false for anything else or overflow.
bool ParseInteger(std::string_view Text, long long& Value);

// "r", "x", "k", "t" or "c": Letter, NUL, length, NUL, Text.
std::string CommandRequest(char Letter, std::string_view Text);
// "w", NUL, length of Name, NUL, Name, length of Value, NUL, Value.
std::string WriteRequest(std::string_view Name, std::string_view Value);
// Prefix + length of List + NUL + List ("si:", "fl:", "MR:cr:<namespace>:").
std::string CountedRequest(std::string_view Prefix, std::string_view List);
// "lg:" + session key + NUL.
std::string LogonRequest(std::string_view SessionKey);
// Prefix ("MR:bfl:", "MR:op:") + job identifier (which carries its own NUL) + NUL.
std::string JobRequest(std::string_view Prefix, std::string_view JobId);
// "<CALLBACK>" + identifier + ":" + length of Result + NUL + Result.
std::string IdleCallbackAnswer(std::string_view Identifier, std::string_view Result);

}  // namespace orvane::connection
