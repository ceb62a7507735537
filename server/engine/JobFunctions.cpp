// Intrinsic functions and special variables. The pure work is in the function library;
// here arguments are evaluated, defaults applied and variables reached.
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <random>

#include "engine/Job.h"
#include "engine/JobInternal.h"
#include "engine/Machine.h"
#include "engine/Operators.h"
#include "engine/Symbols.h"
#include "engine/mlib/MFunctions.h"
#include "engine/mlib/MNumber.h"
#include "storage/Database.h"

namespace zelvar::engine {

namespace {

std::optional<std::int64_t> OptInt(Job&, const MValue* v) {
  if (!v) return std::nullopt;
  return v->ToInt();
}

bool IsValidNumber(std::string_view s) {
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  std::size_t digits = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < s.size() && (s[i] == 'E' || s[i] == 'e')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t ed = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++ed;
    if (ed == 0) return false;
  }
  return i == s.size();
}

double ToDouble(const MValue& v) {
  mlib::MNum n = v.NumValue();
  return static_cast<double>(n.Mantissa) * std::pow(10.0, n.Exponent);
}

MValue FromDouble(double d) {
  if (!std::isfinite(d)) throw MError("ILLEGAL VALUE");
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.17g", d);
  // Round to the 18 significant digits M keeps and make the text canonic.
  std::snprintf(buf, sizeof buf, "%.*g", 17, std::stod(buf));
  return MValue::Num(mlib::NumInterpret(buf));
}

}  // namespace

const MValue* Job::EvalOrderFast(const FuncExpr* f, MValue& tmp) {
  const auto& A = f->Args;
  const std::size_t n = A.size();
  // $ORDER of a local: the hot path of every array walk, kept free of the general set-up.
  if (f->Id == FuncId::Order && (n == 1 || (n == 2 && A[1] && A[1]->Kind == ExprKind::Literal)) &&
      f->RefArgs.empty() && A[0]->Kind == ExprKind::Local) {
    int dir = 1;
    if (n == 2) {
      std::int64_t d = static_cast<const LiteralExpr*>(A[1].get())->Value.ToInt();
      if (d != 1 && d != -1) throw MError("FUNCTION");
      dir = static_cast<int>(d);
    }
    const auto* l = static_cast<const LocalExpr*>(A[0].get());
    if (l->Subs.size() == 1) {
      MValue st;
      const MValue& sub = Eval(l->Subs[0].get(), st);
      LocalVar* var = VarOf(l->Sym);
      const std::string* next = var ? locals::OrderSub(*var, sub.View(), dir) : nullptr;
      if (next) tmp.Assign(*next);
      else tmp.Clear();
      return &tmp;
    }
    RefScope r(*this);
    Resolve(A[0].get(), *r);
    tmp.Assign(RefOrder(*r, dir, nullptr));
    return &tmp;
  }
  // $ORDER of a global of this namespace: the walk of every global loop.
  if (f->Id == FuncId::Order && (n == 1 || (n == 2 && A[1] && A[1]->Kind == ExprKind::Literal)) &&
      f->RefArgs.empty() && A[0]->Kind == ExprKind::Global) {
    const auto* g = static_cast<const GlobalExpr*>(A[0].get());
    // Subscripts without side effects cannot run another $ORDER that reuses FOrderSubs.
    if (!g->Naked && !g->Env && !g->SideEffects && !g->Subs.empty() && g->Subs.size() <= 255 &&
        !IsRoutineDirectory(g->Name)) {
      int dir = 1;
      if (n == 2) {
        std::int64_t d = static_cast<const LiteralExpr*>(A[1].get())->Value.ToInt();
        if (d != 1 && d != -1) throw MError("FUNCTION");
        dir = static_cast<int>(d);
      }
      std::vector<std::string>& subs = FOrderSubs;
      subs.resize(g->Subs.size());
      bool emptyInside = false;
      for (std::size_t i = 0; i < subs.size(); ++i) {
        MValue st;
        subs[i] = Eval(g->Subs[i].get(), st).Str();
        emptyInside |= i + 1 < subs.size() && subs[i].empty();
      }
      if (emptyInside)
        throw MError("SUBSCRIPT", mlib::FormatReference("^" + g->Name, subs));
      {
        std::string next = FNs->Order(g->Name, subs, dir);
        // The naked indicator now points at the level walked: these very subscripts, with
        // the one found last (the old ones become the next call's scratch).
        FLastRefValid = true;
        FLastRef.K = Ref::Global;
        if (FLastRef.Name != g->Name) FLastRef.Name = g->Name;
        FLastRef.Env.clear();
        FLastRef.Ns = FNs;
        FLastRef.Subs.swap(subs);
        if (!next.empty()) FLastRef.Subs.back() = next;
        tmp.Assign(std::move(next));
        return &tmp;
      }
    }
  }
  return nullptr;
}

const MValue& Job::EvalFunction(const FuncExpr* f, MValue& tmp) {
  const auto& A = f->Args;
  const std::size_t n = A.size();
  // Argument helpers: values are evaluated into a small array on demand.
  MValue v0t, v1t, v2t, v3t;
  // A value held by reference into a variable must not outlive a later argument that
  // could change the variable ($P(x,$$f()) where f kills x): copy it then.
  bool laterEffects = false;
  for (std::size_t i = 1; i < n; ++i) laterEffects |= A[i] && A[i]->SideEffects;
  auto val = [&](std::size_t i, MValue& t) -> const MValue* {
    if (i >= n || !A[i]) return nullptr;
    const MValue* v = &Eval(A[i].get(), t);
    if (laterEffects && v != &t) {
      t = *v;
      v = &t;
    }
    return v;
  };
  auto str = [&](std::size_t i, MValue& t) -> std::string {
    const MValue* v = val(i, t);
    return v ? v->Str() : std::string();
  };
  auto need = [&](std::size_t count) {
    if (n < count) throw MError("SYNTAX");
    for (std::size_t i = 0; i < count; ++i)
      if (!A[i]) throw MError("SYNTAX");
  };

  switch (f->Id) {
    case FuncId::Piece: {
      need(2);
      const MValue* s = val(0, v0t);
      if (A[1]->SideEffects && s != &v0t) {
        v0t = *s;
        s = &v0t;
      }
      const MValue* d = val(1, v1t);
      std::int64_t from = n > 2 && A[2] ? EvalInt(A[2].get()) : 1;
      std::int64_t to = n > 3 && A[3] ? EvalInt(A[3].get()) : from;
      tmp = MValue(mlib::Piece(s->Str(), d->Str(), from, to));
      return tmp;
    }
    case FuncId::Extract: {
      need(1);
      const MValue* s = val(0, v0t);
      if (n > 1 && A[1] && A[1]->SideEffects && s != &v0t) {
        v0t = *s;
        s = &v0t;
      }
      std::int64_t from = n > 1 && A[1] ? EvalInt(A[1].get()) : 1;
      std::int64_t to = n > 2 && A[2] ? EvalInt(A[2].get()) : from;
      tmp = MValue(mlib::Extract(s->Str(), from, to));
      return tmp;
    }
    case FuncId::Length: {
      need(1);
      const MValue* s = val(0, v0t);
      if (n > 1 && A[1]) {
        if (A[1]->SideEffects && s != &v0t) {
          v0t = *s;
          s = &v0t;
        }
        std::string d = str(1, v1t);
        tmp.AssignInt(mlib::PieceCount(s->Str(), d));
      } else {
        tmp.AssignInt(static_cast<std::int64_t>(s->Size()));
      }
      return tmp;
    }
    case FuncId::Ascii: {
      need(1);
      std::string s = str(0, v0t);
      std::int64_t pos = n > 1 && A[1] ? EvalInt(A[1].get()) : 1;
      tmp.AssignInt(mlib::Ascii(s, pos));
      return tmp;
    }
    case FuncId::Char: {
      std::string out;
      for (std::size_t i = 0; i < n; ++i) {
        if (!A[i]) continue;
        out += mlib::Char(EvalInt(A[i].get()));
      }
      tmp = MValue(std::move(out));
      return tmp;
    }
    case FuncId::Find: {
      need(2);
      std::string s = str(0, v0t);
      std::string sub = str(1, v1t);
      std::int64_t start = n > 2 && A[2] ? EvalInt(A[2].get()) : 1;
      tmp.AssignInt(mlib::Find(s, sub, start));
      return tmp;
    }
    case FuncId::FNumber: {
      need(2);
      std::string num = str(0, v0t);
      std::string fmt = str(1, v1t);
      std::optional<std::int64_t> dec;
      if (n > 2 && A[2]) dec = EvalInt(A[2].get());
      tmp = MValue(mlib::FNumber(num, fmt, dec));
      return tmp;
    }
    case FuncId::Justify: {
      need(2);
      std::string s = str(0, v0t);
      std::int64_t w = EvalInt(A[1].get());
      if (n > 2 && A[2]) tmp = MValue(mlib::Justify3(s, w, EvalInt(A[2].get())));
      else tmp = MValue(mlib::Justify(s, w));
      return tmp;
    }
    case FuncId::Translate: {
      need(2);
      std::string s = str(0, v0t);
      std::string from = str(1, v1t);
      std::string to = str(2, v2t);
      tmp = MValue(mlib::Translate(s, from, to));
      return tmp;
    }
    case FuncId::Reverse:
      need(1);
      tmp = MValue(mlib::Reverse(str(0, v0t)));
      return tmp;
    case FuncId::Get: {
      need(1);
      if (A[0]->Kind == ExprKind::Local) {
        const auto* l = static_cast<const LocalExpr*>(A[0].get());
        if (l->Subs.empty()) {
          LocalVar* var = VarOf(l->Sym);
          if (var && var->HasValue) return var->Value;
          if (n > 1 && A[1]) return Eval(A[1].get(), tmp);
          tmp.Clear();
          return tmp;
        }
      }
      {
        RefScope r(*this);
        Resolve(A[0].get(), *r);
        if (RefGet(*r, tmp)) return tmp;
      }
      if (n > 1 && A[1]) return Eval(A[1].get(), tmp);
      tmp.Clear();
      return tmp;
    }
    case FuncId::Data: {
      need(1);
      RefScope r(*this);
      Resolve(A[0].get(), *r);
      int d = RefData(*r);
      if (!f->RefArgs.empty() && d % 2 == 1) {
        MValue v;
        RefGet(*r, v);
        LocalVar& target = EnsureVar(f->RefArgs[0].Sym);
        target.Value = v;
        target.HasValue = true;
      }
      tmp.AssignInt(d);
      return tmp;
    }
    case FuncId::Order:
    case FuncId::Next: {
      need(1);
      int dir = 1;
      if (n > 1 && A[1]) {
        std::int64_t d = EvalInt(A[1].get());
        if (d != 1 && d != -1) throw MError("FUNCTION");
        dir = static_cast<int>(d);
      }
      RefScope r(*this);
      Resolve(A[0].get(), *r);
      if (f->Id == FuncId::Next && !r->Subs.empty() && r->Subs.back() == "-1") r->Subs.back().clear();
      MValue target;
      bool wantTarget = !f->RefArgs.empty();
      std::string next = RefOrder(*r, dir, wantTarget ? &target : nullptr);
      if (wantTarget && !next.empty()) {
        LocalVar& t = EnsureVar(f->RefArgs[0].Sym);
        t.Value = target;
        t.HasValue = true;
      }
      if (f->Id == FuncId::Next && next.empty()) next = "-1";
      tmp = MValue(std::move(next));
      return tmp;
    }
    case FuncId::Query: {
      need(1);
      int dir = 1;
      if (n > 1 && A[1]) {
        std::int64_t d = EvalInt(A[1].get());
        if (d != 1 && d != -1) throw MError("FUNCTION");
        dir = static_cast<int>(d);
      }
      RefScope r(*this);
      Resolve(A[0].get(), *r);
      std::string out;
      if (!RefQuery(*r, dir, out)) out.clear();
      tmp = MValue(std::move(out));
      return tmp;
    }
    case FuncId::Name: {
      need(1);
      RefScope r(*this);
      Resolve(A[0].get(), *r);
      if (n > 1 && A[1]) {
        std::int64_t k = EvalInt(A[1].get());
        if (k < 0) throw MError("FUNCTION");
        if (static_cast<std::size_t>(k) < r->Subs.size()) r->Subs.resize(static_cast<std::size_t>(k));
      }
      tmp = MValue(RefText(*r));
      return tmp;
    }
    case FuncId::Increment: {
      need(1);
      MValue incr = n > 1 && A[1] ? EvalValue(A[1].get()).ToNumber() : MValue::Int(1);
      RefScope r(*this);
      Resolve(A[0].get(), *r);
      if (r->K == Ref::Global) {
        NoteGlobal(*r);
        for (const auto& s : r->Subs)
          if (s.empty()) throw MError("SUBSCRIPT", RefText(*r));
        std::string result = r->Ns->Update(r->Name, r->Subs, [&](const std::optional<std::string>& cur) {
          MValue c = cur ? MValue(*cur) : MValue::Int(0);
          MValue sum;
          ApplyBinary(BinOp::Add, false, c, incr, sum);
          return sum.Str();
        });
        tmp = MValue::NumberText(std::move(result));
        return tmp;
      }
      MValue cur;
      if (!RefGet(*r, cur)) cur = MValue::Int(0);
      MValue sum;
      ApplyBinary(BinOp::Add, false, cur, incr, sum);
      RefSet(*r, sum);
      tmp = std::move(sum);
      return tmp;
    }
    case FuncId::Select:
      for (std::size_t i = 0; i < n; ++i) {
        if (EvalTruth(A[i].get())) return Eval(f->Args2[i].get(), tmp);
      }
      throw MError("SELECT");
    case FuncId::Case: {
      const MValue* sel = val(0, v0t);
      if (sel != &v0t) {
        v0t = *sel;
        sel = &v0t;
      }
      for (std::size_t i = 1; i < n; ++i) {
        MValue t;
        if (Eval(A[i].get(), t).Str() == sel->Str()) return Eval(f->Args2[i - 1].get(), tmp);
      }
      if (f->Default) return Eval(f->Default.get(), tmp);
      throw MError("ILLEGAL VALUE");
    }
    case FuncId::Random: {
      need(1);
      std::int64_t range = EvalInt(A[0].get());
      if (range < 1) throw MError("FUNCTION");
      thread_local std::mt19937_64 rng{std::random_device{}()};
      tmp.AssignInt(static_cast<std::int64_t>(rng() % static_cast<std::uint64_t>(range)));
      return tmp;
    }
    case FuncId::Text:
      tmp = FnText(f);
      return tmp;
    case FuncId::Stack:
      tmp = FnStack(f);
      return tmp;
    case FuncId::View:
      tmp = FnView(f);
      return tmp;
    case FuncId::ZUtil:
      tmp = FnZu(f);
      return tmp;
    case FuncId::ListBuild:
      tmp = FnListBuild(f);
      return tmp;
    case FuncId::List: {
      need(1);
      std::string list = str(0, v0t);
      if (n > 2 && A[2]) {
        std::int64_t from = A[1] ? EvalInt(A[1].get()) : 1;
        tmp = MValue(mlib::ListRange(list, from, EvalInt(A[2].get())));
        return tmp;
      }
      std::int64_t pos = n > 1 && A[1] ? EvalInt(A[1].get()) : 1;
      auto e = mlib::ListElement(list, pos);
      if (!e) throw MError("NULL VALUE");
      tmp = MValue(std::move(*e));
      return tmp;
    }
    case FuncId::ListGet: {
      need(1);
      std::string list = str(0, v0t);
      std::int64_t pos = n > 1 && A[1] ? EvalInt(A[1].get()) : 1;
      auto e = mlib::ListElement(list, pos);
      if (e) tmp = MValue(std::move(*e));
      else tmp = MValue(str(2, v2t));
      return tmp;
    }
    case FuncId::ListData: {
      need(1);
      std::string list = str(0, v0t);
      std::int64_t pos = n > 1 && A[1] ? EvalInt(A[1].get()) : 1;
      tmp.AssignInt(mlib::ListData(list, pos));
      return tmp;
    }
    case FuncId::ListFind: {
      need(2);
      std::string list = str(0, v0t);
      std::string value = str(1, v1t);
      std::int64_t after = n > 2 && A[2] ? EvalInt(A[2].get()) : 0;
      tmp.AssignInt(mlib::ListFind(list, value, after));
      return tmp;
    }
    case FuncId::ListLength:
      need(1);
      tmp.AssignInt(mlib::ListLength(str(0, v0t)));
      return tmp;
    case FuncId::ListSame:
      need(2);
      tmp.AssignInt(mlib::ListSame(str(0, v0t), str(1, v1t)) ? 1 : 0);
      return tmp;
    case FuncId::ListValid:
      need(1);
      tmp.AssignInt(mlib::ListValid(str(0, v0t)) ? 1 : 0);
      return tmp;
    case FuncId::ListToString: {
      need(1);
      std::string list = str(0, v0t);
      std::string delim = n > 1 && A[1] ? str(1, v1t) : ",";
      std::int64_t flag = n > 2 && A[2] ? EvalInt(A[2].get()) : 0;
      tmp = MValue(mlib::ListToString(list, delim, (flag & 1) != 0));
      return tmp;
    }
    case FuncId::ListFromString: {
      need(1);
      std::string s = str(0, v0t);
      std::string delim = n > 1 && A[1] ? str(1, v1t) : ",";
      tmp = MValue(mlib::ListFromString(s, delim));
      return tmp;
    }
    case FuncId::IsObject: {
      need(1);
      const MValue* v = val(0, v0t);
      std::int64_t r = 0;
      if (v->IsOref()) {
        try {
          ObjectOf(*v);
          r = 1;
        } catch (const MError&) {
          r = -1;
        }
      }
      tmp.AssignInt(r);
      return tmp;
    }
    case FuncId::IsValidNum:
      need(1);
      tmp.AssignInt(IsValidNumber(str(0, v0t)) ? 1 : 0);
      return tmp;
    case FuncId::Number: {
      need(1);
      std::string s = str(0, v0t);
      tmp = IsValidNumber(s) ? MValue(s).ToNumber() : MValue();
      return tmp;
    }
    case FuncId::QLength: {
      need(1);
      std::string name;
      std::vector<std::string> subs;
      if (!mlib::ParseReference(str(0, v0t), name, subs)) throw MError("FUNCTION");
      tmp.AssignInt(static_cast<std::int64_t>(subs.size()));
      return tmp;
    }
    case FuncId::QSubscript: {
      need(2);
      std::string name;
      std::vector<std::string> subs;
      std::string ref = str(0, v0t);
      if (!mlib::ParseReference(ref, name, subs)) throw MError("FUNCTION");
      std::int64_t k = EvalInt(A[1].get());
      if (k < -1) throw MError("FUNCTION");
      if (k == -1) {
        // The environment of an extended reference.
        std::size_t bar = ref.find('|');
        std::string env;
        if (bar != std::string::npos) {
          std::size_t end = ref.find('|', bar + 1);
          std::string quoted = ref.substr(bar + 1, end == std::string::npos ? std::string::npos : end - bar - 1);
          std::vector<std::string> dummy;
          std::string n2;
          if (quoted.size() >= 2 && quoted.front() == '"') env = quoted.substr(1, quoted.size() - 2);
          else env = quoted;
        }
        tmp = MValue(env);
      } else if (k == 0) {
        tmp = MValue(name);
      } else if (static_cast<std::size_t>(k) <= subs.size()) {
        tmp = MValue(subs[static_cast<std::size_t>(k) - 1]);
      } else {
        tmp.Clear();
      }
      return tmp;
    }
    case FuncId::ZAbs: {
      need(1);
      const MValue* v = val(0, v0t);
      if (v->IsInt() && v->IntValue() != INT64_MIN) {
        tmp.AssignInt(v->IntValue() < 0 ? -v->IntValue() : v->IntValue());
      } else {
        mlib::MNum num = v->NumValue();
        if (num.Mantissa < 0) num = mlib::Neg(num);
        tmp = MValue::Num(num);
      }
      return tmp;
    }
    case FuncId::ZSqr: {
      need(1);
      double d = ToDouble(*val(0, v0t));
      if (d < 0) throw MError("ILLEGAL VALUE");
      tmp = FromDouble(std::sqrt(d));
      return tmp;
    }
    case FuncId::ZPower: {
      need(2);
      tmp = MValue::Num(mlib::Pow(val(0, v0t)->NumValue(), val(1, v1t)->NumValue()));
      return tmp;
    }
    case FuncId::ZBoolean: {
      need(3);
      std::int64_t a = EvalInt(A[0].get()), b = EvalInt(A[1].get()), op = EvalInt(A[2].get());
      if (op < 0 || op > 15) throw MError("FUNCTION");
      std::uint64_t r = 0;
      for (int bit = 0; bit < 64; ++bit) {
        int x = (a >> bit) & 1, y = (b >> bit) & 1;
        int idx = (x << 1) | y;  // op bits: 8 = 1,1; 4 = 1,0; 2 = 0,1; 1 = 0,0
        int res = (op >> (3 - idx)) & 1;
        if (res) r |= (1ULL << bit);
      }
      tmp.AssignInt(static_cast<std::int64_t>(r));
      return tmp;
    }
    case FuncId::ZHex: {
      need(1);
      const MValue* v = val(0, v0t);
      char buf[32];
      if (v->IsNumber() || v->IsCanonic()) {
        std::int64_t x = v->ToInt();
        if (x < 0) std::snprintf(buf, sizeof buf, "-%llX", static_cast<unsigned long long>(-x));
        else std::snprintf(buf, sizeof buf, "%llX", static_cast<unsigned long long>(x));
        tmp = MValue(buf);
      } else {
        const std::string& s = v->Str();
        std::int64_t x = 0;
        bool neg = false;
        std::size_t i = 0;
        if (!s.empty() && s[0] == '-') {
          neg = true;
          i = 1;
        }
        if (i == s.size()) throw MError("ILLEGAL VALUE");
        for (; i < s.size(); ++i) {
          int d = std::isdigit(static_cast<unsigned char>(s[i])) ? s[i] - '0'
                  : (std::toupper(static_cast<unsigned char>(s[i])) >= 'A' && std::toupper(static_cast<unsigned char>(s[i])) <= 'F')
                      ? std::toupper(static_cast<unsigned char>(s[i])) - 'A' + 10
                      : -1;
          if (d < 0 || x > (INT64_MAX >> 4)) throw MError("ILLEGAL VALUE");
          x = x * 16 + d;
        }
        tmp.AssignInt(neg ? -x : x);
      }
      return tmp;
    }
    case FuncId::ZConvert: {
      need(2);
      std::string s = str(0, v0t);
      std::string mode = str(1, v1t);
      std::string table = str(2, v2t);
      tmp = MValue(mlib::ZConvert(s, mode, table));
      return tmp;
    }
    case FuncId::ZStrip: {
      need(2);
      std::string s = str(0, v0t);
      std::string action = str(1, v1t);
      std::string remove = str(2, v2t);
      std::string keep = str(3, v3t);
      tmp = MValue(mlib::ZStrip(s, action, remove, keep));
      return tmp;
    }
    case FuncId::ZDate: {
      need(1);
      std::string h = str(0, v0t);
      std::optional<std::int64_t> fmt = OptInt(*this, val(1, v1t));
      std::optional<std::string> months;
      if (const MValue* m = val(2, v2t)) months = m->Str();
      std::optional<std::int64_t> yearOpt = OptInt(*this, val(3, v3t));
      std::optional<std::string> err;
      MValue et;
      if (const MValue* e = val(8, et)) err = e->Str();
      tmp = MValue(mlib::ZDate(h, fmt, months, yearOpt, err));
      return tmp;
    }
    case FuncId::ZDateH: {
      need(1);
      std::string text = str(0, v0t);
      std::optional<std::int64_t> fmt = OptInt(*this, val(1, v1t));
      std::optional<std::string> err;
      MValue et;
      if (const MValue* e = val(8, et)) err = e->Str();
      tmp = MValue::NumberText(mlib::ZDateH(text, fmt, err));
      return tmp;
    }
    case FuncId::ZTime: {
      need(1);
      std::string secs = str(0, v0t);
      std::optional<std::int64_t> fmt = OptInt(*this, val(1, v1t));
      std::optional<std::int64_t> prec = OptInt(*this, val(2, v2t));
      tmp = MValue(mlib::ZTime(secs, fmt, prec));
      return tmp;
    }
    case FuncId::ZTimeH: {
      need(1);
      std::string text = str(0, v0t);
      std::optional<std::int64_t> fmt = OptInt(*this, val(1, v1t));
      tmp = MValue::NumberText(mlib::ZTimeH(text, fmt));
      return tmp;
    }
    case FuncId::ZDateTime: {
      need(1);
      std::string h = str(0, v0t);
      std::optional<std::int64_t> dfmt = OptInt(*this, val(1, v1t));
      std::optional<std::int64_t> tfmt = OptInt(*this, val(2, v2t));
      std::size_t comma = h.find(',');
      std::string day = h.substr(0, comma);
      std::string secs = comma == std::string::npos ? "0" : h.substr(comma + 1);
      tmp = MValue(mlib::ZDate(day, dfmt, std::nullopt, std::nullopt) + " " + mlib::ZTime(secs, tfmt, std::nullopt));
      return tmp;
    }
    case FuncId::ZDateTimeH: {
      need(1);
      std::string text = str(0, v0t);
      std::optional<std::int64_t> dfmt = OptInt(*this, val(1, v1t));
      std::size_t space = text.find(' ');
      std::string d = mlib::ZDateH(text.substr(0, space), dfmt);
      std::string t = space == std::string::npos ? "0" : mlib::ZTimeH(text.substr(space + 1), std::nullopt);
      tmp = MValue(d + "," + t);
      return tmp;
    }
    case FuncId::ZSearch:
      tmp.Clear();
      return tmp;
    case FuncId::ListNext: {
      // $LISTNEXT(list,.ptr,.value): ptr counts the elements taken so far.
      need(1);
      if (f->RefArgs.size() != 2) throw MError("SYNTAX");
      std::string list = str(0, v0t);
      LocalVar& ptr = EnsureVar(f->RefArgs[0].Sym);
      std::int64_t taken = ptr.HasValue ? ptr.Value.ToInt() : 0;
      if (taken < 0 || taken >= mlib::ListLength(list)) {
        tmp.AssignInt(0);
        return tmp;
      }
      auto e = mlib::ListElement(list, taken + 1);
      ptr.Value.AssignInt(taken + 1);
      ptr.HasValue = true;
      LocalVar& value = EnsureVar(f->RefArgs[1].Sym);
      if (e) {
        value.Value = MValue(std::move(*e));
        value.HasValue = true;
      } else {
        value.Clear();
      }
      tmp.AssignInt(1);
      return tmp;
    }
    case FuncId::ClassMethod: case FuncId::Method: case FuncId::Property: {
      need(2);
      MValue target = EvalValue(A[0].get());
      std::string name = str(1, v1t);
      std::vector<CallArg> args;
      for (std::size_t i = 2; i < n; ++i) {
        CallArg c;
        if (A[i]) {
          c.Value = EvalValue(A[i].get());
          c.Given = true;
        }
        args.push_back(std::move(c));
      }
      CheckStack();
      if (f->Id == FuncId::ClassMethod) {
        auto fn = FMachine.Registry().FindClassMethod(target.Str(), name);
        if (!fn) {
          if (!FMachine.Registry().HasClass(target.Str())) throw MError("CLASS DOES NOT EXIST", "*" + target.Str());
          throw MError("METHOD DOES NOT EXIST", "*" + name + "," + target.Str());
        }
        tmp = fn(*this, args);
      } else if (f->Id == FuncId::Method) {
        tmp = ObjectOf(target)->Call(*this, name, args);
      } else {
        tmp = ObjectOf(target)->Get(*this, name);
      }
      return tmp;
    }
    case FuncId::ZVersion: {
      // $ZVERSION(1): the operating-system family of the dialect, 3 for Unix.
      need(1);
      if (EvalInt(A[0].get()) != 1) throw MError("FUNCTION");
      tmp.AssignInt(3);
      return tmp;
    }
    case FuncId::Now: {
      // $NOW(tzmins): $HOROLOG with fractional seconds, for a zone given in minutes west of
      // Greenwich; without one the zone of $ZTIMEZONE in standard time (the dialect's $NOW
      // follows no daylight saving).
      std::int64_t west;
      if (n > 0 && A[0]) {
        west = EvalInt(A[0].get());
      } else {
        tzset();
        west = static_cast<std::int64_t>(timezone / 60);
      }
      if (west < -1440 || west > 1440) throw MError("ILLEGAL VALUE");
      using namespace std::chrono;
      std::int64_t us = duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
      us -= west * 60 * 1000000;
      std::int64_t secs = us >= 0 ? us / 1000000 : (us - 999999) / 1000000;
      std::int64_t frac = us - secs * 1000000;
      std::int64_t days = (secs >= 0 ? secs / 86400 : (secs - 86399) / 86400);
      std::int64_t inDay = secs - days * 86400;
      char buf[64];
      // Day 47117 of $HOROLOG is 1970-01-01.
      std::snprintf(buf, sizeof buf, "%lld,%lld.%06lld", static_cast<long long>(days + 47117),
                    static_cast<long long>(inDay), static_cast<long long>(frac));
      tmp = MValue(std::string(buf));
      return tmp;
    }
    default:
      throw MError("FUNCTION", "$" + f->Name);
  }
}

MValue Job::FnListBuild(const FuncExpr* f) {
  std::vector<std::optional<mlib::ListItem>> items;
  items.reserve(f->Args.size());
  for (const auto& a : f->Args) {
    if (!a) {
      items.emplace_back(std::nullopt);
      continue;
    }
    MValue t;
    const MValue& v = Eval(a.get(), t);
    items.emplace_back(mlib::ListItem{v.Str(), v.IsNumber()});
  }
  if (items.empty()) return MValue();
  return MValue(mlib::ListBuild(items));
}

MValue Job::FnText(const FuncExpr* f) {
  const EntryRef* ref = f->Text.get();
  std::shared_ptr<Fragment> frag;
  if (f->TextInd) {
    MValue t;
    frag = Fragmentize('t', Eval(f->TextInd.get(), t).Str());
    ref = frag->Entry.get();
  }
  Target t;
  try {
    t = ResolveEntry(*ref, true);
  } catch (const MError& e) {
    if (e.Code == "NOLINE" || e.Code == "NOROUTINE") return MValue();
    throw;
  }
  if (!t.Rou) return MValue();
  if (t.Line == -1 && t.Label.empty()) return MValue(t.Rou->Name());  // $TEXT(+0)
  if (t.Line < 0 || t.Line >= static_cast<int>(t.Rou->LineCount())) return MValue();
  return MValue(t.Rou->Lines()[t.Line].Text);
}

MValue Job::FnStack(const FuncExpr* f) {
  if (f->Args.empty() || !f->Args[0]) throw MError("SYNTAX");
  std::int64_t level = EvalInt(f->Args[0].get());
  int current = StackLevel();
  bool inError = !FECode.empty();
  int errorTop = static_cast<int>(FErrorStack.size()) - 1;
  if (f->Args.size() == 1 || !f->Args[1]) {
    if (level == -1) return MValue::Int(inError && errorTop > current ? errorTop : current);
    if (level == 0) return MValue();
    if (level <= current) {
      switch (FFrames[static_cast<std::size_t>(level)].K) {
        case Frame::Extrinsic: return MValue("$$");
        case Frame::Xecute: return MValue("XECUTE");
        case Frame::Direct: return MValue();
        default: return MValue("DO");
      }
    }
    if (inError && level <= errorTop) return MValue("ERROR");
    return MValue();
  }
  MValue t;
  std::string what = UpperCase(Eval(f->Args[1].get(), t).Str());
  auto fromError = inError && level > current && level <= errorTop;
  if (what == "PLACE") {
    if (level >= 0 && level <= current) return MValue(FramePlace(static_cast<int>(level)));
    if (fromError) return MValue(FErrorStack[static_cast<std::size_t>(level)].first);
    return MValue();
  }
  if (what == "MCODE") {
    if (level >= 0 && level <= current) return MValue(FrameCode(static_cast<int>(level)));
    if (fromError) return MValue(FErrorStack[static_cast<std::size_t>(level)].second);
    return MValue();
  }
  if (what == "ECODE") {
    if (inError && level == (errorTop > current ? errorTop : current)) return MValue(FECode);
    return MValue();
  }
  throw MError("FUNCTION");
}

MValue Job::FnZu(const FuncExpr* f) {
  std::vector<MValue> args;
  for (const auto& a : f->Args) args.push_back(a ? EvalValue(a.get()) : MValue());
  if (args.empty()) throw MError("FUNCTION");
  std::int64_t code = args[0].ToInt();
  if (auto fn = FMachine.Registry().FindZu(code)) return fn(*this, args);
  switch (code) {
    case 5:  // current namespace, or switch to another
      if (args.size() > 1) SwitchNamespace(args[1].Str());
      return MValue(FNsName);
    case 55:  // language mode: there is one
      return MValue::Int(0);
    case 90: {
      std::vector<std::string> names = FMachine.Db().Namespaces();
      std::int64_t sub = args.size() > 1 ? args[1].ToInt() : -1;
      if (sub == 0) return MValue::Int(static_cast<std::int64_t>(names.size()));
      if (sub == 2 && args.size() > 3) {
        std::int64_t i = args[3].ToInt();
        if (i >= 1 && i <= static_cast<std::int64_t>(names.size())) return MValue(names[static_cast<std::size_t>(i - 1)]);
        return MValue();
      }
      if (sub == 10 && args.size() > 2) return MValue::Int(FMachine.Db().HasNamespace(UpperCase(args[2].Str())) ? 1 : 0);
      throw MError("FUNCTION");
    }
    default:
      throw MError("FUNCTION", "$ZU(" + std::to_string(code) + ")");
  }
}

MValue Job::FnView(const FuncExpr* f) {
  std::vector<MValue> args;
  for (const auto& a : f->Args) args.push_back(a ? EvalValue(a.get()) : MValue());
  if (args.empty()) throw MError("FUNCTION");
  if (auto fn = FMachine.Registry().FindView(args[0].Str())) return fn(*this, args);
  throw MError("FUNCTION", "$VIEW");
}

// ---------------------------------------------------------------- special variables

const MValue& Job::EvalSpecialVar(const SVarExpr* s, MValue& tmp) {
  switch (s->Id) {
    case SvId::Test: tmp.AssignInt(FTest ? 1 : 0); return tmp;
    case SvId::X: tmp.AssignInt(FX); return tmp;
    case SvId::Y: tmp.AssignInt(FY); return tmp;
    case SvId::Job: tmp.AssignInt(FNumber); return tmp;
    case SvId::Horolog: tmp = MValue(mlib::Horolog(mlib::LocalNow())); return tmp;
    case SvId::ZTimestamp: tmp = MValue(mlib::ZTimestamp(mlib::UtcNow())); return tmp;
    case SvId::ZHorolog: {
      using namespace std::chrono;
      auto us = duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
      char buf[40];
      std::snprintf(buf, sizeof buf, "%lld.%06lld", static_cast<long long>(us / 1000000), static_cast<long long>(us % 1000000));
      tmp = MValue::NumberText(mlib::Canonic(buf));
      return tmp;
    }
    case SvId::ECode: tmp = MValue(FECode); return tmp;
    case SvId::EStack: tmp.AssignInt(StackLevel() - FEStackBase); return tmp;
    case SvId::ETrap: tmp = MValue(FETrap); return tmp;
    case SvId::ZError: tmp = MValue(FZError); return tmp;
    case SvId::ZTrap:
      for (auto it = FFrames.rbegin(); it != FFrames.rend(); ++it)
        if (it->HasZTrap) {
          tmp = MValue(it->ZTrap);
          return tmp;
        }
      tmp.Clear();
      return tmp;
    case SvId::Stack: tmp.AssignInt(StackLevel()); return tmp;
    case SvId::Quit: {
      std::int64_t q = 0;
      for (auto it = FFrames.rbegin(); it != FFrames.rend(); ++it) {
        if (it->K == Frame::Xecute && it->InETrap) continue;
        if (it->K == Frame::Xecute || it->K == Frame::DotBlock) continue;
        q = it->K == Frame::Extrinsic ? 1 : 0;
        break;
      }
      tmp.AssignInt(q);
      return tmp;
    }
    case SvId::IO: tmp = MValue(FCurrent->Name()); return tmp;
    case SvId::Principal: tmp = MValue(FPrincipal->Name()); return tmp;
    case SvId::Key: tmp = MValue(FKey); return tmp;
    case SvId::Reference: case SvId::ZReference:
      tmp = FLastRefValid ? MValue(RefText(FLastRef)) : MValue();
      return tmp;
    case SvId::TLevel: tmp.AssignInt(FTLevel); return tmp;
    case SvId::ZNspace: case SvId::Namespace: tmp = MValue(FNsName); return tmp;
    case SvId::ZChild: tmp.AssignInt(FZChild); return tmp;
    case SvId::ZParent: tmp.AssignInt(FZParent); return tmp;
    case SvId::ZVersion: tmp = MValue(FMachine.Version()); return tmp;
    case SvId::ZPi: tmp = MValue::NumberText("3.141592653589793238"); return tmp;
    case SvId::Storage: case SvId::ZStorage: tmp.AssignInt(268435456); return tmp;
    case SvId::System: {
      char host[256] = {0};
      gethostname(host, sizeof host - 1);
      tmp = MValue(std::string(host) + ":ZELVAR");
      return tmp;
    }
    case SvId::ZName:
      for (auto it = FFrames.rbegin(); it != FFrames.rend(); ++it)
        if (it->Rou && !it->Rou->Name().empty()) {
          tmp = MValue(it->Rou->Name());
          return tmp;
        }
      tmp.Clear();
      return tmp;
    case SvId::ZTimezone: {
      std::time_t now = std::time(nullptr);
      std::tm tm{};
      localtime_r(&now, &tm);
      tmp.AssignInt(-tm.tm_gmtoff / 60);
      return tmp;
    }
    case SvId::Username: tmp = MValue(FUserName); return tmp;
    case SvId::ZEof: tmp.AssignInt(FZEof); return tmp;
    case SvId::ZA: case SvId::ZJob: tmp.AssignInt(0); return tmp;
    case SvId::Device: case SvId::ZB: case SvId::ZIO: case SvId::ZMode: case SvId::Roles:
      tmp.Clear();
      return tmp;
    case SvId::ZUnknown:
      break;
  }
  throw MError("SYNTAX", "$" + s->Name);
}

void Job::SetSpecialVar(SvId id, const std::string& name, const MValue& value) {
  switch (id) {
    case SvId::X: FX = value.ToInt(); if (FX < 0) FX = 0; return;
    case SvId::Y: FY = value.ToInt(); if (FY < 0) FY = 0; return;
    case SvId::ECode:
      if (value.Empty()) {
        FECode.clear();
        FErrorStack.clear();
        return;
      }
      FECode = value.Str();
      throw MError("ECODETRAP");
    case SvId::ETrap: FETrap = value.Str(); return;
    case SvId::ZTrap: {
      Frame& f = FFrames.back();
      f.HasZTrap = true;
      f.ZTrap = value.Str();
      return;
    }
    case SvId::ZError: FZError = value.Str(); return;
    case SvId::Key: FKey = value.Str(); return;
    case SvId::Test: FTest = value.Truth(); return;
    case SvId::ZNspace: case SvId::Namespace: SwitchNamespace(value.Str()); return;
    case SvId::Horolog: case SvId::ZTimezone: case SvId::ZMode: case SvId::Roles: case SvId::Device:
    case SvId::ZReference:
      return;
    default:
      throw MError("SYNTAX", "$" + name);
  }
}

}  // namespace zelvar::engine
