#pragma once
// Routine names and types, and the small text rules every routine operation shares.
#include <initializer_list>
#include <string>
#include <string_view>

namespace orvane::routines {

// An optional leading "%", then ASCII letters and digits; 1 to 31 characters in all.
bool IsValidRoutineName(std::string_view Name);
// "INT", "MAC" or "INC" for a type text or a file extension (".mac" gives "MAC"; only the three
// characters after the dot count); anything else, and an empty text, gives "INT".
std::string NormalizeRoutineType(std::string_view Text);
// The directory global of a type: "ROUTINE", "rMAC" or "rINC" ("ROUTINE" for anything else).
std::string RoutineGlobal(std::string_view Type);
// The image of a type in lists and windows: 0 INT, 1 MAC, 2 INC (0 for anything else).
int RoutineImageIndex(std::string_view Type);
// name + "." + type: the form of captions, the recent list, messages and the %R calls.
std::string FullRoutineName(std::string_view Name, std::string_view Type);

// ASCII case folding, as the server compares namespaces and types.
std::string UpperCase(std::string_view Text);
bool SameText(std::string_view A, std::string_view B);
std::string Trim(std::string_view Text);

// The decimal integer at the start of a server reply (an optional sign, then digits); 0 when
// there are no digits. Success flags and status texts are judged this way.
long long LeadingInteger(std::string_view Text);
// The whole text read as a decimal integer, or Default when it is not one.
long long StrToIntDef(std::string_view Text, long long Default);

// Text to place between the quotes of an M string literal: embedded quotes are doubled, so a
// value can never end the literal and change what the command does.
std::string MQuoted(std::string_view Text);
// Fills an M template printf-style: each "%s" takes the next argument as it stands, "%%" gives
// one "%". Arguments that sit inside a literal of the template must be passed through MQuoted.
std::string FormatTemplate(std::string_view Template, std::initializer_list<std::string_view> Args);

}  // namespace orvane::routines
