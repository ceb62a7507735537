#pragma once
// Text helpers of the connection unit: wildcard matching for the routine dialogs and an M
// expression that rebuilds a byte string.
#include <string>
#include <string_view>

namespace orvane::connection {

// Wildcard match of Text against Mask: OneChar matches one character, AnyChars any run of
// characters (the programs pass "?" and "*"). Nested matches after an AnyChars always use "?"
// and "*". Without CaseSensitive, the letters a to z are compared as upper case.
bool MatchString(std::string_view Text, std::string_view Mask, bool CaseSensitive = true,
                 char OneChar = '?', char AnyChars = '*');

// "$C(65,66)" for "AB"; the empty M string literal "" for an empty text.
std::string StrToCharStr(std::string_view Text);

}  // namespace orvane::connection
