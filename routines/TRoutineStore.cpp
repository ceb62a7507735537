#include "routines/TRoutineStore.h"

#include <ctime>
#include <exception>

#include "connection/MatchString.h"
#include "connection/Prompter.h"
#include "connection/TEventSwap.h"
#include "connection/TZelvarConnect.h"
#include "routines/RoutineIdentity.h"
#include "routines/RoutineText.h"

namespace orvane::routines {

using connection::THourglass;
using connection::TEventSwap;
using connection::TZelvarConnect;

namespace {

// Sends the compiler's terminal text to the compile pane (when there is one) for as long as it
// lives, after a line break that parts it from what the pane already holds.
class TCompileCapture {
 public:
  TCompileCapture(TZelvarConnect& Connection, TCompileOutput* Out)
      : FOut(Out),
        FToPane(Connection.OnTerminalOutput,
                connection::TMTerminalEvent([Out](TZelvarConnect&, const std::string& Text) {
                  if (Out) Out->AppendCompileText(Text);
                })) {
    if (FOut && !FOut->CompileTextEmpty()) Append("\n");
  }
  void Append(const std::string& Text) const {
    if (FOut) FOut->AppendCompileText(Text);
  }

 private:
  TCompileOutput* FOut;
  TEventSwap<connection::TMTerminalEvent> FToPane;
};

std::string NewRoutineObject(const char* Prefix, const std::string& FullName) {
  return std::string(Prefix) + "s rou=##class(%Routine).%New(\"" + MQuoted(FullName) + "\")";
}

}  // namespace

TRoutineStore::TRoutineStore(TZelvarConnect& Connection, connection::TPrompter& Prompter)
    : FConnection(Connection), FPrompter(Prompter) {}

std::string TRoutineStore::CurrentNamespace(const std::string& Namespace) const {
  return Namespace.empty() ? FConnection.NameSpace() : Namespace;
}

std::string TRoutineStore::MessageCaption() const {
  return Caption ? Caption() : FPrompter.ApplicationTitle();
}

std::string TRoutineStore::Now() const {
  if (DateTimeText) return DateTimeText();
  char Text[64];
  const std::time_t T = std::time(nullptr);
  std::tm Local{};
  localtime_r(&T, &Local);
  std::strftime(Text, sizeof Text, "%x %X", &Local);
  return Text;
}

bool TRoutineStore::IsConnectedNamespace(const std::string& Namespace, const std::string& Name) const {
  if (!Name.empty() && Name[0] == '%' && SameText(FConnection.NameSpace(), "%SYS")) return true;
  return SameText(Namespace, FConnection.NameSpace());
}

bool TRoutineStore::RoutineExists(const std::string& Name, const std::string& Type,
                                  const std::string& Namespace) {
  const std::string Reply = FConnection.Read(FormatTemplate(
      "$$EXIST^%%R(\"%s.%s\",\"%s\")", {MQuoted(Name), MQuoted(Type), MQuoted(Namespace)}));
  return LeadingInteger(Reply) != 0;
}

std::string TRoutineStore::ReadRoutineDate(const std::string& Name, const std::string& Type,
                                           const std::string& Namespace) {
  return FConnection.Read(FormatTemplate("$$DATE^%%R(\"%s.%s\",0,\"%s\")",
                                         {MQuoted(Name), MQuoted(Type), MQuoted(Namespace)}));
}

void TRoutineStore::LoadRoutine(const std::string& Name, const std::string& Type,
                                const std::string& Namespace, std::string& Date,
                                std::vector<std::string>& Lines) {
  THourglass Wait(FPrompter);
  TTimerPause Pause(Timers);
  const std::string Ns = CurrentNamespace(Namespace);
  FLoadBuffer.clear();
  FConnection.Read(FormatTemplate("$$ROUTINE^%%R(\"%s.%s\",.lines,.errs,\"L\",,,\"%s\")",
                                  {MQuoted(Name), MQuoted(Type), MQuoted(Ns)}));
  {
    TEventSwap Collect(FConnection.OnTerminalOutput,
                       connection::TMTerminalEvent([this](TZelvarConnect&, const std::string& Piece) {
                         FLoadBuffer += Piece;
                       }));
    FConnection.ExecuteTerminal("s i=0 f  s i=$o(lines(i)) q:i=\"\"  w lines(i),!");
  }
  Lines = SplitTextLines(FLoadBuffer);
  FLoadBuffer.clear();
  FLoadBuffer.shrink_to_fit();
  Date = ReadRoutineDate(Name, Type, Ns);
}

bool TRoutineStore::SaveRoutine(const std::string& Name, const std::string& Type,
                                const std::string& Namespace, std::string& Date,
                                const std::vector<std::string>& Lines) {
  THourglass Wait(FPrompter);
  TTimerPause Pause(Timers);
  const std::string FullName = FullRoutineName(Name, Type);
  // The server cannot hold a longer line: its write would fail alone and the routine would be
  // saved without it.
  for (std::size_t I = 0; I < Lines.size(); ++I) {
    if (Lines[I].size() > MaxLineLength) {
      FPrompter.Error("Line " + std::to_string(I + 1) + " of " + FullName + " is longer than " +
                          std::to_string(MaxLineLength) + " bytes.\nThe routine was not saved.",
                      MessageCaption());
      return false;
    }
  }
  // No delete before the save: %Routine.Save replaces the routine as a whole, and deleting first
  // would lose the stored routine whenever the server refuses the new text.
  FConnection.Kill("line");
  // One Write per line, as the server expects them, but not one round trip per line.
  std::vector<std::string> Values;
  Values.reserve(Lines.size());
  for (const std::string& Line : Lines) Values.push_back(Line.empty() ? std::string(" ") : Line);
  FConnection.WriteMany("line($i(line))", Values, 256);
  FConnection.Execute(NewRoutineObject("k rou ", FullName));
  FConnection.Execute("s line=0 f  s line=$o(line(line)) q:line=\"\"  d rou.WriteLine(line(line))");
  FConnection.Execute("s status=rou.Save()");
  const std::string Status = FConnection.Read("status");
  FConnection.Execute("d rou.%Close() k rou");
  if (LeadingInteger(Status) == 0) {
    FConnection.Execute("k errs d DecomposeStatus^%apiOBJ(status,.errs,\"-d\")");
    FConnection.Execute(
        "s line=\"\",message=\"\" f  s line=$o(errs(line)) q:line=\"\"  s message=message_errs(line)_$c(10)");
    std::string Message = FConnection.Read("message");
    // A status the decoder cannot read must still say that nothing was saved.
    if (Trim(Message).empty()) Message = "Routine " + FullName + " was not saved.\n" + Status;
    FPrompter.Error(Message, MessageCaption());
    return false;
  }
  Date = ReadRoutineDate(Name, Type, Namespace);
  if (Settings.CompileOnSave && !SameText(Type, "INC")) {
    try {
      CompileOnSave(Name, Type);
    } catch (const std::exception& Error) {
      FPrompter.ShowException(Error.what());
      return false;
    }
  }
  return true;
}

void TRoutineStore::RunCompile(const std::string& FullName, const std::string& CompileCommand) {
  FConnection.Execute(NewRoutineObject("k out,errs,rou,res ", FullName));
  FConnection.ExecuteTerminal(CompileCommand);
  FConnection.Execute("d rou.%Close() s rou=\"\"");
}

void TRoutineStore::CompileOnSave(const std::string& Name, const std::string& Type) {
  if (CompileOutput) CompileOutput->ShowCompilePage();
  const TCompileCapture Pane(FConnection, CompileOutput);
  if (Settings.ShowDateTime) Pane.Append(Now() + " ");
  CompiledBySave = true;
  RunCompile(FullRoutineName(Name, Type), "d rou.Compile()");
  Pane.Append("\n");
  if (Settings.ShowDateTime) Pane.Append(Now() + " Compilation finished.\n");
}

void TRoutineStore::CompileCurrent(const std::string& Name, const std::string& Type) {
  THourglass Wait(FPrompter);
  TTimerPause Pause(Timers);
  const TCompileCapture Pane(FConnection, CompileOutput);
  if (Settings.ShowDateTime) Pane.Append(Now() + " ");
  RunCompile(FullRoutineName(Name, Type), "d rou.Compile(\"k\")");
  Pane.Append("\n");
  if (Settings.ShowDateTime) Pane.Append(Now() + " \n");
}

void TRoutineStore::CompileAll(const std::vector<std::pair<std::string, std::string>>& Routines) {
  THourglass Wait(FPrompter);
  TTimerPause Pause(Timers);
  const TCompileCapture Pane(FConnection, CompileOutput);
  if (Settings.ShowDateTime) Pane.Append(Now() + " Compile " + std::to_string(Routines.size()) + " routines\n");
  for (const auto& [Name, Type] : Routines) {
    RunCompile(FullRoutineName(Name, Type), "d rou.Compile()");
    Pane.Append("\n");
    FPrompter.ProcessEvents();
  }
  if (Settings.ShowDateTime) Pane.Append(Now() + " Compilation finished.\n");
}

std::string TRoutineStore::ListCommand(const std::string& Type) const {
  const std::string Global = RoutineGlobal(Type);
  if (FConnection.ConnectType() == connection::cntZelvarMono)
    return FormatTemplate("s n=\"\" f  s n=$o(^%s(n)) q:n=\"\"  w n", {Global});
  return FormatTemplate("s n=\"\" f  s n=$o(^%s(n)) q:n=\"\"  d wo^%%srv(n)", {Global});
}

bool TRoutineStore::ListRoutineNames(const std::string& Type, const std::string& Mask,
                                     const std::function<void(const std::string& Name, int Image)>& Add,
                                     const std::string& DialogCaption) {
  TTimerPause Pause(Timers);
  const std::string TheMask = Trim(Mask);
  const int Image = RoutineImageIndex(Type);
  const bool Wildcard = TheMask.find_first_of("*?") != std::string::npos;
  try {
    TEventSwap Items(FConnection.OnGroupRead,
                     connection::TMConnectGroupRead([&](TZelvarConnect&, const std::string& Name, bool& Continue) {
                       Continue = true;
                       bool Admit;
                       if (TheMask.empty())
                         Admit = !Name.empty();
                       else if (Wildcard)
                         Admit = connection::MatchString(Name, TheMask, true, '?', '*');
                       else
                         Admit = Name == TheMask;
                       if (Admit) Add(Name, Image);
                     }));
    FConnection.Execute(ListCommand(Type));
  } catch (const std::exception& Error) {
    FPrompter.Error(std::string("Error occured while read routine names.\r\n") + Error.what(), DialogCaption);
    return false;
  }
  return true;
}

TRoutineDocument* TRoutineStore::FindRoutineWindow(TDocumentHost& Host, const std::string& Name,
                                                   const std::string& Type, const std::string& Namespace) {
  const std::string Ns = UpperCase(CurrentNamespace(Namespace));
  const std::string ConnectionNs = UpperCase(FConnection.NameSpace());
  const bool Percent = !Name.empty() && Name[0] == '%';
  for (TRoutineDocument* Document : Host.Documents()) {
    if (Document->RoutineName != Name || !SameText(Document->RoutineType, Type)) continue;
    const bool BothPercent = Percent && !Document->RoutineName.empty() && Document->RoutineName[0] == '%';
    if (BothPercent || UpperCase(Document->RoutineNamespace) == Ns ||
        (Document->RoutineNamespace.empty() && Ns == ConnectionNs))
      return Document;
  }
  return nullptr;
}

TRoutineDocument* TRoutineStore::OpenRoutine(TDocumentHost& Host, const std::string& Name,
                                             const std::string& Type, const std::string& Namespace) {
  TTimerPause Pause(Timers);
  const std::string Ns = UpperCase(CurrentNamespace(Namespace));
  TRoutineDocument* Window = FindRoutineWindow(Host, Name, Type, Ns);
  if (!Window) {
    if (!RoutineExists(Name, Type, Ns)) return nullptr;
    Window = Host.CreateDocument();
    Window->RoutineName = Name;
    Window->RoutineType = Type;
    Window->RoutineNamespace = Ns;
    Window->SetCaption(FullRoutineName(Name, Type));
    Window->ApplyTypeAppearance();
    Window->SetModified(false);
    try {
      TUpdateBracket NoRepaint(*Window);
      std::vector<std::string> Lines;
      LoadRoutine(Name, Type, Ns, Window->RoutineDate, Lines);
      Window->SetLines(Lines);
      Window->SetModified(false);
    } catch (...) {
      // An empty window under the routine's name could later be saved over the real routine.
      Host.DiscardDocument(Window);
      throw;
    }
    Host.Recent().Remove(Name);
    Host.Recent().Remove(FullRoutineName(Name, Type));
  }
  Window->BringToFront();
  Window->SetReadOnly(!IsConnectedNamespace(Window->RoutineNamespace, Window->RoutineName) ||
                      Host.DebuggerStopped());
  return Window;
}

}  // namespace orvane::routines
