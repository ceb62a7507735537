#pragma once
// The four transfers between the server's current namespace and an interchange file, free of
// any window: the dialogs and the command line drive them through TTransferControl.
//
// Each polls Cancelled between items (a routine, a batch of nodes) and reports progress there,
// which is where a window lets pending events run. A cancelled export keeps what it wrote and
// gets no end marks; nodes and routines imported before a cancel stay.
//
// Errors: a file that cannot be created or opened, an unreadable record, a value a layout
// cannot carry (the export stops and the message names the node), and a lost connection
// raise EInterchangeError (or the connection's own exception); the file is closed first.
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "interchange/GlobalFiles.h"
#include "interchange/InterchangeFiles.h"
#include "interchange/RoutineFiles.h"

namespace orvane::connection {
class TZelvarConnect;
}

namespace orvane::interchange {

struct TTransferControl {
  // Called between items: what was just done (a routine's item, a global's name) and how many
  // items (routines or nodes) are done so far.
  std::function<void(const std::string& Item, std::size_t Done)> OnProgress;
  // Polled between items; true stops the transfer there. It may be polled while a reply is
  // being read (between the routines of one reply), so it only reads a flag: it must not talk
  // to the server or let events run.
  std::function<bool()> Cancelled;
};

struct TTransferResult {
  std::size_t Items = 0;    // routines or nodes written
  std::size_t Skipped = 0;  // routines left out by the policy, references refused by the filter
  std::size_t Failed = 0;   // routines the server refused to save
  bool Cancelled = false;
  // Requests sent to the server, and the times the transfer waited for replies (a window of
  // pipelined writes is one wait).
  std::size_t Requests = 0;
  std::size_t RoundTrips = 0;
};

// ---- Routines --------------------------------------------------------------------------------

struct TRoutineItem {
  std::string Name;
  std::string Type;  // "INT", "MAC" or "INC"
};

// Splits an item as the export dialog gives it: the text before the first "." the name, the
// text between the first and second "." the type (upper case); DefaultType when it has none.
TRoutineItem SplitRoutineItem(const std::string& Item, const std::string& DefaultType = "INT");

// The names of Type that Mask admits (a name, or a mask with "*" and "?"), in server order.
std::vector<std::string> ListRoutines(connection::TZelvarConnect& Connection, const std::string& Type,
                                      const std::string& Mask);

struct TRoutineExportOptions {
  TRoutineLayout Layout = rlANSI;
  std::string HeaderText;
  bool AutoLoad = false;
};

TTransferResult ExportRoutines(connection::TZelvarConnect& Connection, const std::string& FileName,
                               const std::vector<TRoutineItem>& Routines,
                               const TRoutineExportOptions& Options, const TTransferControl& Control = {});

// The file's two header lines and the layout its tag names (none without a tag).
struct TRoutineFilePreview {
  std::string Line1, Line2;
  std::optional<TRoutineLayout> Detected;
};
TRoutineFilePreview PreviewRoutineFile(const std::string& FileName);

// The routines a file holds (the wizard's list): valid items in file order, and the items whose
// name fails the name rule.
struct TRoutineFileList {
  std::vector<TRoutineHeader> Routines;
  std::vector<TRoutineHeader> Invalid;
};
TRoutineFileList ListRoutineFile(const std::string& FileName, TRoutineLayout Layout);

enum TOverwritePolicy { opOverwriteAll, opDontOverwrite, opAsk };
// The answer to "Routine ... already exists. Owerwrite?".
enum TOverwriteAnswer { oaYes, oaNo, oaCancel };

struct TRoutineImportOptions {
  TRoutineLayout Layout = rlANSI;
  // Items (name + "." + type) to import; empty imports every valid routine of the file.
  std::vector<std::string> Selected;
  TOverwritePolicy Overwrite = opOverwriteAll;
  std::function<TOverwriteAnswer(const std::string& Item)> AskOverwrite;  // for opAsk
  bool Compile = true;
};

// Imports the routines, each replaced in one save (a refused save leaves the stored routine as
// it was and logs the server's error lines), then compiles when asked. Log receives each line
// of the import log as the wizard shows it ("Routine X.INT has been imported.", ..., "All
// done.", "Routine import interrupted.").
TTransferResult ImportRoutines(connection::TZelvarConnect& Connection, const std::string& FileName,
                               const TRoutineImportOptions& Options,
                               const std::function<void(const std::string& Text)>& Log,
                               const TTransferControl& Control = {});

// ---- Globals ---------------------------------------------------------------------------------

// The names of ^$G that Mask admits (empty: all; without "*" and "?": all, as the dialog does),
// in the form the server returns them.
std::vector<std::string> ListGlobals(connection::TZelvarConnect& Connection, const std::string& Mask);

struct TGlobalExportOptions {
  TGlobalLayout Layout = glCacheVariable;
  std::string HeaderText;
  bool AutoLoad = false;  // stream layouts only
  // Nodes per server reply; 1 walks one request per step (the bytes written are the same).
  std::size_t BatchNodes = 2000;
};

// Globals are names with their "^" (as ^$G lists them, or "^" + a typed name).
TTransferResult ExportGlobals(connection::TZelvarConnect& Connection, const std::string& FileName,
                              const std::vector<std::string>& Globals, const TGlobalExportOptions& Options,
                              const TTransferControl& Control = {});

// The first two records read in the layout's encoding.
TGlobalFileInfo PreviewGlobalFile(const std::string& FileName, TGlobalLayout Layout);

struct TGlobalImportOptions {
  TGlobalLayout Layout = glCacheStream;
  // Nodes sent together (packed into a few requests, the cancel check between); 1 sends one
  // Write per node and waits for its reply each time, as the plain walk does.
  std::size_t Window = 1024;
};

TTransferResult ImportGlobals(connection::TZelvarConnect& Connection, const std::string& FileName,
                              const TGlobalImportOptions& Options, const TTransferControl& Control = {});

}  // namespace orvane::interchange
