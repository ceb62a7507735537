// Error state and trapping: $ZERROR, $ECODE, $ZTRAP, $ETRAP.
#include "server/engine/Job.h"
#include "server/engine/JobInternal.h"
#include "server/engine/Machine.h"

namespace zelvar::engine {

// Walks the frames from the innermost outward and returns the place of the first frame that has a
// routine with a nonempty name, so frames with no routine or an unnamed one are passed over; if no
// frame qualifies, the result is an empty string.
std::string Job::CurrentPlace() const {
  for (auto it = FFrames.rbegin(); it != FFrames.rend(); ++it)
    if (it->Rou && !it->Rou->Name().empty()) return it->Rou->PlaceOf(it->Line);
  return {};
}

// Maps the engine's error code to a $ECODE entry. UNDEFINED gives M6 when the detail starts with
// '*' (as EvalLocal's "*name" does) and M7 otherwise. Any code without a mapping becomes "Z" plus
// the code, e.g. COMMAND gives ZCOMMAND.
std::string Job::ECodeOf(const MError& e) const {
  if (e.Code == "UNDEFINED") return !e.Detail.empty() && e.Detail[0] == '*' ? "M6" : "M7";
  if (e.Code == "DIVIDE") return "M9";
  if (e.Code == "NAKED") return "M1";
  if (e.Code == "NOLINE") return "M13";
  return "Z" + e.Code;
}

void Job::RecordError(const MError& e) {
  std::string place = CurrentPlace();
  FZError = "<" + e.Code + ">" + place + (e.Detail.empty() ? "" : " " + e.Detail);
  if (FZError.size() > 512) FZError.resize(512);
  // ECODETRAP errors still set $ZERROR but add nothing to $ECODE.
  if (e.Code != "ECODETRAP") {
    std::string code = ECodeOf(e);
    // $ECODE is a list that starts and ends with a comma. A first DIVIDE gives ",M9,", and a
    // following UNDEFINED with a '*' detail makes it ",M9,M6,". Past 512 characters the list
    // restarts with only the latest code.
    if (FECode.empty()) FECode = "," + code + ",";
    else FECode += code + ",";
    if (FECode.size() > 512) FECode = "," + code + ",";
  }
  // The stack as it was at the error, for $STACK while the error is handled.
  FErrorStack.clear();
  for (int level = 0; level < static_cast<int>(FFrames.size()); ++level)
    FErrorStack.emplace_back(FramePlace(level), FrameCode(level));
  // Tells TrapAt and CmdTry that this error is already recorded, so it is not recorded a second
  // time.
  FErrorRecorded = true;
}

bool Job::TrapAt(Frame& f, const MError& e, Flow& flow) {
  if (!FErrorRecorded) RecordError(e);
  // Only errors of M code are trapped; a job being stopped is not.
  if (f.HasZTrap && !f.ZTrap.empty()) {
    std::string zt = f.ZTrap;
    if (zt[0] == '*') zt.erase(0, 1);
    Target t;
    try {
      std::shared_ptr<Fragment> frag = Fragmentize('t', zt);
      t = ResolveEntry(*frag->Entry, false);
    } catch (const MError&) {
      return false;  // a trap that names no line: the error goes on down the stack
    }
    if (!t.Rou) return false;
    // The trap is taken: the flag is cleared so the next error records afresh, and the frame
    // resumes at the trap's line with that line's level.
    FErrorRecorded = false;
    f.Rou = t.Rou;
    f.Line = t.Line;
    f.Level = t.Rou->Lines()[t.Line].Level;
    flow = Flow::Continue;
    return true;
  }
  // $ETRAP runs at most once at a time per frame; InETrap keeps an error inside the trap code from
  // re-entering it.
  if (!FETrap.empty() && !f.InETrap) {
    std::string code = FETrap;
    FErrorRecorded = false;
    f.InETrap = true;
    std::shared_ptr<Fragment> frag;
    try {
      frag = Fragmentize('x', code);
    } catch (const MError&) {
      f.InETrap = false;
      return false;
    }
    if (!frag->Ok) {
      f.InETrap = false;
      return false;
    }
    // The trap code runs in its own XECUTE frame. That frame is popped whether the code returns or
    // throws, and InETrap is reset on both paths.
    Frame& x = PushFrame(Frame::Xecute);
    x.Rou = frag->Code;
    x.InETrap = true;
    Flow fl;
    try {
      fl = RunWithTraps(x);
    } catch (...) {
      PopFrame();
      f.InETrap = false;
      throw;
    }
    PopFrame();
    f.InETrap = false;
    if (fl == Flow::Goto) {
      f.Rou = std::move(FGotoRou);
      f.Line = FGotoLine;
      f.Level = f.Rou->Lines()[f.Line].Level;
      flow = Flow::Continue;
      return true;
    }
    // If the trap code cleared $ECODE, the error counts as handled and the frame quits. An
    // extrinsic frame that has no quit value gets an empty one.
    if (FECode.empty()) {
      flow = Flow::Quit;
      if (f.K == Frame::Extrinsic && !FQuitHasValue) {
        FQuitValue = MValue();
        FQuitHasValue = true;
      }
      return true;
    }
    // $ECODE is still set, so the error stays recorded and goes on down the stack.
    FErrorRecorded = true;
    return false;
  }
  return false;
}

}  // namespace zelvar::engine
