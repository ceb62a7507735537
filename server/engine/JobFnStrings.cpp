// Intrinsic functions on strings: $PIECE, $EXTRACT, $LENGTH, $FIND, $JUSTIFY, $TRANSLATE and
// their kin. The pure work is in the function library; here arguments are evaluated and
// defaults applied.
#include "server/engine/Job.h"
#include "server/engine/JobInternal.h"
#include "server/engine/mlib/MFunctions.h"

namespace zelvar::engine {

// Each case checks its required arguments with Need and evaluates the rest through FnArgs or
// EvalInt. It runs the library routine, leaves the result in tmp and returns tmp; an id with no
// case here raises <FUNCTION> naming it.
const MValue& Job::EvalStringFunction(const FuncExpr* f, MValue& tmp) {
  const auto& argv = f->Args;
  const std::size_t n = argv.size();
  FnArgs args(*this, f);
  MValue v0t, v1t, v2t, v3t;
  switch (f->Id) {
    case FuncId::Piece: {
      args.Need(2);
      const MValue* s = args.Val(0, v0t);
      // s may point into a variable's own value. When evaluating the delimiter can run code, the
      // value is first copied into v0t, so a change to that variable cannot alter the string being
      // split.
      if (argv[1]->SideEffects && s != &v0t) {
        v0t = *s;
        s = &v0t;
      }
      const MValue* d = args.Val(1, v1t);
      // Absent positions default to from = 1 and to = from, so $P(s,d) gives piece 1 and $P(s,d,3)
      // gives piece 3 alone.
      std::int64_t from = n > 2 && argv[2] ? EvalInt(argv[2].get()) : 1;
      std::int64_t to = n > 3 && argv[3] ? EvalInt(argv[3].get()) : from;
      // Into tmp's own buffer (assign copies safely even when s is tmp itself).
      tmp.Assign(mlib::PieceView(s->View(), d->View(), from, to));
      return tmp;
    }
    case FuncId::Extract: {
      args.Need(1);
      const MValue* s = args.Val(0, v0t);
      if (n > 1 && argv[1] && argv[1]->SideEffects && s != &v0t) {
        v0t = *s;
        s = &v0t;
      }
      // Same defaults as $PIECE: $E(s) is the first character, $E(s,4) the fourth alone, $E(s,2,4)
      // characters 2 through 4.
      std::int64_t from = n > 1 && argv[1] ? EvalInt(argv[1].get()) : 1;
      std::int64_t to = n > 2 && argv[2] ? EvalInt(argv[2].get()) : from;
      tmp.Assign(mlib::ExtractView(s->View(), from, to));
      return tmp;
    }
    case FuncId::Length: {
      args.Need(1);
      const MValue* s = args.Val(0, v0t);
      // With a second argument the result is the number of d-delimited pieces in s; without one it
      // is the size of s.
      if (n > 1 && argv[1]) {
        if (argv[1]->SideEffects && s != &v0t) {
          v0t = *s;
          s = &v0t;
        }
        std::string d = args.Str(1, v1t);
        tmp.AssignInt(mlib::PieceCount(s->Str(), d));
      } else {
        tmp.AssignInt(static_cast<std::int64_t>(s->Size()));
      }
      return tmp;
    }
    case FuncId::Ascii: {
      args.Need(1);
      std::string s = args.Str(0, v0t);
      // The position defaults to 1, the first character.
      std::int64_t pos = n > 1 && argv[1] ? EvalInt(argv[1].get()) : 1;
      tmp.AssignInt(mlib::Ascii(s, pos));
      return tmp;
    }
    case FuncId::Char: {
      std::string out;
      // There is no Need call here. Each given argument adds one character, absent ones are
      // skipped, and $C() with no arguments yields the empty string.
      for (std::size_t i = 0; i < n; ++i) {
        if (!argv[i]) continue;
        out += mlib::Char(EvalInt(argv[i].get()));
      }
      tmp = MValue(std::move(out));
      return tmp;
    }
    case FuncId::Find: {
      args.Need(2);
      std::string s = args.Str(0, v0t);
      std::string sub = args.Str(1, v1t);
      std::int64_t start = n > 2 && argv[2] ? EvalInt(argv[2].get()) : 1;
      tmp.AssignInt(mlib::Find(s, sub, start));
      return tmp;
    }
    case FuncId::FNumber: {
      args.Need(2);
      std::string num = args.Str(0, v0t);
      std::string fmt = args.Str(1, v1t);
      // dec stays empty unless a third argument is given, so the library can tell the two-argument
      // form from the three-argument one.
      std::optional<std::int64_t> dec;
      if (n > 2 && argv[2]) dec = EvalInt(argv[2].get());
      tmp = MValue(mlib::FNumber(num, fmt, dec));
      return tmp;
    }
    case FuncId::Justify: {
      args.Need(2);
      std::string s = args.Str(0, v0t);
      // No absence check is needed, because Need(2) has already guaranteed argument 1.
      std::int64_t w = EvalInt(argv[1].get());
      if (n > 2 && argv[2]) tmp = MValue(mlib::Justify3(s, w, EvalInt(argv[2].get())));
      else tmp = MValue(mlib::Justify(s, w));
      return tmp;
    }
    case FuncId::Translate: {
      args.Need(2);
      std::string s = args.Str(0, v0t);
      std::string from = args.Str(1, v1t);
      // Str gives the empty string for an absent argument, so a missing third argument reaches
      // Translate as an empty string.
      std::string to = args.Str(2, v2t);
      tmp = MValue(mlib::Translate(s, from, to));
      return tmp;
    }
    case FuncId::Reverse:
      args.Need(1);
      tmp = MValue(mlib::Reverse(args.Str(0, v0t)));
      return tmp;
    case FuncId::ZConvert: {
      args.Need(2);
      std::string s = args.Str(0, v0t);
      std::string mode = args.Str(1, v1t);
      std::string table = args.Str(2, v2t);
      tmp = MValue(mlib::ZConvert(s, mode, table));
      return tmp;
    }
    case FuncId::ZStrip: {
      args.Need(2);
      std::string s = args.Str(0, v0t);
      std::string action = args.Str(1, v1t);
      // Arguments 2 and 3 may be absent and then arrive as empty strings.
      std::string remove = args.Str(2, v2t);
      std::string keep = args.Str(3, v3t);
      tmp = MValue(mlib::ZStrip(s, action, remove, keep));
      return tmp;
    }
    default:
      throw MError("FUNCTION", "$" + f->Name);
  }
}

}  // namespace zelvar::engine
