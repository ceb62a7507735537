#pragma once
// The one exception type of M run-time errors. Every layer of the server (storage, the
// function library, the interpreter) raises it; the interpreter turns it into $ECODE,
// $ZERROR ("<UNDEFINED>label+offset^routine *name") and error-trap dispatch.
#include <stdexcept>
#include <string>

namespace zelvar {

class MError : public std::runtime_error {
 public:
  // Code is the bare error name as Caché prints it between angle brackets, for example
  // "UNDEFINED", "DIVIDE", "MAXSTRING", "SUBSCRIPT", "SYNTAX", "FUNCTION", "ILLEGAL VALUE",
  // "FRAMESTACK", "NOROUTINE", "NOLINE", "COMMAND", "PROTECT", "DATABASE", "LIST",
  // "INVALID OREF", "METHOD DOES NOT EXIST", "CLASS DOES NOT EXIST", "NAMESPACE", "INTERRUPT".
  // Detail is the extra text printed after the place, for example "*x" for an undefined local.
  MError(std::string code, std::string detail = {})
      : std::runtime_error("<" + code + ">" + (detail.empty() ? "" : " " + detail)),
        Code(std::move(code)), Detail(std::move(detail)) {}

  std::string Code;
  std::string Detail;
};

// Longest string an M value may hold; longer results raise <MAXSTRING>.
inline constexpr std::size_t kMaxString = 32767;

}  // namespace zelvar
