#pragma once
// Unguessable tokens from the kernel's random source, as lower-case hex text. Session keys
// and job identifiers are tokens because a client proves with them, on a new connection,
// which session it means (logon after a redirect, cancel, reopen of a stored session).
#include <cstddef>
#include <string>

namespace zelvar::net {

// 2 * bytes hex digits. Throws std::runtime_error when the random source fails.
std::string RandomToken(std::size_t bytes = 16);

}  // namespace zelvar::net
