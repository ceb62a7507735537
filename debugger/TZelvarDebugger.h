#pragma once
// The debugger session: which server process is debugged and in what state, the breakpoints
// and watches (they outlive sessions), the execution point, and every debugger request, sent
// as M text over the editor's one server session ($v("dbg",CODE,...)).
//
// The commands here are those of the Debug menu and of the debugger's views; they talk to the
// user through the prompter and to the windows through TDebuggerHost, so they run headless in
// tests. Like every command of the editor they pause the periodic timers that start requests
// of their own while they compose theirs.
//
// A process may vanish at any request ("1"). That ends the session once: the message, the
// detach request and the end of the session happen one time even when the loss is noticed
// again while the session is being ended (removing the run-to-cursor breakpoint, say).
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "connection/Prompter.h"
#include "debugger/TBreakpoint.h"
#include "debugger/TDebuggerHost.h"
#include "debugger/TWatch.h"
#include "routines/TimerPause.h"

namespace orvane::connection {
class TZelvarConnect;
}

namespace orvane::routines {
class TDocumentHost;
class TRoutineDocument;
class TRoutineStore;
}  // namespace orvane::routines

namespace orvane::debugger {

// The order matters: the states are the numbers 0, 1 and 2 of the debugger's state.
enum TDebugState : std::uint8_t { dsDetached = 0, dsStopped = 1, dsRunning = 2 };

// Bits of LineFlags.
enum TLineFlag : int { lfExecutionPoint = 1, lfBreakpoint = 2, lfSession = 4 };

struct TStackFrame {
  std::string Context;
  std::string Place;  // a location text, or "@" for a frame without one
  std::string Code;
};

struct TProcessRow {
  std::string Id;
  std::string Database;
  std::string Device;
};

inline constexpr const char* GoneText = "Debugged process does not exists.\r\nDebugger detached.";
inline constexpr const char* UnidentifiedText = "Unudentified error occured.\r\nDebugger detached.";
inline constexpr const char* NotAccessibleText = "Process is not accessible";
inline constexpr const char* AttachedText =
    "Debugger was attached to target Zelvar process,\ncheck all need breakpoints are setted up and run process\nby "
    "command Debugger | Run or press F9.";

using TBreakpointChangeEvent = std::function<void(class TZelvarDebugger& Sender, const std::string& Database,
                                                  long long Line, const std::string& Routine)>;

class TZelvarDebugger {
 public:
  TZelvarDebugger(routines::TRoutineStore& Store, routines::TDocumentHost& Documents);
  ~TZelvarDebugger();
  TZelvarDebugger(const TZelvarDebugger&) = delete;
  TZelvarDebugger& operator=(const TZelvarDebugger&) = delete;

  // ---- Wiring (the main window sets these once) ---------------------------------------------
  TDebuggerHost* Host = nullptr;
  routines::TPausableTimer* CheckUpdate = nullptr;  // the routine-change check
  routines::TPausableTimer* DebugWait = nullptr;    // the poll while the process runs
  std::function<std::string()> Caption;            // the caption of message boxes
  TBreakpointChangeEvent OnBreakpointChange;
  // Waits between the polls of the "run a job" way (tests shorten it).
  std::function<void(int Milliseconds)> Sleep;

  // ---- State ----------------------------------------------------------------------------------
  long long ProcessId = 0;
  long long ExecLine = -1;  // 1-based line of the execution point; -1 none
  TDebugState State = dsDetached;
  std::string ExecNameSpace;
  std::string ExecRoutine;
  std::vector<std::unique_ptr<TBreakpoint>> Breakpoints;
  std::vector<std::unique_ptr<TWatch>> Watches;
  // What the views show, row by row.
  std::vector<TStackFrame> Stack;
  std::string StackExecPlace;  // the execution place the last stack refresh found
  std::vector<std::pair<std::string, std::string>> SystemVariables;
  // The run-to-cursor breakpoint while one is set (none otherwise) and the step breakpoint.
  const TBreakpoint* RunToCursorBreakpoint() const { return FRunToCursor.get(); }
  const TBreakpoint& StepBreakpoint() const { return FStepBreakpoint; }

  routines::TRoutineStore& Store() { return FStore; }
  connection::TZelvarConnect& Connection();
  connection::TPrompter& Prompter();

  // ---- Lines ----------------------------------------------------------------------------------
  // Bits lfExecutionPoint, lfBreakpoint and lfSession for one editor line (1-based).
  int LineFlags(const std::string& Database, const std::string& Routine, long long Line) const;
  bool IsBreakpoint(const std::string& Database, const std::string& Routine, long long Line) const;
  bool IsSessionLine(const std::string& Database, const std::string& Routine) const;

  // ---- Breakpoints ----------------------------------------------------------------------------
  void ToggleBreakpoint(const std::string& Database, const std::string& Routine, long long Line);
  // Toggling at Line of a document window (gutter click; the menu pauses the timers first):
  // refused with a message for an unnamed text and for MAC and INC routines.
  void ToggleBreakpointInDocument(routines::TRoutineDocument& Document, long long Line);
  void MenuToggleBreakpoint(routines::TRoutineDocument* Document, long long Line);
  // False when the process is gone (the session has then ended).
  bool SetBreakpointOnServer(long long Mode, const TBreakpoint& Breakpoint);
  bool ClearBreakpointOnServer(const TBreakpoint& Breakpoint);

  // ---- Session --------------------------------------------------------------------------------
  void SessionStarted(long long Id);
  void SessionEnded();
  // Shows the place (a location text) in its routine's window; with SetExecPoint it becomes
  // the execution point.
  void ShowExecutionPoint(const std::string& Place, bool SetExecPoint);
  void RefreshDebugViews();
  // One tick of the poll timer.
  void PollTick();

  // ---- Commands of the Debug menu -------------------------------------------------------------
  void Attach();
  void Run();
  void StepOver();
  void StepInto();
  // Runs until the caret line of Document.
  void RunToCursor(routines::TRoutineDocument* Document, long long CaretLine);
  void Pause();
  void Reset();
  void Detach();

  // ---- Attach ---------------------------------------------------------------------------------
  // The processes of the server without the editor's own session.
  std::vector<TProcessRow> ListProcesses();
  // The wait dialog's tick: "0" while no process came, else the attached process id.
  std::string PollNextJob();
  void CancelNextJob();

  // ---- Views ----------------------------------------------------------------------------------
  void RefreshStack();
  void RefreshSystemVariables();
  void RefreshWatches();
  // "View Stack...": the window is created and filled when it does not exist yet.
  void ViewStack();
  // Opens the first frame with a place from Row towards the first row, without moving the
  // execution point.
  void OpenStackFrame(int Row);

  // ---- Watches --------------------------------------------------------------------------------
  TWatch& AddWatch(const std::string& Expression, TWatchStyle Style);
  void EditWatch(std::size_t Index, const std::string& Expression, TWatchStyle Style);
  void DeleteWatch(std::size_t Index);
  void DeleteAllWatches();
  // The value hint: true with the value when Expression evaluates without an error.
  bool EvaluateHint(const std::string& Expression, std::string& Value);

  // Ends the session silently after a watch found the process gone.
  void WatchLostProcess();

 private:
  friend struct TWatch;
  class TEndingScope;
  class TCommandPause;

  std::string MessageCaption() const;
  void Message(const char* Text, connection::TMsgIcon Icon);
  std::string Namespace(const std::string& Database) const;
  // The process is gone (or answered nonsense): one message and one detach.
  void ProcessLost(connection::TMsgIcon Icon, const char* Text = GoneText);
  void DetachNow();
  void DropRunToCursor();
  void Stopped(bool ShowStack);
  void StartPolling();
  long long StepDepth();
  bool ProcessRequestGone(const std::string& Reply) const { return Reply == "1"; }
  void SetAllReadOnly();
  void RunBody();

  routines::TRoutineStore& FStore;
  routines::TDocumentHost& FDocuments;
  TBreakpoint FStepBreakpoint;
  std::unique_ptr<TBreakpoint> FRunToCursor;
  int FEnding = 0;      // inside a detach or the end of a session
  int FSessionEnds = 0; // sessions ended so far
  bool FPolling = false;
};

}  // namespace orvane::debugger
