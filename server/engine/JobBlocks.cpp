// The block syntax of the dialect: IF {} ELSEIF {} ELSE {}, FOR {}, WHILE {}, DO {} WHILE,
// TRY {} CATCH {} with THROW and the exception objects, RETURN and CONTINUE. A block body
// runs in the frame of the line that holds it; none of these commands reads or sets $TEST.
#include "server/engine/Job.h"
#include "server/engine/JobInternal.h"
#include "server/engine/Machine.h"
#include "server/engine/Registries.h"
#include "server/engine/Symbols.h"

namespace zelvar::engine {

namespace {

// Numbers the dialect gives some errors in an exception's Code; others give 0.
int ErrorNumber(const std::string& code) {
  if (code == "SYNTAX") return 8;
  if (code == "UNDEFINED") return 9;
  if (code == "DIVIDE") return 18;
  return 0;
}

class ExceptionObject final : public MObject {
 public:
  ExceptionObject(std::string cls, MValue name, MValue code, MValue location, MValue data)
      : FClass(std::move(cls)), FName(std::move(name)), FCode(std::move(code)),
        FLocation(std::move(location)), FData(std::move(data)) {}

  std::string ClassName() const override { return FClass; }

  MValue Call(Job& job, std::string_view method, std::vector<CallArg>& args) override {
    if (method == "AsStatus") {
      std::string text = FClass == "%Exception.SystemException"
                             ? "ERROR #5002: ObjectScript error: " + FName.Str() + FLocation.Str() +
                                   (FData.Empty() ? "" : " *" + FData.Str())
                             : "ERROR #5001: " + FName.Str() + (FData.Empty() ? "" : " " + FData.Str());
      return MValue("0 " + text);
    }
    if (method == "DisplayString") {
      return MValue(FName.Str() + " " + FCode.Str() + " " + FLocation.Str() +
                    (FData.Empty() ? "" : " " + FData.Str()));
    }
    if (method == "Log") return MValue("1");
    return MObject::Call(job, method, args);
  }

  MValue Get(Job& job, std::string_view property) override {
    if (property == "Name") return FName;
    if (property == "Code") return FCode;
    if (property == "Location") return FLocation;
    if (property == "Data") return FData;
    return MObject::Get(job, property);
  }

  void Set(Job& job, std::string_view property, const MValue& value) override {
    if (property == "Name") FName = value;
    else if (property == "Code") FCode = value;
    else if (property == "Location") FLocation = value;
    else if (property == "Data") FData = value;
    else MObject::Set(job, property, value);
  }

 private:
  std::string FClass;
  MValue FName, FCode, FLocation, FData;
};

MValue ArgValue(std::vector<CallArg>& args, std::size_t i) {
  return i < args.size() && args[i].Given ? args[i].Value : MValue();
}

}  // namespace

void RegisterExceptionClasses(Registries& registry) {
  for (const char* cls : {"%Exception.General", "%Exception.SystemException", "%Exception.StatusException"}) {
    std::string name = cls;
    registry.AddClassMethod(cls, "%New", [name](Job& job, std::vector<CallArg>& args) {
      return job.NewObject(std::make_shared<ExceptionObject>(name, ArgValue(args, 0), ArgValue(args, 1),
                                                             ArgValue(args, 2), ArgValue(args, 3)));
    });
  }
}

Job::Flow Job::RunBody(const BlockClause& clause) {
  // The frame's line follows the body's source lines, so that an error, $STACK and the
  // debugger name the line the command is on; it is put back when the body is done (after
  // an error it stays where the error was).
  Frame& f = FFrames.back();
  const int line = f.Line;
  const int segOff = f.SegOff;
  const int top = line - segOff;
  // An error may leave while frames above are unwound: only then is the frame looked up again.
  struct Restore {
    Job& J;
    std::size_t Level;
    int SegOff;
    bool Unwinding = true;
    ~Restore() {
      if (Unwinding && J.FFrames.size() > Level) J.FFrames[Level].SegOff = SegOff;
    }
  } restore{*this, FFrames.size() - 1, segOff};
  for (const auto& segment : clause.Body) {
    const int off = segment->Cmds.empty() ? segOff : segment->Cmds[0].LineOff;
    f.Line = top + off;
    f.SegOff = off;
    Flow fl = ExecLine(*segment, 0);
    // A line-oriented IF or ELSE inside the block ends only its own line.
    if (fl == Flow::Continue || fl == Flow::NextLine) continue;
    if (fl != Flow::Goto) f.Line = line;
    f.SegOff = segOff;
    restore.Unwinding = false;
    return fl;
  }
  f.Line = line;
  f.SegOff = segOff;
  restore.Unwinding = false;
  return Flow::Continue;
}

bool Job::AllTrue(const std::vector<ExprPtr>& conds) {
  for (const auto& c : conds)
    if (!EvalTruth(c.get())) return false;
  return true;
}

Job::Flow Job::LoopTurn(Flow fl, bool& leave) {
  // What one turn of a block loop's body means for the loop: QUIT leaves the loop (and the
  // frame too when it carries a value or is RETURN), CONTINUE goes on with the next turn.
  leave = false;
  switch (fl) {
    case Flow::Continue: case Flow::NextLine: case Flow::LoopNext:
      return Flow::Continue;
    case Flow::Quit:
      leave = true;
      return FQuitHasValue || FReturning ? Flow::Quit : Flow::Continue;
    default:
      leave = true;
      return fl;
  }
}

Job::Flow Job::CmdBlockIf(const Command& c) {
  for (const BlockClause& clause : c.Clauses) {
    if (clause.Kind != CmdId::Else && !AllTrue(clause.Conds)) continue;
    return RunBody(clause);
  }
  return Flow::Continue;
}

Job::Flow Job::CmdWhile(const Command& c) {
  Frame& f = FFrames.back();
  ++f.ForDepth;
  struct Depth {
    Frame& F;
    ~Depth() { --F.ForDepth; }
  } depth{f};
  const BlockClause& clause = c.Clauses[0];
  for (;;) {
    if (FAttention.load(std::memory_order_relaxed)) CheckAttention();
    if (c.Id == CmdId::While && !AllTrue(clause.Conds)) return Flow::Continue;
    bool leave;
    Flow out = LoopTurn(RunBody(clause), leave);
    if (leave) return out;
    if (c.Id == CmdId::BlockDo && (clause.Conds.empty() || !AllTrue(clause.Conds))) return Flow::Continue;
  }
}

Job::Flow Job::CmdTry(const Command& c) {
  const BlockClause& body = c.Clauses[0];
  const BlockClause& handler = c.Clauses[1];
  const std::string savedECode = FECode;
  const std::size_t frames = FFrames.size();
  const int line = FFrames.back().Line;
  MValue exception;
  try {
    Flow fl = RunBody(body);
    // An argumentless QUIT leaves the TRY block for what follows the CATCH block.
    if (fl == Flow::Quit && !FQuitHasValue && !FReturning && FFrames.back().ForDepth == 0) return Flow::Continue;
    return fl;
  } catch (const MError& e) {
    if (FFrames.size() != frames) throw;  // not ours: a frame above did not unwind
    if (!FErrorRecorded) RecordError(e);
    FFrames.back().Line = line;
    FErrorRecorded = false;
    FECode = savedECode;
    if (e.Code == "THROW" && !FThrown.Empty()) {
      exception = FThrown;
    } else {
      // "<DIVIDE>x+1^ROU *detail": name, place, detail.
      std::size_t close = FZError.find('>');
      std::string rest = close == std::string::npos ? std::string() : FZError.substr(close + 1);
      std::size_t space = rest.find(' ');
      std::string place = rest.substr(0, space);
      std::string data = e.Detail;
      if (!data.empty() && data[0] == '*') data.erase(0, 1);
      exception = NewObject(std::make_shared<ExceptionObject>(
          "%Exception.SystemException", MValue("<" + e.Code + ">"), MValue::Int(ErrorNumber(e.Code)),
          MValue(place), MValue(data)));
    }
    FThrown.Clear();
  }
  if (handler.CatchVar) {
    RefScope r(*this);
    Resolve(handler.CatchVar.get(), *r);
    RefSet(*r, exception);
  }
  FCatching.push_back(exception);
  struct Pop {
    std::vector<MValue>& V;
    ~Pop() { V.pop_back(); }
  } pop{FCatching};
  return RunBody(handler);
}

Job::Flow Job::CmdThrow(const Command& c) {
  MValue oref;
  if (c.Argless) {
    if (FCatching.empty()) throw MError("COMMAND");
    oref = FCatching.back();
  } else {
    const auto& a = static_cast<const ExprArg&>(*c.Args[0]);
    if (a.Indirect) throw MError("SYNTAX");
    oref = EvalValue(a.Value.get());
  }
  std::shared_ptr<MObject> obj = ObjectOf(oref);
  MValue name = obj->Get(*this, "Name");
  FThrown = oref;
  throw MError("THROW", "*" + name.Str());
}

Job::Flow Job::CmdReturn(const Command& c) {
  Flow fl = CmdQuit(c);
  FReturning = true;
  return fl;
}

}  // namespace zelvar::engine
