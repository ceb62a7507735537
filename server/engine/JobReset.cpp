// Reusing a job for unrelated work: everything M code can leave behind goes back to how a
// new job starts, so the next piece of work cannot tell it runs in a used job.
#include "server/engine/Job.h"
#include "server/engine/JobInternal.h"
#include "server/engine/Machine.h"
#include "server/storage/LockTable.h"

namespace zelvar::engine {

void Job::ResetState(std::string_view nameSpace) {
  while (FFrames.size() > 1) PopFrame();
  FFrames.front() = Frame{};
  FFrames.front().K = Frame::Direct;
  // As the destructor does: saved values first, so variables come down one at a time.
  FNewStack.clear();
  FVars.clear();

  FTest = false;
  FTLevel = 0;
  FQuitValue = MValue();
  FQuitHasValue = false;
  FGotoRou.reset();
  FGotoLine = -1;
  FReturning = false;
  FThrown = MValue();
  FCatching.clear();
  FDirectLoaded.reset();
  FLastRefValid = false;

  FECode.clear();
  FZError.clear();
  FETrap.clear();
  FEStackBase = 0;
  FErrorRecorded = false;
  FErrorStack.clear();

  FCurrent = FPrincipal;
  FFiles.clear();
  FDeviceXY.clear();
  FX = FY = 0;
  FZEof = 0;
  FKey.clear();
  FReadTerminator.clear();
  {
    std::lock_guard l(FPublicMutex);
    FPublicDevice = FPrincipal->Name();
  }

  // Parsed XECUTE and indirection texts of the last work would only fill memory.
  FFragments.clear();
  FCallSites.fill(CallSite{});
  FFoundRoutine = CachedRoutine{};
  FObjects.clear();
  FNextOref = 1;
  FZChild = 0;
  FMachine.Locks().ReleaseAll(static_cast<storage::LockTable::Owner>(FNumber));
  FAttention.fetch_and(~static_cast<std::uint32_t>(kAttnInterrupt | kAttnTerminate));
  FWaitBreak.store(false);
  SwitchNamespace(nameSpace);
}

}  // namespace zelvar::engine
