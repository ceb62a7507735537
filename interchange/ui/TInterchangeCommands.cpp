/*
 * Runs the four transfer commands. Each asks for its input with dialogs: names, then a file and
 * options, or a file, then a layout. It then hands the work to the Transfer functions through a
 * TTransferWindow, whose Control supplies the cancel check and the progress callback. A
 * TTimerPause lives for the whole command, and each dialog sits inside a block or loop so it is
 * gone before the next dialog or the transfer starts. Cancelling any dialog ends the command
 * without a transfer.
 */
#include "interchange/ui/TInterchangeCommands.h"

#include <QFile>
#include <QWidget>

#include "connection/Prompter.h"
#include "connection/TZelvarConnect.h"
#include "connection/ui/Latin1.h"
#include "interchange/Transfer.h"
#include "interchange/ui/TExtSaveDialogs.h"
#include "interchange/ui/TImportGlobalsForm.h"
#include "interchange/ui/TOpenGlobalsForm.h"
#include "interchange/ui/TRouImportForm.h"
#include "interchange/ui/TWaitForm.h"
#include "routine_editor/dialogs/TRoutinesForm.h"
#include "routines/RoutineIdentity.h"
#include "routines/RoutineText.h"
#include "routines/TRoutineStore.h"
#include "routines/TimerPause.h"

namespace orvane::interchange::ui {

using connection::ui::ToQ;

namespace {
// File names are the file system's bytes; the window shows them as the system decodes them.
QString ShownFileName(const std::string& FileName) { return QFile::decodeName(QByteArray::fromStdString(FileName)); }

// Trims each piece SplitCommaText returns and drops the empty ones, so callers can read the first
// character of any item.
std::vector<std::string> CommaItems(const std::string& Text) {
  std::vector<std::string> Items;
  for (const std::string& Item : routines::SplitCommaText(Text)) {
    std::string Trimmed = routines::Trim(Item);
    if (!Trimmed.empty()) Items.push_back(std::move(Trimmed));
  }
  return Items;
}

// The wait window for one transfer: shown on creation, hidden however the transfer ends.
class TTransferWindow {
 public:
  TTransferWindow(QWidget* Owner, const QString& Text, const std::function<void(TWaitForm&)>& OnPoll)
      : FForm(Owner), FOnPoll(OnPoll) {
    FForm.SetText(Text);
    FForm.ShowTransfer();
  }
  // Finish runs from the destructor, so the window closes when the transfer returns and also when
  // it throws.
  ~TTransferWindow() { FForm.Finish(); }

  // The transfer may ask Cancelled in the middle of a reply, so that only reads the flag; the
  // window takes its events (repaints, the Cancel click) in OnProgress, between replies.
  TTransferControl Control(const char* Unit) {
    TTransferControl Result;
    Result.Cancelled = [this] { return FForm.Cancelled(); };
    // Unit is kept as a pointer, so it must outlive the control; callers pass string literals.
    // With Done 12, Unit "nodes" and Item "^ABC", the line reads "12 nodes - ^ABC".
    Result.OnProgress = [this, Unit](const std::string& Item, std::size_t Done) {
      FForm.SetProgress(QStringLiteral("%1 %2 - %3").arg(Done).arg(QLatin1String(Unit), ToQ(Item)));
      FForm.Poll();
      if (FOnPoll) FOnPoll(FForm);
    };
    return Result;
  }
  TWaitForm& Form() { return FForm; }

 private:
  TWaitForm FForm;
  std::function<void(TWaitForm&)> FOnPoll;
};
}  // namespace

TInterchangeCommands::TInterchangeCommands(QWidget* Owner, routines::TRoutineStore& Store)
    : FOwner(Owner), FStore(Store) {}

TInterchangeCommands::~TInterchangeCommands() = default;

std::string TInterchangeCommands::Caption() const {
  // A Caption function set on the store takes priority; without one, the prompter's application
  // title is used.
  return FStore.Caption ? FStore.Caption() : FStore.Prompter().ApplicationTitle();
}

void TInterchangeCommands::miExportRoutinesClick() {
  routines::TTimerPause Pause(FStore.Timers);
  std::string Names, DefaultType;
  {
    routine_editor::TOpenRoutineForm Dialog(FStore, FOwner);
    if (Dialog.exec() != QDialog::Accepted) return;
    Names = Dialog.NameText();
    DefaultType = Dialog.TypeText();
  }
  // A blank type box passes INT to SplitRoutineItem as the default type.
  if (DefaultType.empty()) DefaultType = "INT";
  std::vector<TRoutineItem> Routines;
  for (const std::string& Item : CommaItems(Names)) Routines.push_back(SplitRoutineItem(Item, DefaultType));
  if (Routines.empty()) return;

  std::string FileName;
  TRoutineExportOptions Options;
  for (;;) {
    TRouSaveDialog Dialog(FOwner);
    if (!Dialog.Execute()) return;
    FileName = routines::Trim(Dialog.FileName());
    // A blank or all-space name opens a fresh dialog instead of ending the command; only Cancel
    // ends it.
    if (FileName.empty()) continue;
    // A format name the lookup does not recognise becomes ANSI.
    Options.Layout = RoutineLayoutFromName(Dialog.Format()).value_or(rlANSI);
    Options.HeaderText = Dialog.Header();
    Options.AutoLoad = Dialog.AutoLoad();
    break;
  }
  TTransferWindow Wait(FOwner, QStringLiteral("Exporting routine(s) to ") + ShownFileName(FileName), OnWaitPoll);
  ExportRoutines(FStore.Connection(), FileName, Routines, Options, Wait.Control("routines"));
}

bool TInterchangeCommands::ChooseImportFile(const std::string& Title, const std::string& Filter, std::string& FileName) {
  connection::TFileRequest Request;
  Request.Caption = Title;
  Request.Filter = QtNameFilters(Filter).join(QStringLiteral(";;")).toStdString();
  if (!FStore.Prompter().ChooseFileName(Request, FileName)) return false;
  FileName = routines::Trim(FileName);
  return !FileName.empty();
}

void TInterchangeCommands::miImportRoutinesClick() {
  routines::TTimerPause Pause(FStore.Timers);
  std::string FileName;
  if (!ChooseImportFile("Import Routines", RoutineFileFilter, FileName)) return;
  TRouImportForm Wizard(FStore.Connection(), FStore.Prompter(), FileName, Caption(), FOwner);
  Wizard.exec();
}

void TInterchangeCommands::miExportGlobalsClick() {
  routines::TTimerPause Pause(FStore.Timers);
  std::string Names;
  {
    TOpenGlobalsForm Dialog(FStore, FOwner);
    if (Dialog.exec() != QDialog::Accepted) return;
    Names = Dialog.NameText();
  }
  std::vector<std::string> Globals;
  // CommaItems never yields an empty item, so Name[0] always exists. "ABC" becomes "^ABC", and
  // "^ABC" stays as it is.
  for (std::string& Name : CommaItems(Names)) Globals.push_back(Name[0] == '^' ? Name : "^" + Name);
  if (Globals.empty()) return;

  std::string FileName;
  TGlobalExportOptions Options;
  for (;;) {
    TGlbSaveDialog Dialog(FOwner);
    if (!Dialog.Execute()) return;
    FileName = routines::Trim(Dialog.FileName());
    if (FileName.empty()) continue;
    for (TGlobalLayout Layout : {glCacheStream, glMsmStream, glCacheVariable, glMsmVariable})
      if (GlobalLayoutName(Layout) == Dialog.Format()) Options.Layout = Layout;
    Options.HeaderText = Dialog.Header();
    Options.AutoLoad = Dialog.AutoLoad();
    // An autoload header needs a stream layout. Otherwise a warning is shown and a new save dialog
    // opens with its starting choices.
    if (Options.AutoLoad && !IsStreamLayout(Options.Layout)) {
      FStore.Prompter().Message("Autoimport header requires one of stream format, select one again.", Caption(),
                                connection::TMsgIcon::Warning, connection::TMsgButtons::Ok);
      continue;
    }
    break;
  }
  TTransferWindow Wait(FOwner, QStringLiteral("Exporting global(s) to ") + ShownFileName(FileName), OnWaitPoll);
  ExportGlobals(FStore.Connection(), FileName, Globals, Options, Wait.Control("nodes"));
}

void TInterchangeCommands::miImportGlobalsClick() {
  routines::TTimerPause Pause(FStore.Timers);
  std::string FileName;
  if (!ChooseImportFile("Import Globals", GlobalFileFilter, FileName)) return;
  TGlobalImportOptions Options;
  {
    TImportGlobalsForm Confirm(FOwner);
    Confirm.SetFileName(FileName);
    if (Confirm.exec() != QDialog::Accepted) return;
    Options.Layout = Confirm.Layout();
  }
  {
    // The block closes the wait window before the done message. If ImportGlobals throws, the
    // message is not shown.
    TTransferWindow Wait(FOwner, QStringLiteral("Importing global(s) from ") + ShownFileName(FileName), OnWaitPoll);
    ImportGlobals(FStore.Connection(), FileName, Options, Wait.Control("nodes"));
  }
  FStore.Prompter().Information("Global's import done.", Caption());
}

}  // namespace orvane::interchange::ui
