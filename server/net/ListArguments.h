#pragma once
// Decoding of the small $LIST arguments that protocol requests carry (credentials, the
// client's address, a group read's reference). Strings, integers and decimals come back as
// their text; an empty element as the empty string.
#include <string>
#include <string_view>
#include <vector>

namespace zelvar::net {

// False (out unspecified) for bytes that are not a well-formed $LIST.
bool DecodeListArguments(std::string_view bytes, std::vector<std::string>& out);

}  // namespace zelvar::net
