#pragma once
// M's operators on values: arithmetic with a 64-bit integer fast path (the exact decimal
// library takes over on overflow or fractions), comparisons and string operators.
#include "server/engine/Ast.h"
#include "server/engine/MValue.h"

namespace zelvar::engine {

// out := a op b ('op when Not). out may not alias a or b.
void ApplyBinary(BinOp op, bool negate, const MValue& a, const MValue& b, MValue& out);
// op is '\'' (not), '-' or '+'.
void ApplyUnary(char op, const MValue& a, MValue& out);
// The truth of a op b for the relational and string operators.
bool Relation(BinOp op, const MValue& a, const MValue& b);

}  // namespace zelvar::engine
