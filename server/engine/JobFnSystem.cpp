// The other intrinsic functions: $SELECT, $CASE, $RANDOM, $TEXT, $STACK, $VIEW, $ZUTIL,
// numbers ($ZABS, $ZSQR, $ZHEX, ...), dates and times, objects, $NOW.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <random>

#include "server/engine/Job.h"
#include "server/engine/JobInternal.h"
#include "server/engine/Machine.h"
#include "server/engine/Symbols.h"
#include "server/engine/mlib/MFunctions.h"
#include "server/engine/mlib/MNumber.h"
#include "server/storage/Database.h"

namespace zelvar::engine {

namespace {

// An absent argument maps to nullopt and a present one to its integer value, leaving the default
// to the library.
std::optional<std::int64_t> OptInt(Job&, const MValue* v) {
  if (!v) return std::nullopt;
  return v->ToInt();
}

// Accepts an optional sign, then digits with an optional fraction and at least one digit overall,
// then an optional E or e with an optional sign and at least one digit, and nothing after that. So
// "-.5" and "1E+3" pass, while ".", "1e" and " 1" fail.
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

// Multiplies the mantissa by ten to the exponent, e.g. mantissa 15 with exponent -1 gives 1.5.
// Digits beyond a double's precision are lost.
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

// Each case leaves its value in tmp and returns it, except $SELECT and $CASE. Those return
// whatever Eval returns for the chosen expression, so the result may refer to something other than
// tmp.
const MValue& Job::EvalSystemFunction(const FuncExpr* f, MValue& tmp) {
  const auto& argv = f->Args;
  const std::size_t n = argv.size();
  FnArgs args(*this, f);
  MValue v0t, v1t, v2t, v3t;
  switch (f->Id) {
    case FuncId::Select:
      // Args holds the conditions and Args2 the values at the same index. Conditions are evaluated
      // left to right until one is true, later ones are not evaluated, and if none is true the
      // call raises <SELECT>.
      for (std::size_t i = 0; i < n; ++i) {
        if (EvalTruth(argv[i].get())) return Eval(f->Args2[i].get(), tmp);
      }
      throw MError("SELECT");
    case FuncId::Case: {
      const MValue* sel = args.Val(0, v0t);
      // The selector is always copied into v0t, since each case value evaluated below may run code
      // that changes a variable sel could point into.
      if (sel != &v0t) {
        v0t = *sel;
        sel = &v0t;
      }
      // Args[0] is the selector, so case value i pairs with result Args2[i-1]. Matching compares
      // string forms, so a case "01" does not match a selector of 1; an unmatched call raises
      // <ILLEGAL VALUE> unless a default is given.
      for (std::size_t i = 1; i < n; ++i) {
        MValue t;
        if (Eval(argv[i].get(), t).Str() == sel->Str()) return Eval(f->Args2[i - 1].get(), tmp);
      }
      if (f->Default) return Eval(f->Default.get(), tmp);
      throw MError("ILLEGAL VALUE");
    }
    case FuncId::Random: {
      args.Need(1);
      std::int64_t range = EvalInt(argv[0].get());
      // The result lies in 0 to range-1, e.g. $R(6) gives 0 to 5. The generator is seeded once per
      // thread, on first use.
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
    case FuncId::IsObject: {
      args.Need(1);
      const MValue* v = args.Val(0, v0t);
      std::int64_t r = 0;
      // The result is 0 for any value that is not a reference, 1 when ObjectOf resolves it, and -1
      // when ObjectOf raises an MError.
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
      args.Need(1);
      tmp.AssignInt(IsValidNumber(args.Str(0, v0t)) ? 1 : 0);
      return tmp;
    case FuncId::Number: {
      args.Need(1);
      std::string s = args.Str(0, v0t);
      // Only text that IsValidNumber accepts is converted; anything else, e.g. "12abc", gives the
      // empty value.
      tmp = IsValidNumber(s) ? MValue(s).ToNumber() : MValue();
      return tmp;
    }
    case FuncId::ZAbs: {
      args.Need(1);
      const MValue* v = args.Val(0, v0t);
      // INT64_MIN is kept off the integer path because its negation overflows; it goes through
      // MNum negation instead.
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
      args.Need(1);
      double d = ToDouble(*args.Val(0, v0t));
      if (d < 0) throw MError("ILLEGAL VALUE");
      tmp = FromDouble(std::sqrt(d));
      return tmp;
    }
    case FuncId::ZPower: {
      args.Need(2);
      tmp = MValue::Num(mlib::Pow(args.Val(0, v0t)->NumValue(), args.Val(1, v1t)->NumValue()));
      return tmp;
    }
    case FuncId::ZBoolean: {
      args.Need(3);
      std::int64_t a = EvalInt(argv[0].get()), b = EvalInt(argv[1].get()), op = EvalInt(argv[2].get());
      if (op < 0 || op > 15) throw MError("FUNCTION");
      std::uint64_t r = 0;
      for (int bit = 0; bit < 64; ++bit) {
        int x = (a >> bit) & 1, y = (b >> bit) & 1;
        int idx = (x << 1) | y;  // op bits: 8 = 1,1; 4 = 1,0; 2 = 0,1; 1 = 0,0
        // For each of the 64 bits, idx = 2x + y and the result bit is bit 3 - idx of op. So with a
        // = 12 and b = 10, op 1 gives 8 (both bits set), op 7 gives 14 and op 15 gives -1.
        int res = (op >> (3 - idx)) & 1;
        if (res) r |= (1ULL << bit);
      }
      tmp.AssignInt(static_cast<std::int64_t>(r));
      return tmp;
    }
    case FuncId::ZHex: {
      args.Need(1);
      const MValue* v = args.Val(0, v0t);
      char buf[32];
      // Numbers and canonic text are printed in upper-case hex, with a leading minus for
      // negatives: 255 gives "FF" and -26 gives "-1A". Any other text is read as hex in either
      // case, so "-1a" gives -26.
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
          // Checked before the multiply: x above INT64_MAX >> 4 would overflow. So
          // "7FFFFFFFFFFFFFFF" is the largest value accepted, and "8000000000000000" raises, as
          // does any non-hex character or an empty digit string.
          if (d < 0 || x > (INT64_MAX >> 4)) throw MError("ILLEGAL VALUE");
          x = x * 16 + d;
        }
        tmp.AssignInt(neg ? -x : x);
      }
      return tmp;
    }
    case FuncId::ZDate: {
      args.Need(1);
      std::string h = args.Str(0, v0t);
      std::optional<std::int64_t> fmt = OptInt(*this, args.Val(1, v1t));
      std::optional<std::string> months;
      if (const MValue* m = args.Val(2, v2t)) months = m->Str();
      std::optional<std::int64_t> yearOpt = OptInt(*this, args.Val(3, v3t));
      std::optional<std::string> err;
      MValue et;
      // The ninth argument, at index 8, is passed to the library as err when present.
      if (const MValue* e = args.Val(8, et)) err = e->Str();
      tmp = MValue(mlib::ZDate(h, fmt, months, yearOpt, err));
      return tmp;
    }
    case FuncId::ZDateH: {
      args.Need(1);
      std::string text = args.Str(0, v0t);
      std::optional<std::int64_t> fmt = OptInt(*this, args.Val(1, v1t));
      std::optional<std::string> err;
      MValue et;
      if (const MValue* e = args.Val(8, et)) err = e->Str();
      tmp = MValue::NumberText(mlib::ZDateH(text, fmt, err));
      return tmp;
    }
    case FuncId::ZTime: {
      args.Need(1);
      std::string secs = args.Str(0, v0t);
      std::optional<std::int64_t> fmt = OptInt(*this, args.Val(1, v1t));
      std::optional<std::int64_t> prec = OptInt(*this, args.Val(2, v2t));
      tmp = MValue(mlib::ZTime(secs, fmt, prec));
      return tmp;
    }
    case FuncId::ZTimeH: {
      args.Need(1);
      std::string text = args.Str(0, v0t);
      std::optional<std::int64_t> fmt = OptInt(*this, args.Val(1, v1t));
      tmp = MValue::NumberText(mlib::ZTimeH(text, fmt));
      return tmp;
    }
    case FuncId::ZDateTime: {
      args.Need(1);
      std::string h = args.Str(0, v0t);
      std::optional<std::int64_t> dfmt = OptInt(*this, args.Val(1, v1t));
      std::optional<std::int64_t> tfmt = OptInt(*this, args.Val(2, v2t));
      // h is split at its first comma, e.g. "47117,3600" gives ZDate of "47117" and ZTime of
      // "3600", joined by a space. Without a comma the time part is "0".
      std::size_t comma = h.find(',');
      std::string day = h.substr(0, comma);
      std::string secs = comma == std::string::npos ? "0" : h.substr(comma + 1);
      tmp = MValue(mlib::ZDate(day, dfmt, std::nullopt, std::nullopt) + " " + mlib::ZTime(secs, tfmt, std::nullopt));
      return tmp;
    }
    case FuncId::ZDateTimeH: {
      args.Need(1);
      std::string text = args.Str(0, v0t);
      std::optional<std::int64_t> dfmt = OptInt(*this, args.Val(1, v1t));
      // The inverse split takes the date text up to the first space and the time text after it,
      // converts each and joins them with a comma. With no space the time is "0".
      std::size_t space = text.find(' ');
      std::string d = mlib::ZDateH(text.substr(0, space), dfmt);
      std::string t = space == std::string::npos ? "0" : mlib::ZTimeH(text.substr(space + 1), std::nullopt);
      tmp = MValue(d + "," + t);
      return tmp;
    }
    case FuncId::ZSearch:
      // $ZSEARCH yields the empty value, and its arguments are never evaluated.
      tmp.Clear();
      return tmp;
    case FuncId::ClassMethod: case FuncId::Method: case FuncId::Property: {
      args.Need(2);
      MValue target = EvalValue(argv[0].get());
      // name must be read here, because the vector declared next reuses the name args and hides
      // the FnArgs object for the rest of this case.
      std::string name = args.Str(1, v1t);
      std::vector<CallArg> args;
      for (std::size_t i = 2; i < n; ++i) {
        CallArg c;
        // An omitted argument keeps Given false, so the callee can tell it apart from an empty
        // string.
        if (argv[i]) {
          c.Value = EvalValue(argv[i].get());
          c.Given = true;
        }
        args.push_back(std::move(c));
      }
      CheckStack();
      if (f->Id == FuncId::ClassMethod) {
        // Class methods are looked up by class name and method name. On a miss, the error names
        // the class when the class is unknown and the method otherwise.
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
      args.Need(1);
      if (EvalInt(argv[0].get()) != 1) throw MError("FUNCTION");
      tmp.AssignInt(3);
      return tmp;
    }
    case FuncId::Now: {
      // $NOW(tzmins): $HOROLOG with fractional seconds, for a zone given in minutes west of
      // Greenwich; without one the zone of $ZTIMEZONE in standard time (the dialect's $NOW
      // follows no daylight saving).
      std::int64_t west;
      // An explicit argument overrides the local zone. Otherwise tzset refreshes the POSIX
      // timezone global, which holds seconds west of UTC, and that value is converted to minutes.
      if (n > 0 && argv[0]) {
        west = EvalInt(argv[0].get());
      } else {
        tzset();
        west = static_cast<std::int64_t>(timezone / 60);
      }
      if (west < -1440 || west > 1440) throw MError("ILLEGAL VALUE");
      using namespace std::chrono;
      std::int64_t us = duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
      us -= west * 60 * 1000000;
      // Floor division keeps frac and inDay non-negative before the epoch: us = -1 gives secs = -1
      // and frac = 999999.
      std::int64_t secs = us >= 0 ? us / 1000000 : (us - 999999) / 1000000;
      std::int64_t frac = us - secs * 1000000;
      std::int64_t days = (secs >= 0 ? secs / 86400 : (secs - 86399) / 86400);
      // Example: west 0 and us = 86400500000 give days 1, inDay 0 and frac 500000, printed as
      // "47118,0.500000".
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

MValue Job::FnText(const FuncExpr* f) {
  // A direct reference comes from the parse tree. For $TEXT(@x) the text is parsed as a 't'
  // fragment, and frag keeps that parse alive so ref stays valid until the function returns.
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
    // A missing line or routine yields the empty value; any other error from resolving the entry
    // propagates.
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
    // Level -1 names the deepest level: the current one, or the deeper top of the error stack
    // while FECode is non-empty.
    if (level == -1) return MValue::Int(inError && errorTop > current ? errorTop : current);
    if (level == 0) return MValue();
    // Live levels report how they were entered. Levels beyond them that lie within the error stack
    // report "ERROR", but only while an error is pending.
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
  // The upper-casing makes the code name case-insensitive, so "place" matches; an unknown name
  // raises <FUNCTION>.
  std::string what = UpperCase(Eval(f->Args[1].get(), t).Str());
  // Levels above the current one can be answered only from the error stack, whose entries hold the
  // place first and the code second.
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
    // ECODE is reported only at the level that -1 would return, and only while an error is
    // pending.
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
  // A handler registered for the code takes precedence, so it replaces any built-in case below
  // with the same number.
  if (auto fn = FMachine.Registry().FindZu(code)) return fn(*this, args);
  switch (code) {
    case 5:  // current namespace, or switch to another
      // With a second argument the namespace is switched first, and FNsName is read after the
      // switch.
      if (args.size() > 1) SwitchNamespace(args[1].Str());
      return MValue(FNsName);
    case 55:  // language mode: there is one
      return MValue::Int(0);
    case 90: {
      std::vector<std::string> names = FMachine.Db().Namespaces();
      // Subfunction 0 counts namespaces. Subfunction 2 returns the i-th name, 1-based, from the
      // fourth argument, or empty when out of range. Subfunction 10 tests an upper-cased name, and
      // anything else, including a missing subfunction, raises.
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
  // The first argument, as a string, selects a registered handler, which receives every evaluated
  // argument including that first one.
  if (auto fn = FMachine.Registry().FindView(args[0].Str())) return fn(*this, args);
  throw MError("FUNCTION", "$VIEW");
}

}  // namespace zelvar::engine
