#pragma once
// The code of the M error a piece of code raises, so that a table of cases can hold the
// error each row expects next to the rows that expect a value.
#include <functional>
#include <string>

#include "server/engine/MError.h"

namespace zelvar::testing {

inline std::string ErrorCode(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const MError& e) {
    return e.Code;
  }
  return "no error";
}

}  // namespace zelvar::testing
