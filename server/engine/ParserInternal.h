#pragma once
// Pieces shared by the parser's files (tables, commands, expressions); not part of its interface.
#include <cctype>
#include <string>
#include <string_view>

#include "engine/Ast.h"

namespace zelvar::engine::parse {

constexpr int kMaxDepth = 160;  // nesting of expressions; deeper text is refused, not recursed

inline std::string Upper(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return r;
}

inline bool IsAlpha(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Functions whose first argument must be a variable reference.
bool TakesReference(FuncId id);
// Pure functions that may be computed at parse time when every argument is a literal.
bool IsFoldable(FuncId id);

inline bool MayHaveSideEffects(const Expr* e) { return e && e->SideEffects; }

}  // namespace zelvar::engine::parse
