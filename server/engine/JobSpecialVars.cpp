// Special variables: reading $TEST, $HOROLOG, $ECODE, ... and setting those that can be set.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>

#include "engine/Job.h"
#include "engine/JobInternal.h"
#include "engine/Machine.h"
#include "engine/mlib/MFunctions.h"

namespace zelvar::engine {

// Writes the special variable's value into tmp and returns tmp, so the caller can use the
// reference without another copy. Unknown ids throw SYNTAX naming the variable.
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
      // Seconds of the steady clock with a six-digit fraction: 12345678901 microseconds prints as
      // 12345.678901 before Canonic reduces it to canonical number form. The clock is monotonic,
      // but its origin is not calendar time.
      auto us = duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
      char buf[40];
      std::snprintf(buf, sizeof buf, "%lld.%06lld", static_cast<long long>(us / 1000000), static_cast<long long>(us % 1000000));
      tmp = MValue::NumberText(mlib::Canonic(buf));
      return tmp;
    }
    case SvId::ECode: tmp = MValue(FECode); return tmp;
    // Counts levels above FEStackBase, so it reads 0 at the level where that base was set.
    case SvId::EStack: tmp.AssignInt(StackLevel() - FEStackBase); return tmp;
    case SvId::ETrap: tmp = MValue(FETrap); return tmp;
    case SvId::ZError: tmp = MValue(FZError); return tmp;
    // The nearest frame that set a trap supplies the value; with none, the result is empty.
    case SvId::ZTrap:
      for (auto it = FFrames.rbegin(); it != FFrames.rend(); ++it)
        if (it->HasZTrap) {
          tmp = MValue(it->ZTrap);
          return tmp;
        }
      tmp.Clear();
      return tmp;
    case SvId::Stack: tmp.AssignInt(StackLevel()); return tmp;
    // 1 when the innermost frame other than XECUTE and dot-block frames is an extrinsic call, so a
    // dot block inside $$F() reports 1. With no such frame, the result is 0.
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
      // Frames without a routine, or whose routine has an empty name, are passed over.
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
      // tm_gmtoff is seconds east of UTC; negating it and dividing by 60 gives minutes west, so
      // UTC+2 (7200) gives -120.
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

// $X and $Y clamp negative values to 0. Setting $ECODE to "" clears it along with the error stack;
// any other value is stored and then throws ECODETRAP. $ZTRAP is set on the current frame only.
// The listed read-only names are accepted and ignored, and all others throw SYNTAX.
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
