#pragma once
// Every server operation on routines: existence, date stamp, reading, saving, compiling,
// listing names, and opening a routine in a document window. All of them are fixed M templates
// sent through the one connection; values go in as data (Write) or inside string literals with
// their quotes doubled, never as command text.
//
// Each operation that talks to the server pauses the periodic timers for its duration and
// restores them on every way out; exceptions from the connection (a lost server) go on to the
// command that started the operation, except where noted.
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "routines/TCompileOutput.h"
#include "routines/TDocumentHost.h"
#include "routines/TRoutineDocument.h"
#include "routines/TimerPause.h"

namespace orvane::connection {
class TZelvarConnect;
class TPrompter;
}  // namespace orvane::connection

namespace orvane::routines {

struct TCompileSettings {
  bool CompileOnSave = false;  // "Compile Routine on Save"
  bool ShowDateTime = false;   // "Show Date and Time while Compile"
};

class TRoutineStore {
 public:
  // The longest line (an M string) the server keeps.
  static constexpr std::size_t MaxLineLength = 32767;

  TRoutineStore(connection::TZelvarConnect& Connection, connection::TPrompter& Prompter);

  connection::TZelvarConnect& Connection() { return FConnection; }
  connection::TPrompter& Prompter() { return FPrompter; }

  // ---- Wiring (the main window sets these once) --------------------------------------------
  std::vector<TPausableTimer*> Timers;        // the update check and the debugger poll
  TCompileOutput* CompileOutput = nullptr;    // the compile pane
  TCompileSettings Settings;
  // The main window's caption, the caption of the operations' message boxes.
  std::function<std::string()> Caption;
  // The local date and time as the compile pane shows it.
  std::function<std::string()> DateTimeText;

  // ---- Shared state -------------------------------------------------------------------------
  std::string LastRoutineType = "INT";  // preselects the type in the open and save dialogs
  bool CompiledBySave = false;          // set when a save ran the compile-on-save step

  // ---- Operations ---------------------------------------------------------------------------
  // True when the routine is reachable through the connection's namespace: the same namespace
  // (ignoring case), or a "%" routine while connected to %SYS.
  bool IsConnectedNamespace(const std::string& Namespace, const std::string& Name) const;
  bool RoutineExists(const std::string& Name, const std::string& Type, const std::string& Namespace);
  // An opaque stamp: only compared with other stamps of the same routine.
  std::string ReadRoutineDate(const std::string& Name, const std::string& Type,
                              const std::string& Namespace);
  // The routine's lines (none when it does not exist) and its date stamp.
  void LoadRoutine(const std::string& Name, const std::string& Type, const std::string& Namespace,
                   std::string& Date, std::vector<std::string>& Lines);
  // Saves the lines as the routine's whole text (an empty line goes as one space), then runs
  // the compile-on-save step when it applies. A refused save shows the server's decoded error
  // and returns false; the stored routine is then left as it was.
  bool SaveRoutine(const std::string& Name, const std::string& Type, const std::string& Namespace,
                   std::string& Date, const std::vector<std::string>& Lines);
  // Compile Current: compiles with the "k" flag, framed for the compile pane.
  void CompileCurrent(const std::string& Name, const std::string& Type);
  // Compile All: compiles each routine in turn, framed once for the whole run; pending events
  // run after each routine.
  void CompileAll(const std::vector<std::pair<std::string, std::string>>& Routines);

  // The command line that lists the names of a type, one chunk per name.
  std::string ListCommand(const std::string& Type) const;
  // Lists the names of Type that Mask admits (empty: all; with "*" or "?": a wildcard match;
  // else the one equal name), in the server's order, each with the type's image. A failure is
  // shown with DialogCaption and the names read so far are kept; the result is then false.
  bool ListRoutineNames(const std::string& Type, const std::string& Mask,
                        const std::function<void(const std::string& Name, int Image)>& Add,
                        const std::string& DialogCaption);

  // ---- Document windows ----------------------------------------------------------------------
  TRoutineDocument* FindRoutineWindow(TDocumentHost& Host, const std::string& Name,
                                      const std::string& Type, const std::string& Namespace);
  // The routine's window, opened (loaded from the server) or brought to the front; none when
  // the routine does not exist on the server.
  TRoutineDocument* OpenRoutine(TDocumentHost& Host, const std::string& Name, const std::string& Type,
                                const std::string& Namespace);

 private:
  std::string CurrentNamespace(const std::string& Namespace) const;
  std::string MessageCaption() const;
  std::string Now() const;
  void CompileOnSave(const std::string& Name, const std::string& Type);
  void RunCompile(const std::string& FullName, const std::string& CompileCommand);

  connection::TZelvarConnect& FConnection;
  connection::TPrompter& FPrompter;
  std::string FLoadBuffer;
};

}  // namespace orvane::routines
