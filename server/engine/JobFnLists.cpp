// Intrinsic functions on $LIST values.
#include <optional>
#include <vector>

#include "server/engine/Job.h"
#include "server/engine/JobInternal.h"
#include "server/engine/mlib/MFunctions.h"

namespace zelvar::engine {

// Evaluates the $LIST intrinsic functions by switching on the function id, reading arguments
// through FnArgs and EvalInt, and passing the list-encoded strings to mlib helpers. Each case
// writes its result into the caller's tmp and returns a reference to it, so the result lives as
// long as tmp. An absent or null entry in Args means an omitted argument and takes a default:
// position 1, delimiter "," or flag 0. $LISTBUILD goes through FnListBuild, and an unknown id
// throws FUNCTION with the function's name.
const MValue& Job::EvalListFunction(const FuncExpr* f, MValue& tmp) {
  const auto& argv = f->Args;
  const std::size_t n = argv.size();
  FnArgs args(*this, f);
  MValue v0t, v1t, v2t;
  switch (f->Id) {
    case FuncId::ListBuild:
      tmp = FnListBuild(f);
      return tmp;
    case FuncId::List: {
      args.Need(1);
      std::string list = args.Str(0, v0t);
      // A non-null third argument selects the range form, with the start defaulting to 1, so
      // $LIST(x,,3) returns elements 1 through 3.
      if (n > 2 && argv[2]) {
        std::int64_t from = argv[1] ? EvalInt(argv[1].get()) : 1;
        tmp = MValue(mlib::ListRange(list, from, EvalInt(argv[2].get())));
        return tmp;
      }
      std::int64_t pos = n > 1 && argv[1] ? EvalInt(argv[1].get()) : 1;
      auto e = mlib::ListElement(list, pos);
      // In the single-element form, an element that is missing or undefined is an error, unlike
      // $LISTGET, which falls back to a default.
      if (!e) throw MError("NULL VALUE");
      tmp = MValue(std::move(*e));
      return tmp;
    }
    case FuncId::ListGet: {
      args.Need(1);
      std::string list = args.Str(0, v0t);
      std::int64_t pos = n > 1 && argv[1] ? EvalInt(argv[1].get()) : 1;
      auto e = mlib::ListElement(list, pos);
      if (e) tmp = MValue(std::move(*e));
      else tmp = MValue(args.Str(2, v2t));
      return tmp;
    }
    case FuncId::ListData: {
      args.Need(1);
      std::string list = args.Str(0, v0t);
      std::int64_t pos = n > 1 && argv[1] ? EvalInt(argv[1].get()) : 1;
      tmp.AssignInt(mlib::ListData(list, pos));
      return tmp;
    }
    case FuncId::ListFind: {
      args.Need(2);
      std::string list = args.Str(0, v0t);
      std::string value = args.Str(1, v1t);
      // The search begins after position 'after', and 0 searches from the first element.
      std::int64_t after = n > 2 && argv[2] ? EvalInt(argv[2].get()) : 0;
      tmp.AssignInt(mlib::ListFind(list, value, after));
      return tmp;
    }
    case FuncId::ListLength:
      args.Need(1);
      tmp.AssignInt(mlib::ListLength(args.Str(0, v0t)));
      return tmp;
    case FuncId::ListSame:
      args.Need(2);
      tmp.AssignInt(mlib::ListSame(args.Str(0, v0t), args.Str(1, v1t)) ? 1 : 0);
      return tmp;
    case FuncId::ListValid:
      args.Need(1);
      tmp.AssignInt(mlib::ListValid(args.Str(0, v0t)) ? 1 : 0);
      return tmp;
    case FuncId::ListToString: {
      args.Need(1);
      std::string list = args.Str(0, v0t);
      std::string delim = n > 1 && argv[1] ? args.Str(1, v1t) : ",";
      std::int64_t flag = n > 2 && argv[2] ? EvalInt(argv[2].get()) : 0;
      // Only bit 0 of the flag reaches ListToString, so flags 1 and 3 act alike.
      tmp = MValue(mlib::ListToString(list, delim, (flag & 1) != 0));
      return tmp;
    }
    case FuncId::ListFromString: {
      args.Need(1);
      std::string s = args.Str(0, v0t);
      std::string delim = n > 1 && argv[1] ? args.Str(1, v1t) : ",";
      tmp = MValue(mlib::ListFromString(s, delim));
      return tmp;
    }
    case FuncId::ListNext: {
      // $LISTNEXT(list,.ptr,.value): ptr counts the elements taken so far.
      args.Need(1);
      if (f->RefArgs.size() != 2) throw MError("SYNTAX");
      std::string list = args.Str(0, v0t);
      LocalVar& ptr = EnsureVar(f->RefArgs[0].Sym);
      std::int64_t taken = ptr.HasValue ? ptr.Value.ToInt() : 0;
      // A negative pointer or one at the end stops the walk with 0 and leaves both variables
      // unchanged, so with 3 elements a ptr of 3 returns 0.
      if (taken < 0 || taken >= mlib::ListLength(list)) {
        tmp.AssignInt(0);
        return tmp;
      }
      auto e = mlib::ListElement(list, taken + 1);
      // The pointer moves forward even for an undefined element, and the value variable is then
      // cleared rather than keeping the previous element.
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
    default:
      throw MError("FUNCTION", "$" + f->Name);
  }
}

// Builds a list from every argument in order: an omitted argument becomes an empty slot (nullopt),
// and a present one keeps its string together with whether it is a number. With no arguments at
// all the result is the empty value.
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

}  // namespace zelvar::engine
