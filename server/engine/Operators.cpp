#include "server/engine/Operators.h"

#include "server/engine/mlib/MNumber.h"

namespace zelvar::engine {
namespace {

void Arith(BinOp op, const MValue& a, const MValue& b, MValue& out) {
  if (a.IsInt() && b.IsInt()) {
    std::int64_t x = a.IntValue(), y = b.IntValue(), r;
    switch (op) {
      case BinOp::Add:
        if (!__builtin_add_overflow(x, y, &r)) return out.AssignInt(r);
        break;
      case BinOp::Sub:
        if (!__builtin_sub_overflow(x, y, &r)) return out.AssignInt(r);
        break;
      case BinOp::Mul:
        if (!__builtin_mul_overflow(x, y, &r)) return out.AssignInt(r);
        break;
      case BinOp::Div:
        if (y == 0) throw MError("DIVIDE");
        if (y != -1 && x % y == 0) return out.AssignInt(x / y);
        break;
      case BinOp::IntDiv:
        if (y == 0) throw MError("DIVIDE");
        if (y != -1) return out.AssignInt(x / y);
        break;
      case BinOp::Mod: {
        if (y == 0) throw MError("DIVIDE");
        if (y == -1) return out.AssignInt(0);
        std::int64_t m = x % y;
        if (m != 0 && ((m < 0) != (y < 0))) m += y;
        return out.AssignInt(m);
      }
      default:
        break;
    }
  }
  mlib::MNum x = a.NumValue(), y = b.NumValue();
  switch (op) {
    case BinOp::Add: out = MValue::Num(mlib::Add(x, y)); return;
    case BinOp::Sub: out = MValue::Num(mlib::Sub(x, y)); return;
    case BinOp::Mul: out = MValue::Num(mlib::Mul(x, y)); return;
    case BinOp::Div: out = MValue::Num(mlib::Div(x, y)); return;
    case BinOp::IntDiv: out = MValue::Num(mlib::IntDiv(x, y)); return;
    case BinOp::Mod: out = MValue::Num(mlib::Mod(x, y)); return;
    case BinOp::Pow: out = MValue::Num(mlib::Pow(x, y)); return;
    default: break;
  }
}

int NumCompare(const MValue& a, const MValue& b) {
  if (a.IsInt() && b.IsInt()) {
    std::int64_t x = a.IntValue(), y = b.IntValue();
    return x < y ? -1 : (x > y ? 1 : 0);
  }
  return mlib::Compare(a.NumValue(), b.NumValue());
}

}  // namespace

bool Relation(BinOp op, const MValue& a, const MValue& b) {
  switch (op) {
    case BinOp::Eq:
      if (a.IsNumber() && b.IsNumber() && a.IsInt() && b.IsInt()) return a.IntValue() == b.IntValue();
      return a.Str() == b.Str();
    case BinOp::Lt: return NumCompare(a, b) < 0;
    case BinOp::Gt: return NumCompare(a, b) > 0;
    case BinOp::Follows: return mlib::Follows(a.Str(), b.Str());
    case BinOp::Contains: return mlib::Contains(a.Str(), b.Str());
    case BinOp::SortsAfter: return mlib::SortsAfter(a.Str(), b.Str());
    case BinOp::And: return a.Truth() && b.Truth();
    case BinOp::Or: return a.Truth() || b.Truth();
    default: return false;
  }
}

void ApplyBinary(BinOp op, bool negate, const MValue& a, const MValue& b, MValue& out) {
  switch (op) {
    case BinOp::Add: case BinOp::Sub: case BinOp::Mul: case BinOp::Div:
    case BinOp::IntDiv: case BinOp::Mod: case BinOp::Pow:
      Arith(op, a, b, out);
      if (negate) out.AssignInt(out.Truth() ? 0 : 1);
      return;
    case BinOp::Concat: {
      const std::string& x = a.Str();
      const std::string& y = b.Str();
      if (x.size() + y.size() > kMaxString) throw MError("MAXSTRING");
      std::string s;
      s.reserve(x.size() + y.size());
      s.append(x).append(y);
      out = MValue(std::move(s));
      if (negate) out.AssignInt(out.Truth() ? 0 : 1);
      return;
    }
    default:
      out.AssignInt(Relation(op, a, b) != negate ? 1 : 0);
      return;
  }
}

void ApplyUnary(char op, const MValue& a, MValue& out) {
  switch (op) {
    case '\'':
      out.AssignInt(a.Truth() ? 0 : 1);
      return;
    case '-':
      if (a.IsInt() && a.IntValue() != INT64_MIN) return out.AssignInt(-a.IntValue());
      out = MValue::Num(mlib::Neg(a.NumValue()));
      return;
    default:
      out = a.ToNumber();
      return;
  }
}

}  // namespace zelvar::engine
