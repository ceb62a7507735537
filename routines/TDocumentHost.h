#pragma once
// What the routine operations need of the main window: its document windows in window order,
// a new one with the user's settings, the recent list and the debugger's state.
#include <vector>

#include "routines/TRecentList.h"
#include "routines/TRoutineDocument.h"

namespace orvane::routines {

class TDocumentHost {
 public:
  virtual ~TDocumentHost() = default;
  virtual std::vector<TRoutineDocument*> Documents() = 0;
  // A new untitled document window with the user's editor settings and colours.
  virtual TRoutineDocument* CreateDocument() = 0;
  // Closes a window at once without any question (a document whose loading failed).
  virtual void DiscardDocument(TRoutineDocument* Document) = 0;
  virtual TRecentList& Recent() = 0;
  // True while the debugger is stopped in a debugged process: documents stay read-only.
  virtual bool DebuggerStopped() const { return false; }
};

}  // namespace orvane::routines
