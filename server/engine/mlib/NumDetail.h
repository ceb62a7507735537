#pragma once
// Internals of the number code shared by the formatting functions: rounding a wide decimal
// magnitude to the stored form.
#include <string_view>

#include "server/engine/mlib/MNumber.h"

namespace zelvar::mlib::detail {

using u128 = unsigned __int128;

// mag * 10^exp rounded half away from zero to the stored form; halfBelow says whether what
// was cut off below mag's last digit was at least half a unit. MError("MAXNUMBER") when too
// large; 0 when below the smallest number.
MNum Round(bool neg, u128 mag, long exp, bool halfBelow);
// A decimal digit string (leading zeros allowed) times 10^exp, rounded as above.
MNum RoundDigits(bool neg, std::string_view digits, long exp);
// A number built outside this library brought to the stored form.
MNum Tidy(const MNum& n);

}  // namespace zelvar::mlib::detail
