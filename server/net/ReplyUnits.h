#pragma once
// The byte forms of the units a server sends. A unit is a header ended by a zero byte,
// followed for "<GO ON>" and "<CALLBACK>" (and the idle "<ONMSGCALLBACK>") by exactly the
// announced number of payload bytes.
#include <cstddef>
#include <string>
#include <string_view>

namespace zelvar::net {

// Largest payload of one data chunk: the client holds a whole unit in a 32768-byte buffer,
// and an M value is at most 32767 bytes, so longer output is cut into several chunks.
inline constexpr std::size_t kMaxChunk = 32767;
// Longest error header sent; the rest of a longer error text is cut off.
inline constexpr std::size_t kMaxErrorHeader = 4096;

void AppendChunk(std::string& out, std::string_view data);
void AppendOk(std::string& out);
// An M error as one header-only unit. The text is made safe to stand as a header: zero
// bytes are removed, it is cut to kMaxErrorHeader, and unless it starts with a marker of
// the form "<NAME>" whose NAME is upper-case letters, digits and spaces and is none of the
// protocol's own markers, it gets "<ERROR> " in front - a client must never mistake an
// error for a chunk, a callback, a terminal notice or the end of a command.
void AppendError(std::string& out, std::string_view text);
void AppendCallback(std::string& out, std::string_view id, std::string_view command);
void AppendMessage(std::string& out, std::string_view id, std::string_view payload);

std::string OkGreeting(std::string_view key);
std::string ConnectGreeting(int port, std::string_view key);
std::string LogonAccepted(std::string_view jobIdentifier);
// A header-only refusal such as "<NO JOB>".
std::string Refusal(std::string_view marker);

}  // namespace zelvar::net
