#include "routine_editor/TDocumentCommands.h"

#include <exception>
#include <vector>

#include "connection/Prompter.h"
#include "connection/TZelvarConnect.h"
#include "routines/RoutineIdentity.h"
#include "routines/RoutineText.h"

namespace orvane::routine_editor {

using connection::TMsgButtons;
using connection::TMsgResult;
using routines::FullRoutineName;
using routines::TRoutineDocument;
using routines::TTimerPause;

TDocumentCommands::TDocumentCommands(routines::TRoutineStore& Store, TEditorHost& Host)
    : FStore(Store), FHost(Host) {}

std::string TDocumentCommands::DoesNotExistText(const std::string& Name, const std::string& Type) {
  return "\"" + FullRoutineName(Name, Type) + "\" does not exist on server.\nCreate new routine text?";
}
std::string TDocumentCommands::OverwriteText(const std::string& Name, const std::string& Type) {
  return "Routine \"" + (Type.empty() ? Name : FullRoutineName(Name, Type)) + "\" already exists. Overwrite?";
}
std::string TDocumentCommands::NotValidText(const std::string& Name) {
  return "\"" + Name + "\"\n\n is not valid routine name.";
}
std::string TDocumentCommands::ReloadText(const std::string& Name, const std::string& Type) {
  return "Routine " + FullRoutineName(Name, Type) + " has been changed.\nReload from database?";
}

std::string TDocumentCommands::Namespace() const { return routines::UpperCase(FStore.Connection().NameSpace()); }

TRoutineDocument* TDocumentCommands::New() { return FHost.CreateDocument(); }

TRoutineDocument* TDocumentCommands::CreateNamed(const std::string& Name, const std::string& Type) {
  TRoutineDocument* Document = New();
  Document->RoutineName = Name;
  Document->RoutineType = Type;
  FStore.LastRoutineType = Type;
  Document->RoutineNamespace = Namespace();
  Document->SetModified(true);
  Document->ApplyTypeAppearance();
  return Document;
}

void TDocumentCommands::SetEditable(TRoutineDocument& Document) { Document.SetReadOnly(FHost.DebuggerStopped()); }

void TDocumentCommands::Open() {
  TTimerPause Pause(FStore.Timers);
  std::string Names;
  std::string Type = FStore.LastRoutineType;
  if (!FHost.RunOpenDialog(Names, Type)) return;
  Type = routines::Trim(Type);
  for (const std::string& Item : routines::SplitCommaText(Names)) {
    const std::string Name = routines::Trim(Item);
    if (Name.empty()) continue;  // "A," names no second routine
    if (FStore.RoutineExists(Name, Type, Namespace())) {
      FStore.OpenRoutine(FHost, Name, Type, Namespace());
      FStore.Prompter().ProcessEvents();
      FStore.LastRoutineType = Type;
      continue;
    }
    const TMsgResult Answer =
        FStore.Prompter().Question(DoesNotExistText(Name, Type), FHost.Caption(), TMsgButtons::YesNoCancel);
    if (Answer == TMsgResult::Cancel) break;
    if (Answer == TMsgResult::Yes) CreateNamed(Name, Type);
  }
}

void TDocumentCommands::RecentClick(const std::string& Entry, const std::string& Caption) {
  TTimerPause Pause(FStore.Timers);
  const std::size_t Dot = Entry.rfind('.');
  const std::string Name = Dot == std::string::npos ? Entry : Entry.substr(0, Dot);
  const std::string Type = routines::NormalizeRoutineType(Dot == std::string::npos ? "" : Entry.substr(Dot));
  if (FStore.RoutineExists(Name, Type, Namespace())) {
    FStore.OpenRoutine(FHost, Name, Type, Namespace());
    FStore.LastRoutineType = Type;
    return;
  }
  if (FStore.Prompter().Question(DoesNotExistText(Name, Type), Caption, TMsgButtons::YesNo) != TMsgResult::Yes)
    return;
  CreateNamed(Name, Type);
  FHost.Recent().Remove(Name);
  FHost.Recent().Remove(FullRoutineName(Name, Type));
  FStore.LastRoutineType = Type;
}

TDocumentCommands::TNaming TDocumentCommands::NameDocument(TRoutineDocument& Document, bool PresetName,
                                                           bool UseLastType, bool WithType) {
  std::string Type = (UseLastType || Document.RoutineType.empty()) ? FStore.LastRoutineType : Document.RoutineType;
  std::string Name = PresetName ? Document.RoutineName : std::string();
  for (;;) {
    if (!FHost.RunSaveAsDialog(Name, Type)) return TNaming::Cancelled;
    Type = routines::Trim(Type);
    if (!routines::IsValidRoutineName(Name)) {
      FStore.Prompter().Error(NotValidText(Name), FHost.Caption());
      continue;
    }
    if (FStore.RoutineExists(Name, Type, Namespace())) {
      const TMsgResult Answer = FStore.Prompter().Question(OverwriteText(Name, WithType ? Type : std::string()),
                                                           FHost.Caption(), TMsgButtons::YesNoCancel);
      if (Answer == TMsgResult::Cancel) return TNaming::Cancelled;
      if (Answer == TMsgResult::No) continue;
    }
    Document.RoutineName = Name;
    Document.RoutineType = Type;
    Document.RoutineNamespace = Namespace();
    FStore.LastRoutineType = Type;
    Document.ApplyTypeAppearance();
    return TNaming::Accepted;
  }
}

bool TDocumentCommands::SaveDocument(TRoutineDocument& Document) {
  if (!FStore.IsConnectedNamespace(Document.RoutineNamespace, Document.RoutineName)) return false;
  FStore.LastRoutineType = Document.RoutineType;
  // The text stays in the editor whatever happens: only the modified flag follows the outcome.
  if (!FStore.SaveRoutine(Document.RoutineName, Document.RoutineType, Document.RoutineNamespace,
                          Document.RoutineDate, Document.Lines()))
    return false;
  Document.SetModified(false);
  return true;
}

bool TDocumentCommands::Save() {
  TRoutineDocument* Document = FHost.ActiveDocument();
  if (!Document) return true;
  TTimerPause Pause(FStore.Timers);
  if (Document->RoutineName.empty() && NameDocument(*Document, false, true, true) == TNaming::Cancelled) return false;
  SaveDocument(*Document);
  return true;
}

bool TDocumentCommands::SaveAs() {
  TRoutineDocument* Document = FHost.ActiveDocument();
  if (!Document) return true;
  TTimerPause Pause(FStore.Timers);
  if (NameDocument(*Document, true, false, true) == TNaming::Cancelled) return false;
  if (FStore.IsConnectedNamespace(Document->RoutineNamespace, Document->RoutineName)) {
    SaveDocument(*Document);
    SetEditable(*Document);
  }
  return true;
}

bool TDocumentCommands::SaveAll() {
  TTimerPause Pause(FStore.Timers);
  for (TRoutineDocument* Document : FHost.Documents()) {
    if (Document->RoutineName.empty() && NameDocument(*Document, false, false, true) == TNaming::Cancelled)
      return false;
    if (!FStore.IsConnectedNamespace(Document->RoutineNamespace, Document->RoutineName)) continue;
    FStore.LastRoutineType = Document->RoutineType;
    const std::string ServerDate =
        FStore.ReadRoutineDate(Document->RoutineName, Document->RoutineType, Document->RoutineNamespace);
    if (Document->Modified()) {
      SaveDocument(*Document);
    } else if (Document->RoutineDate != ServerDate) {
      // Nothing was typed here but the routine changed on the server: writing the old text back
      // would silently undo someone else's work, so the user decides.
      Document->BringToFront();
      const TMsgResult Answer = FStore.Prompter().Question(
          ReloadText(Document->RoutineName, Document->RoutineType), FHost.Caption(), TMsgButtons::YesNoCancel);
      if (Answer == TMsgResult::Cancel) return false;
      if (Answer == TMsgResult::Yes) {
        routines::TUpdateBracket NoRepaint(*Document);
        std::vector<std::string> Lines;
        std::string Date;
        FStore.LoadRoutine(Document->RoutineName, Document->RoutineType, Document->RoutineNamespace, Date, Lines);
        Document->SetLines(Lines);
        Document->SetModified(false);
        Document->RoutineDate = Date;
      } else {
        Document->RoutineDate = ServerDate;
      }
    }
    SetEditable(*Document);
  }
  return true;
}

bool TDocumentCommands::Close() {
  TRoutineDocument* Document = FHost.ActiveDocument();
  if (!Document) return true;
  return CloseOne(Document, false);
}

bool TDocumentCommands::CloseDocument(TRoutineDocument* Document) { return CloseOne(Document, false); }

bool TDocumentCommands::CloseOne(TRoutineDocument* Document, bool InCloseAll) {
  TTimerPause Pause(FStore.Timers);
  while (Document->Modified()) {
    Document->BringToFront();
    const TMsgResult Answer = FStore.Prompter().Question(ChangedText, FHost.Caption(), TMsgButtons::YesNoCancel);
    if (Answer == TMsgResult::Cancel) {
      if (InCloseAll) ExitFlag = 0;
      return false;
    }
    if (Answer == TMsgResult::No) {
      Document->SetModified(false);
      break;
    }
    if (Document->RoutineName.empty() && NameDocument(*Document, false, false, false) == TNaming::Cancelled) {
      if (InCloseAll) ExitFlag = 0;
      return false;
    }
    SaveDocument(*Document);
    // A refused or skipped save keeps the window: Close asks again, Close All moves on.
    if (Document->Modified() && InCloseAll) return true;
  }
  if (!Document->RoutineName.empty())
    FHost.Recent().Add(FullRoutineName(Document->RoutineName, Document->RoutineType));
  FHost.CloseDocument(Document);
  return true;
}

bool TDocumentCommands::CloseAll() {
  TTimerPause Pause(FStore.Timers);
  for (TRoutineDocument* Document : FHost.Documents())
    if (!CloseOne(Document, true)) return false;
  return true;
}

void TDocumentCommands::Reload() {
  TRoutineDocument* Document = FHost.ActiveDocument();
  if (!Document || Document->RoutineName.empty()) return;
  if (Document->Modified() && AskBeforeReload) {
    // The text typed here would be gone for good (the load is not an undoable edit): the same
    // question as when the server's copy changes, answered before anything is lost.
    bool DontAsk = false;
    const TMsgResult Answer = FStore.Prompter().MessageWithCheck(
        ReloadText(Document->RoutineName, Document->RoutineType), FHost.Caption(), connection::TMsgIcon::Question,
        TMsgButtons::YesNo, DontAskAgainText, DontAsk);
    if (Answer != TMsgResult::Yes) return;
    // Remembered only with Yes: a remembered No would leave a Reload that never reloads.
    if (DontAsk) AskBeforeReload = false;
  }
  TTimerPause Pause(FStore.Timers);
  Document->RoutineDate = LoadFromServer(*Document);
}

std::string TDocumentCommands::LoadFromServer(routines::TRoutineDocument& Document) {
  routines::TUpdateBracket NoRepaint(Document);
  std::vector<std::string> Lines;
  std::string Date;
  FStore.LoadRoutine(Document.RoutineName, Document.RoutineType, Document.RoutineNamespace, Date, Lines);
  // Only a load that arrived replaces the text: a lost server keeps what is on screen, and its
  // modified flag with it.
  Document.SetLines(Lines);
  Document.SetModified(false);
  return Date;
}

void TDocumentCommands::CompileCurrent() {
  TRoutineDocument* Document = FHost.ActiveDocument();
  if (!Document) return;
  if (!Document->RoutineName.empty() &&
      !FStore.IsConnectedNamespace(Document->RoutineNamespace, Document->RoutineName))
    return;
  TTimerPause Pause(FStore.Timers);
  if (FStore.CompileOutput) FStore.CompileOutput->ShowCompilePage();
  bool Compile = false;
  if (!Document->Modified() && !Document->RoutineName.empty() && !Document->RoutineDate.empty() &&
      FStore.ReadRoutineDate(Document->RoutineName, Document->RoutineType, Document->RoutineNamespace) ==
          Document->RoutineDate) {
    Compile = true;
  } else {
    FStore.CompiledBySave = false;
    Save();
    Compile = !FStore.CompiledBySave && !Document->Modified() && !Document->RoutineName.empty();
  }
  if (!Compile || routines::SameText(Document->RoutineType, "INC")) return;
  FStore.CompileCurrent(Document->RoutineName, Document->RoutineType);
}

void TDocumentCommands::CompileAll() {
  TTimerPause Pause(FStore.Timers);
  if (!SaveAll()) return;
  std::vector<std::pair<std::string, std::string>> Routines;
  for (TRoutineDocument* Document : FHost.Documents()) {
    const bool Untitled = Document->RoutineName.empty();
    if (!Untitled && !FStore.IsConnectedNamespace(Document->RoutineNamespace, Document->RoutineName)) continue;
    if (Untitled || Document->Modified()) return;
    if (!routines::SameText(Document->RoutineType, "INC"))
      Routines.emplace_back(Document->RoutineName, Document->RoutineType);
  }
  if (Routines.empty()) return;
  if (FStore.CompileOutput) FStore.CompileOutput->ShowCompilePage();
  try {
    FStore.CompileAll(Routines);
  } catch (const std::exception& Error) {
    FStore.Prompter().ShowException(Error.what());
  }
}

void TDocumentCommands::UpdateCheck() {
  if (!FStore.Connection().Active()) return;
  TTimerPause Pause(FStore.Timers);
  for (TRoutineDocument* Document : FHost.Documents()) {
    if (Document->RoutineName.empty() || Document->RoutineDate.empty()) continue;
    const std::string Date =
        FStore.ReadRoutineDate(Document->RoutineName, Document->RoutineType, Document->RoutineNamespace);
    // A vanished routine reads as an empty or zero stamp: nothing to reload from.
    if (Date == Document->RoutineDate || routines::LeadingInteger(Date) == 0) continue;
    const TMsgResult Answer = FStore.Prompter().Question(ReloadText(Document->RoutineName, Document->RoutineType),
                                                         FHost.Caption(), TMsgButtons::YesNoCancel);
    if (Answer == TMsgResult::Yes) {
      FStore.OpenRoutine(FHost, Document->RoutineName, Document->RoutineType, Document->RoutineNamespace);
      if (Date != Document->RoutineDate) LoadFromServer(*Document);
    }
    Document->RoutineDate = Date;
    if (Answer == TMsgResult::Cancel) break;
  }
}

void TDocumentCommands::OtherSource() {
  TRoutineDocument* Document = FHost.ActiveDocument();
  if (!Document || Document->RoutineName.empty()) return;
  std::string Other;
  if (routines::SameText(Document->RoutineType, "INT"))
    Other = "MAC";
  else if (routines::SameText(Document->RoutineType, "MAC"))
    Other = "INT";
  else
    return;
  TTimerPause Pause(FStore.Timers);
  FStore.OpenRoutine(FHost, Document->RoutineName, Other, Document->RoutineNamespace);
}

}  // namespace orvane::routine_editor
