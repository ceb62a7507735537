/*
 * Runs a debugging session of one server process over the routine store's connection. It attaches,
 * sends run, step, pause, reset and detach requests, and polls a running process until it stops.
 * It also keeps breakpoints, watches, stack and system variables for the host's views. State moves
 * between dsDetached, dsStopped and dsRunning. Commands pause the CheckUpdate and DebugWait
 * timers, and any reply that shows the process gone ends the session through ProcessLost or
 * DetachNow, with FEnding preventing a second ending.
 */
#include "debugger/TZelvarDebugger.h"

#include <chrono>
#include <optional>
#include <thread>

#include "connection/TZelvarConnect.h"
#include "debugger/DebugText.h"
#include "mvalues/TMList.h"
#include "routines/RoutineIdentity.h"
#include "routines/TDocumentHost.h"
#include "routines/TRoutineDocument.h"
#include "routines/TRoutineStore.h"

namespace orvane::debugger {

using connection::TMsgButtons;
using connection::TMsgIcon;
using connection::TZelvarConnect;
using routines::SameText;
using routines::TPausableTimer;
using routines::TRoutineDocument;
using routines::UpperCase;

namespace {

// Puts Handler into an event slot for its lifetime and gives the slot back what it held.
class TGroupReadScope {
 public:
  // The initializer moves the old handler out before the body installs the new one, so the
  // destructor can put it back unchanged. StepDepth and RefreshStack pass nullptr to run a command
  // with no chunk handler.
  TGroupReadScope(TZelvarConnect& Connection, connection::TMConnectGroupRead Handler)
      : FConnection(Connection), FSaved(std::move(Connection.OnGroupRead)) {
    FConnection.OnGroupRead = std::move(Handler);
  }
  ~TGroupReadScope() { FConnection.OnGroupRead = std::move(FSaved); }
  TGroupReadScope(const TGroupReadScope&) = delete;
  TGroupReadScope& operator=(const TGroupReadScope&) = delete;

 private:
  TZelvarConnect& FConnection;
  connection::TMConnectGroupRead FSaved;
};

bool IsPercent(const std::string& Routine) { return !Routine.empty() && Routine[0] == '%'; }

}  // namespace

// Marks the time inside a detach or the end of a session: a loss of the process noticed then
// belongs to the ending already under way.
class TZelvarDebugger::TEndingScope {
 public:
  // FEnding is a counter, not a flag, because ProcessLost, DetachNow, Reset and SessionEnded nest
  // these scopes. It returns to zero only when the outermost scope ends.
  explicit TEndingScope(TZelvarDebugger& D) : FD(D) { ++FD.FEnding; }
  ~TEndingScope() { --FD.FEnding; }
  TEndingScope(const TEndingScope&) = delete;
  TEndingScope& operator=(const TEndingScope&) = delete;

 private:
  TZelvarDebugger& FD;
};

// The timer pause of a debugger command. A session that ends inside the command wants the
// routine-change check back, which restoring the state from before the command would undo.
class TZelvarDebugger::TCommandPause {
 public:
  TCommandPause(TZelvarDebugger& D, std::initializer_list<TPausableTimer*> Timers)
      : FD(D), FEnds(D.FSessionEnds) {
    FPause.emplace(Timers);
  }
  ~TCommandPause() {
    // The pause is undone first, and only then is the check switched on. The other order would let
    // the pause's restore turn it off again.
    FPause.reset();
    if (FD.FSessionEnds != FEnds && FD.State == dsDetached && FD.CheckUpdate) FD.CheckUpdate->SetEnabled(true);
  }
  TCommandPause(const TCommandPause&) = delete;
  TCommandPause& operator=(const TCommandPause&) = delete;

 private:
  TZelvarDebugger& FD;
  int FEnds;
  std::optional<routines::TTimerPause> FPause;
};

TZelvarDebugger::TZelvarDebugger(routines::TRoutineStore& Store, routines::TDocumentHost& Documents)
    : FStore(Store), FDocuments(Documents) {
  // The step breakpoint starts with no place. Sleep defaults to a real thread sleep and is checked
  // before each use, so it can be replaced or cleared.
  FStepBreakpoint.Reset();
  Sleep = [](int Ms) { std::this_thread::sleep_for(std::chrono::milliseconds(Ms)); };
}

TZelvarDebugger::~TZelvarDebugger() = default;

connection::TZelvarConnect& TZelvarDebugger::Connection() { return FStore.Connection(); }
connection::TPrompter& TZelvarDebugger::Prompter() { return FStore.Prompter(); }

std::string TZelvarDebugger::MessageCaption() const {
  // The application title is used only when no Caption callback is set. Prompter is non-const,
  // hence the cast.
  if (Caption) return Caption();
  return const_cast<TZelvarDebugger*>(this)->Prompter().ApplicationTitle();
}

void TZelvarDebugger::Message(const char* Text, TMsgIcon Icon) {
  Prompter().Message(Text, MessageCaption(), Icon, TMsgButtons::Ok);
}

std::string TZelvarDebugger::Namespace(const std::string& Database) const {
  // An empty database stands for the connection's current namespace.
  return Database.empty() ? const_cast<TZelvarDebugger*>(this)->Connection().NameSpace() : Database;
}

// ---- Lines ------------------------------------------------------------------------------------

bool TZelvarDebugger::IsBreakpoint(const std::string& Database, const std::string& Routine, long long Line) const {
  const std::string Ns = Namespace(Database);
  // Routine names are compared exactly. Namespaces match ignoring case, or always for a % routine,
  // through SameRoutinePlace.
  for (const auto& B : Breakpoints)
    if (B->Routine == Routine && B->Line == Line && SameRoutinePlace(B->Database, Ns, Routine)) return true;
  return false;
}

bool TZelvarDebugger::IsSessionLine(const std::string&, const std::string& Routine) const {
  // While a session is active, every line of a named routine counts as a session line, whatever
  // the namespace.
  return State != dsDetached && !Routine.empty();
}

int TZelvarDebugger::LineFlags(const std::string& Database, const std::string& Routine, long long Line) const {
  // Lines are 1-based; 0 and below carry no flags.
  if (Line <= 0) return 0;
  const std::string Ns = Namespace(Database);
  int Flags = 0;
  if (Line == ExecLine && !Routine.empty() && Routine == ExecRoutine &&
      (IsPercent(Routine) || SameText(Ns, ExecNameSpace) || Ns.empty() || ExecNameSpace.empty()))
    Flags |= lfExecutionPoint;
  if (IsBreakpoint(Ns, Routine, Line)) Flags |= lfBreakpoint;
  if (IsSessionLine(Ns, Routine)) Flags |= lfSession;
  return Flags;
}

// ---- Breakpoints ------------------------------------------------------------------------------

void TZelvarDebugger::ToggleBreakpoint(const std::string& Database, const std::string& Routine, long long Line) {
  if (Connection().ConnectType() != connection::cntZelvar || Routine.empty() || Line < 0) return;
  const std::string Ns = Namespace(Database);
  // Found stays at size() when nothing matches, with the same match rule as IsBreakpoint.
  std::size_t Found = Breakpoints.size();
  for (std::size_t I = 0; I < Breakpoints.size(); ++I) {
    const TBreakpoint& B = *Breakpoints[I];
    if (B.Routine == Routine && B.Line == Line && SameRoutinePlace(B.Database, Ns, Routine)) {
      Found = I;
      break;
    }
  }
  if (Found < Breakpoints.size()) {
    // The breakpoint is moved out before the erase so that it survives for the clear request
    // below.
    std::unique_ptr<TBreakpoint> Gone = std::move(Breakpoints[Found]);
    Breakpoints.erase(Breakpoints.begin() + static_cast<std::ptrdiff_t>(Found));
    if (Host && Host->HasBreakpointsView()) Host->BreakpointsChanged();
    // While detached only the local list changes. SessionStarted sends the whole list on the next
    // attach.
    if (State != dsDetached) ClearBreakpointOnServer(*Gone);
  } else {
    auto Added = std::make_unique<TBreakpoint>();
    Added->Database = Ns;
    Added->Routine = Routine;
    Added->Line = Line;
    // Label and offset come from an open INT window of the routine. With none open they stay empty
    // and 0, and only the line identifies the place.
    if (TRoutineDocument* Window = FStore.FindRoutineWindow(FDocuments, Routine, "INT", Ns)) {
      const TLabelOffsetOfLine Place = LabelOffsetOfLine(Window->Lines(), Line);
      Added->Label = Place.Label;
      Added->Offset = Place.Offset;
    }
    Breakpoints.push_back(std::move(Added));
    // Mode -3 is used for ordinary breakpoints, both here and in SessionStarted.
    if (State != dsDetached) SetBreakpointOnServer(-3, *Breakpoints.back());
    if (Host && Host->HasBreakpointsView()) Host->BreakpointsChanged();
  }
  // The callback fires for both adding and removing, with the resolved namespace.
  if (OnBreakpointChange) OnBreakpointChange(*this, Ns, Line, Routine);
}

void TZelvarDebugger::ToggleBreakpointInDocument(TRoutineDocument& Document, long long Line) {
  if (Connection().ConnectType() != connection::cntZelvar) return;
  // Unnamed, INC and MAC documents are refused with a message; every other type reaches
  // ToggleBreakpoint.
  if (Document.RoutineName.empty()) {
    Message("This routine text have no name, routine must be saved before setting up breakpoint.\nBreakpoints "
            "can be in INT routines only.",
            TMsgIcon::Information);
    return;
  }
  if (SameText(Document.RoutineType, "INC")) {
    Message("This routine have an INC type.\nBreakpoints can be in INT routines only.", TMsgIcon::Information);
    return;
  }
  if (SameText(Document.RoutineType, "MAC")) {
    Message("This routine have a MAC type.\nBreakpoints can be in INT routines only.", TMsgIcon::Information);
    return;
  }
  ToggleBreakpoint(Document.RoutineNamespace, Document.RoutineName, Line);
}

void TZelvarDebugger::MenuToggleBreakpoint(TRoutineDocument* Document, long long Line) {
  if (!Document || Connection().ConnectType() != connection::cntZelvar) return;
  // Both timers are held off while the toggle may talk to the server.
  TCommandPause Pause(*this, {CheckUpdate, DebugWait});
  ToggleBreakpointInDocument(*Document, Line);
}

bool TZelvarDebugger::SetBreakpointOnServer(long long Mode, const TBreakpoint& B) {
  const std::string Reply =
      Connection().Read(SetBreakpointRequest(ProcessId, Mode, B.Label, B.Offset, B.Line, B.Database, B.Routine));
  // When the reply shows the process gone, the session ends here and false tells the caller to
  // stop its command.
  if (ProcessRequestGone(Reply)) {
    ProcessLost(TMsgIcon::Error);
    return false;
  }
  return true;
}

bool TZelvarDebugger::ClearBreakpointOnServer(const TBreakpoint& B) {
  const std::string Reply = Connection().Read(ClearBreakpointRequest(ProcessId, B.Line, B.Database, B.Routine));
  if (ProcessRequestGone(Reply)) {
    ProcessLost(TMsgIcon::Error);
    return false;
  }
  return true;
}

void TZelvarDebugger::DropRunToCursor() {
  // The target is taken out of the member before the clear request. If that request loses the
  // process, ProcessLost calls this method again and finds nothing left to clear.
  if (!FRunToCursor) return;
  std::unique_ptr<TBreakpoint> Gone = std::move(FRunToCursor);
  ClearBreakpointOnServer(*Gone);
}

// ---- Session ----------------------------------------------------------------------------------

void TZelvarDebugger::SetAllReadOnly() {
  // Every open document is locked, untitled ones included; SessionEnded unlocks them selectively.
  for (TRoutineDocument* Document : FDocuments.Documents()) Document->SetReadOnly(true);
}

void TZelvarDebugger::SessionStarted(long long Id) {
  if (Host) Host->FlashIfInactive();
  ProcessId = Id;
  ExecLine = -1;
  // Recorded before the state changes, so the attached message only follows an attach from the
  // detached state.
  const bool WasDetached = State == dsDetached;
  State = dsStopped;
  SetAllReadOnly();
  if (Host) Host->RepaintEditors();
  // Every stored breakpoint is sent. The first send that loses the process ends the session and
  // stops the start here.
  for (std::size_t I = 0; I < Breakpoints.size(); ++I)
    if (!SetBreakpointOnServer(-3, *Breakpoints[I])) return;
  // An attached process stops at its next command: give it a moment, so that the views show
  // where it stopped rather than a process still on its way there.
  for (int Try = 0; Try < 50; ++Try) {
    const std::string Reply = Connection().Read(ProcessRequest(1000, ProcessId));
    // A "7" reply ends the wait early. After 50 tries 20 ms apart the start goes on anyway.
    if (Reply == "7") break;
    // A "1" reply ends the session before any view is filled.
    if (Reply == "1") return ProcessLost(TMsgIcon::Error);
    if (Sleep) Sleep(20);
  }
  if (Host && !Host->HasStackView()) Host->CreateStackView();
  RefreshDebugViews();
  // Each refresh may end the session, so the state is checked after each one.
  if (State != dsStopped) return;
  RefreshStack();
  if (State != dsStopped) return;
  // When the stack gives no execution place, the stack view is shown instead of a routine.
  if (!StackExecPlace.empty())
    ShowExecutionPoint(StackExecPlace, true);
  else if (Host)
    Host->ShowStackView();
  if (WasDetached && State == dsStopped) Message(AttachedText, TMsgIcon::Information);
}

void TZelvarDebugger::SessionEnded() {
  TEndingScope Ending(*this);
  // Counted so that a TCommandPause still open around the current command can see that a session
  // ended inside it.
  ++FSessionEnds;
  if (DebugWait) DebugWait->SetEnabled(false);
  // The run-to-cursor clear goes out before ProcessId is zeroed, while the request can still name
  // the process.
  DropRunToCursor();
  State = dsDetached;
  ExecLine = -1;
  ProcessId = 0;
  for (TRoutineDocument* Document : FDocuments.Documents()) {
    // An untitled text belongs to no namespace; it was locked with the others and is freed too.
    const bool Untitled = Document->RoutineName.empty() && Document->RoutineNamespace.empty();
    // Documents are unlocked only when untitled or when the store's IsConnectedNamespace holds for
    // them; the rest stay read-only.
    if (Untitled || FStore.IsConnectedNamespace(Document->RoutineNamespace, Document->RoutineName))
      Document->SetReadOnly(false);
  }
  if (Host) Host->RepaintEditors();
  // With State now detached, the refreshes put a not-accessible row into the stack and
  // system-variable views, and the watches are only repainted.
  if (Host && Host->HasStackView()) RefreshStack();
  RefreshDebugViews();
  if (CheckUpdate) CheckUpdate->SetEnabled(true);
}

void TZelvarDebugger::ShowExecutionPoint(const std::string& Place, bool SetExecPoint) {
  const TPlace P = ParsePlace(Place);
  // A place without a namespace takes the connection's current one, uppercased to match the stored
  // names.
  const std::string Ns = UpperCase(P.Namespace.empty() ? Connection().NameSpace() : P.Namespace);
  TRoutineDocument* Window = nullptr;
  // An invalid routine name opens no window, so the place falls through to the no-line path.
  if (routines::IsValidRoutineName(P.Routine)) {
    Window = FStore.OpenRoutine(FDocuments, P.Routine, "INT", Ns);
    if (Window) Window->BringToFront();
  }
  if (SetExecPoint) {
    ExecNameSpace = Ns;
    ExecRoutine = P.Routine;
  }
  // PlaceLineIndex gives a 0-based index, while the editor and ExecLine count lines from 1, hence
  // the +1 below.
  const long long Index = Window ? PlaceLineIndex(Window->Lines(), P.Label, P.Offset) : -1;
  if (Index == -1) {
    // No line to mark: a mark left from before would point at the wrong line.
    if (SetExecPoint) ExecLine = -1;
    if (Host) Host->RepaintEditors();
    return;
  }
  if (SetExecPoint) ExecLine = Index + 1;
  Window->GoToLine(Index + 1);
  if (Host) {
    Host->FocusDocument(Window);
    Host->RepaintEditors();
  }
}

void TZelvarDebugger::RefreshDebugViews() {
  if (Host && Host->HasSystemVariablesView()) RefreshSystemVariables();
  if (Host && Host->HasWatchesView()) RefreshWatches();
}

void TZelvarDebugger::ProcessLost(TMsgIcon Icon, const char* Text) {
  // A loss noticed during an ending already under way is ignored, so its message appears once.
  if (FEnding) return;
  TEndingScope Ending(*this);
  if (DebugWait) DebugWait->SetEnabled(false);
  DropRunToCursor();
  Message(Text, Icon);
  DetachNow();
}

void TZelvarDebugger::DetachNow() {
  TEndingScope Ending(*this);
  // The request with code 1002 goes only to a live session; the local state is cleared either way.
  if (State != dsDetached) Connection().Read(ProcessRequest(1002, ProcessId));
  SessionEnded();
}

void TZelvarDebugger::WatchLostProcess() {
  // A watch calls this after its timer pause has ended. Nothing happens while an ending is under
  // way or the session is over.
  if (FEnding || State == dsDetached) return;
  DetachNow();
}

void TZelvarDebugger::StartPolling() {
  if (DebugWait) DebugWait->SetEnabled(true);
}

void TZelvarDebugger::Stopped(bool ShowStack) {
  if (Host && !Host->HasStackView()) Host->CreateStackView();
  RefreshDebugViews();
  if (State != dsStopped) return;
  RefreshStack();
  if (State != dsStopped) return;
  if (ShowStack && Host) Host->ShowStackView();
  if (Host) Host->RepaintEditors();
  if (!StackExecPlace.empty())
    ShowExecutionPoint(StackExecPlace, true);
  else if (!ShowStack && Host)
    Host->ShowStackView();
}

void TZelvarDebugger::PollTick() {
  if (FPolling) return;  // a message box of the last tick is still up
  if (State != dsRunning) {
    if (DebugWait) DebugWait->SetEnabled(false);
    return;
  }
  FPolling = true;
  // The guard clears FPolling on every return path of this tick.
  struct TReset {
    bool& Flag;
    ~TReset() { Flag = false; }
  } ResetPolling{FPolling};
  const std::string Reply = Connection().Read(ProcessRequest(1000, ProcessId));
  // A "7" reply is a stop. Polling ends and the run-to-cursor and step breakpoints are cleared.
  // Either clear may lose the process, hence the detached checks between the steps.
  if (Reply == "7") {
    if (DebugWait) DebugWait->SetEnabled(false);
    DropRunToCursor();
    if (State == dsDetached) return;
    if (Host) Host->FlashIfInactive();
    State = dsStopped;
    // The step breakpoint is cleared on every stop, whether a step set it or not.
    ClearBreakpointOnServer(FStepBreakpoint);
    if (State == dsDetached) return;
    Stopped(false);
    if (Host && State != dsDetached) Host->BringToFrontIfHidden();
  } else if (Reply == "1") {
    if (FEnding) return;
    TEndingScope Ending(*this);
    DropRunToCursor();
    if (DebugWait) DebugWait->SetEnabled(false);
    if (Host) Host->FlashIfInactive();
    Message(GoneText, TMsgIcon::Information);
    DetachNow();
  }
}

// ---- Commands ---------------------------------------------------------------------------------

void TZelvarDebugger::Attach() {
  if (State != dsDetached) {
    Message("Debugger already is active.", TMsgIcon::Error);
    return;
  }
  TAttachChoice Choice;
  if (!Host || !Host->RunAttachDialog(Choice)) return;
  // The routine-change check stays off during the attach. Each failing path restores it through
  // GiveUp, and a started session keeps it off until SessionEnded.
  if (CheckUpdate) CheckUpdate->SetEnabled(false);
  auto GiveUp = [this](const char* Text) {
    if (Text) Message(Text, TMsgIcon::Error);
    if (CheckUpdate) CheckUpdate->SetEnabled(true);
  };
  TZelvarConnect& C = Connection();
  long long Id = 0;
  if (Choice.Choice == atProcess) {
    const std::string Reply = C.Read(ProcessRequest(1001, Choice.ProcessId));
    if (Reply == "1") return GiveUp("This process already is terminated.");
    if (Reply == "2") return GiveUp("This process already is debugged.");
    Id = Choice.ProcessId;
  } else {
    // Every choice other than a process id first asks whether another debugger is waiting; reply
    // "2" refuses.
    if (C.Read("$v(\"dbg\",1014)") == "2") return GiveUp("Another Zelvar Debugger already waits next run Zelvar process.");
    if (Choice.Choice == atNextJob) {
      Id = Host->RunWaitDialog();
    } else if (Choice.Choice == atConsole) {
      Host->StartConsole(" -nspace " + C.NameSpace() + " " + Choice.Options);
      Id = Host->RunWaitDialog();
    } else {
      try {
        // If the job fails to start, the pending registration is cancelled first. Any second error
        // is swallowed so the first one is the one shown.
        C.Execute("j " + Choice.Options);
      } catch (const std::exception& Error) {
        // The registration would otherwise catch some later job nobody debugs.
        try {
          if (C.Active()) C.Read("$v(\"dbg\",1015)");
        } catch (const std::exception&) {
        }
        Prompter().Message(Error.what(), MessageCaption(), TMsgIcon::Error, TMsgButtons::Ok);
        return GiveUp(nullptr);
      }
      const std::string Child = C.Read("$zchild");
      // Up to 10 polls 20 ms apart. A "0" reply means keep waiting. Any other reply ends the loop,
      // and only a reply equal to $zchild yields an id.
      for (int Try = 0; Try < 10; ++Try) {
        const std::string Reply = C.Read("$v(\"dbg\",1016)");
        if (Reply == "0") {
          if (Sleep) Sleep(20);
          continue;
        }
        if (Reply == Child) Id = routines::StrToIntDef(Child, 0);
        break;
      }
      // Id stays 0 after ten waits, a different job, or a child that is not a number; the
      // registration is then cancelled.
      if (Id == 0) {
        C.Read("$v(\"dbg\",1015)");
        return GiveUp("Failed to run new Zelvar process under debugger.");
      }
    }
  }
  // An id of 0 from the wait dialog means cancelled: only the timer is restored, with no message.
  if (Id != 0)
    SessionStarted(Id);
  else if (CheckUpdate)
    CheckUpdate->SetEnabled(true);
}

void TZelvarDebugger::RunBody() {
  // A "0" reply means the process runs. The execution mark is cleared and the open views switch to
  // the not-accessible text. Every other reply ends the session.
  const std::string Reply = Connection().Read(ProcessRequest(1010, ProcessId));
  if (Reply == "0") {
    State = dsRunning;
    ExecNameSpace.clear();
    ExecRoutine.clear();
    ExecLine = -1;
    if (Host) Host->RepaintEditors();
    if (Host && Host->HasStackView()) RefreshStack();
    RefreshDebugViews();
  } else if (Reply == "1") {
    ProcessLost(TMsgIcon::Error);
  } else {
    ProcessLost(TMsgIcon::Error, UnidentifiedText);
  }
}

void TZelvarDebugger::Run() {
  if (State != dsStopped) return;
  {
    TCommandPause Pause(*this, {CheckUpdate, DebugWait});
    RunBody();
  }
  // Polling is switched on only after the pause's scope has closed, so the pause's restore cannot
  // turn DebugWait off again.
  if (State == dsRunning) StartPolling();
}

long long TZelvarDebugger::StepDepth() {
  // With the stack view open, the depth comes from the cached Stack: 3 frames give depth 2.
  // Without the view the cache is not kept up to date, so the process is asked.
  if (Host && Host->HasStackView()) return std::max<long long>(0, static_cast<long long>(Stack.size()) - 1);
  // The stack window was closed: ask the process for its depth.
  TZelvarConnect& C = Connection();
  {
    TGroupReadScope NoHandler(C, nullptr);
    C.Execute(StackCountCommand(ProcessId));
  }
  // -1 goes back once the session has ended. A count that is not a number reads as depth 0.
  if (ProcessRequestGone(C.Read("tmp"))) {
    ProcessLost(TMsgIcon::Error);
    return -1;
  }
  return std::max<long long>(0, routines::StrToIntDef(C.Read("count"), 0));
}

void TZelvarDebugger::StepOver() {
  if (State != dsStopped) return;
  {
    TCommandPause Pause(*this, {CheckUpdate, DebugWait});
    // The step breakpoint carries no place. StepOver and StepInto differ only in the mode: the
    // current depth here, -1 there.
    FStepBreakpoint.Reset();
    const long long Depth = StepDepth();
    // StepDepth may have lost the process.
    if (State != dsStopped) return;
    if (!SetBreakpointOnServer(Depth, FStepBreakpoint)) return;
  }
  // Run is called after the scope closes because it takes its own pause and starts polling once
  // that pause ends.
  Run();
}

void TZelvarDebugger::StepInto() {
  if (State != dsStopped) return;
  {
    TCommandPause Pause(*this, {CheckUpdate, DebugWait});
    FStepBreakpoint.Reset();
    if (!SetBreakpointOnServer(-1, FStepBreakpoint)) return;
  }
  Run();
}

void TZelvarDebugger::RunToCursor(TRoutineDocument* Document, long long CaretLine) {
  if (State != dsStopped || !Document || Document->RoutineName.empty()) return;
  {
    TCommandPause Pause(*this, {CheckUpdate, DebugWait});
    // Any earlier target is cleared first, and that clear may end the session.
    DropRunToCursor();
    if (State != dsStopped) return;
    auto Target = std::make_unique<TBreakpoint>();
    Target->Database = Namespace(Document->RoutineNamespace);
    Target->Routine = Document->RoutineName;
    Target->Line = CaretLine;
    const TLabelOffsetOfLine Place = LabelOffsetOfLine(Document->Lines(), CaretLine);
    Target->Label = Place.Label;
    Target->Offset = Place.Offset;
    // An ordinary breakpoint there stops the process anyway.
    if (!IsBreakpoint(Target->Database, Target->Routine, Target->Line)) {
      // FRunToCursor owns the target until a stop or session end drops it. When an ordinary
      // breakpoint already sits on the line, the target is discarded and only Run follows.
      FRunToCursor = std::move(Target);
      if (!SetBreakpointOnServer(-2, *FRunToCursor)) return;
    }
  }
  Run();
}

void TZelvarDebugger::Pause() {
  if (State != dsRunning) return;
  // DebugWait is switched off outright rather than paused, so the pause covers only CheckUpdate.
  if (DebugWait) DebugWait->SetEnabled(false);
  TCommandPause Pause(*this, {CheckUpdate});
  TZelvarConnect& C = Connection();
  std::string Reply = C.Read(ProcessRequest(1003, ProcessId));
  // A "0" reply to the pause request is followed by a status read. That reply decides the outcome
  // as in PollTick.
  if (Reply == "0") Reply = C.Read(ProcessRequest(1000, ProcessId));
  if (Reply == "7") {
    DropRunToCursor();
    if (State == dsDetached) return;
    State = dsStopped;
    ClearBreakpointOnServer(FStepBreakpoint);
    if (State == dsDetached) return;
    // Unlike a stop found by polling, a pause brings the stack view forward before the execution
    // point is shown.
    Stopped(true);
  } else if (Reply == "1") {
    ProcessLost(TMsgIcon::Error);
  } else {
    ProcessLost(TMsgIcon::Error, UnidentifiedText);
  }
}

void TZelvarDebugger::Reset() {
  // Reset goes by the process id rather than the state, so its request goes out even while
  // running.
  if (FEnding || ProcessId == 0) return;
  TEndingScope Ending(*this);
  Connection().Read(ProcessRequest(1009, ProcessId));
  SessionEnded();
}

void TZelvarDebugger::Detach() {
  if (FEnding || State == dsDetached) return;
  DetachNow();
}

// ---- Attach -----------------------------------------------------------------------------------

std::vector<TProcessRow> TZelvarDebugger::ListProcesses() {
  TZelvarConnect& C = Connection();
  std::vector<TProcessRow> Rows;
  // The debugger's own job is left out of the list.
  const std::string Own = C.Read("$j");
  // Walks ^$J with $o, starting from the empty subscript. An empty id ends the walk, and so does a
  // next id equal to the current one.
  std::string Id = C.Read("$o(^$J(\"\"))");
  // A table that does not move on (a broken server) must not keep the dialog forever.
  for (int Guard = 0; !Id.empty() && Guard < 100000; ++Guard) {
    if (Id != Own) {
      mvalues::TMList Entry;
      Entry.SetAllList(C.Read("$G(^$J(\"" + routines::MQuoted(Id) + "\"))"));
      // Each row takes the id and the first and third elements of the job's $LIST entry.
      Rows.push_back({Id, Entry.GetList(1), Entry.GetList(3)});
    }
    std::string Next = C.Read("$o(^$J(\"" + routines::MQuoted(Id) + "\"))");
    if (Next == Id) break;
    Id = std::move(Next);
  }
  return Rows;
}

std::string TZelvarDebugger::PollNextJob() { return Connection().Read("$v(\"dbg\",1016)"); }

void TZelvarDebugger::CancelNextJob() { Connection().Read("$v(\"dbg\",1015)"); }

// ---- Views ------------------------------------------------------------------------------------

void TZelvarDebugger::RefreshStack() {
  // The old stack and execution place are dropped first, so no exit path leaves stale ones behind.
  Stack.clear();
  StackExecPlace.clear();
  if (State != dsStopped) {
    Stack.push_back({"", NotAccessibleText, ""});
    if (Host) Host->StackChanged();
    return;
  }
  TZelvarConnect& C = Connection();
  {
    TGroupReadScope NoHandler(C, nullptr);
    C.Execute(StackCountCommand(ProcessId));
  }
  if (ProcessRequestGone(C.Read("tmp"))) {
    if (Host) Host->StackChanged();
    ProcessLost(TMsgIcon::Error);
    return;
  }
  std::vector<TStackFrame> Frames;
  {
    // Each chunk is one frame, a $LIST whose first three elements fill a TStackFrame in order.
    TGroupReadScope Collect(C, [&Frames](TZelvarConnect&, const std::string& Chunk, bool& Continue) {
      mvalues::TMList Frame;
      Frame.SetAllList(Chunk);
      Frames.push_back({Frame.GetList(1), Frame.GetList(2), Frame.GetList(3)});
      Continue = true;
    });
    C.Execute(StackFramesCommand(ProcessId));
  }
  // The frames are kept even when the following check finds the process gone, so the view shows
  // what arrived.
  Stack = std::move(Frames);
  if (ProcessRequestGone(C.Read("tmp"))) {
    if (Host) Host->StackChanged();
    ProcessLost(TMsgIcon::Error);
    return;
  }
  // The execution place is the last frame whose place is not "@", searching from the end.
  for (auto It = Stack.rbegin(); It != Stack.rend(); ++It)
    if (It->Place != "@") {
      StackExecPlace = It->Place;
      break;
    }
  if (Host) Host->StackChanged();
}

void TZelvarDebugger::RefreshSystemVariables() {
  SystemVariables.clear();
  if (State != dsStopped) {
    SystemVariables.emplace_back("", NotAccessibleText);
    if (Host) Host->SystemVariablesChanged();
    return;
  }
  TZelvarConnect& C = Connection();
  std::vector<std::pair<std::string, std::string>> Rows;
  {
    TGroupReadScope Collect(C, [&Rows](TZelvarConnect&, const std::string& Chunk, bool& Continue) {
      const auto& Names = SystemVariableNames();
      mvalues::TMList Value;
      Value.SetAllList(Chunk);
      // The n-th chunk gets the n-th name and chunks beyond the list get an empty name. A chunk
      // with no list elements is shown raw.
      const std::string Name = Rows.size() < Names.size() ? Names[Rows.size()] : std::string();
      Rows.emplace_back(Name, Value.GetLength() > 0 ? Value.GetList(1) : Chunk);
      Continue = true;
    });
    C.Execute(SystemVariablesCommand(ProcessId));
  }
  SystemVariables = std::move(Rows);
  if (ProcessRequestGone(C.Read("tmp"))) {
    if (Host) Host->SystemVariablesChanged();
    ProcessLost(TMsgIcon::Error);
    return;
  }
  if (Host) Host->SystemVariablesChanged();
}

void TZelvarDebugger::RefreshWatches() {
  // The state is checked for each watch, because an evaluation that loses the process ends the
  // session in the middle of the loop.
  for (std::size_t I = 0; I < Watches.size(); ++I)
    if (State == dsStopped) Watches[I]->Evaluate(*this);
  if (Host) Host->WatchesChanged();
}

void TZelvarDebugger::ViewStack() {
  // A newly created stack view is filled once here; an existing one keeps its content and is only
  // shown.
  if (Host && !Host->HasStackView()) {
    TCommandPause Pause(*this, {CheckUpdate, DebugWait});
    Host->CreateStackView();
    RefreshStack();
  }
  if (Host) Host->ShowStackView();
}

void TZelvarDebugger::OpenStackFrame(int Row) {
  if (State != dsStopped || Row < 0) return;
  // Row is clamped to the last frame, then the walk goes up to the nearest frame with a real
  // place. ExecLine is not changed.
  for (int R = std::min<int>(Row, static_cast<int>(Stack.size()) - 1); R >= 0; --R)
    if (Stack[static_cast<std::size_t>(R)].Place != "@") {
      ShowExecutionPoint(Stack[static_cast<std::size_t>(R)].Place, false);
      return;
    }
}

// ---- Watches ----------------------------------------------------------------------------------

TWatch& TZelvarDebugger::AddWatch(const std::string& Expression, TWatchStyle Style) {
  Watches.push_back(std::make_unique<TWatch>());
  TWatch& W = *Watches.back();
  W.Expression = Expression;
  W.Style = Style;
  // A watch added while stopped is evaluated at once; otherwise it waits for the next refresh.
  if (State == dsStopped) W.Evaluate(*this);
  if (Host) Host->WatchesChanged();
  return W;
}

void TZelvarDebugger::EditWatch(std::size_t Index, const std::string& Expression, TWatchStyle Style) {
  if (Index >= Watches.size()) return;
  TWatch& W = *Watches[Index];
  W.Expression = Expression;
  W.Style = Style;
  if (State == dsStopped) W.Evaluate(*this);
  if (Host) Host->WatchesChanged();
}

void TZelvarDebugger::DeleteWatch(std::size_t Index) {
  if (Index >= Watches.size()) return;
  Watches.erase(Watches.begin() + static_cast<std::ptrdiff_t>(Index));
  if (Host) Host->WatchesChanged();
}

void TZelvarDebugger::DeleteAllWatches() {
  Watches.clear();
  if (Host) Host->WatchesChanged();
}

bool TZelvarDebugger::EvaluateHint(const std::string& Expression, std::string& Value) {
  if (State != dsStopped || Expression.empty()) return false;
  // The temporary watch is always rendered as a string. An error or a lost process gives false and
  // leaves Value untouched.
  TWatch Temporary;
  Temporary.Expression = Expression;
  Temporary.Style = wsAsString;
  Temporary.Evaluate(*this);
  if (!Temporary.Error.empty()) return false;
  Value = Temporary.Value;
  return true;
}

}  // namespace orvane::debugger
