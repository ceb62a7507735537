#include "interchange/Transfer.h"

#include <algorithm>
#include <ctime>
#include <set>

#include "connection/MatchString.h"
#include "connection/TZelvarConnect.h"
#include "mvalues/TMList.h"
#include "routines/RoutineIdentity.h"

namespace orvane::interchange {

using connection::TZelvarConnect;
using routines::FormatTemplate;
using routines::MQuoted;

namespace {

// Sets an event of the connection for one command and restores the old one on every way out.
template <class TEvent>
class TEventSwap {
 public:
  TEventSwap(TEvent& Slot, TEvent Handler) : FSlot(Slot), FSaved(std::move(Slot)) { FSlot = std::move(Handler); }
  ~TEventSwap() { FSlot = std::move(FSaved); }
  TEventSwap(const TEventSwap&) = delete;
  TEventSwap& operator=(const TEventSwap&) = delete;

 private:
  TEvent& FSlot;
  TEvent FSaved;
};

using TGroupSwap = TEventSwap<connection::TMConnectGroupRead>;

// A lost connection ends a command with an empty result and the component inactive; a
// transfer must not take that for an empty answer.
void CheckAlive(TZelvarConnect& Connection, const std::string& What) {
  if (!Connection.Active())
    throw EInterchangeError("The connection to the server was lost while " + What + ".");
}

// A reply that did not end with "<OK>" is an M error on the server: the walk cannot go on.
void CheckCompleted(TZelvarConnect& Connection, const std::string& What, const std::string& Reply) {
  CheckAlive(Connection, What);
  if (Connection.LastMarker() != "<OK>") {
    std::string Text = Reply;
    for (char& C : Text)
      if (C == '\0') C = ' ';
    throw EInterchangeError("The server failed while " + What + ": " + Text);
  }
}

bool Cancelled(const TTransferControl& Control) { return Control.Cancelled && Control.Cancelled(); }
void Progress(const TTransferControl& Control, const std::string& Item, std::size_t Done) {
  if (Control.OnProgress) Control.OnProgress(Item, Done);
}

// Packs values into $LIST strings that each stay within the server's longest string.
constexpr std::size_t kBundleLimit = 32000;
std::vector<std::string> Bundles(const std::vector<std::string>& Values) {
  std::vector<std::string> Result;
  mvalues::TMList List;
  std::string Bundle;
  for (const std::string& Value : Values) {
    std::string Element = List.MakeStringList(Value);
    if (!Bundle.empty() && Bundle.size() + Element.size() > kBundleLimit) {
      Result.push_back(std::move(Bundle));
      Bundle.clear();
    }
    Bundle += Element;
  }
  if (!Bundle.empty()) Result.push_back(std::move(Bundle));
  return Result;
}

std::string CurrentNamespace(TZelvarConnect& Connection) {
  std::string Ns = Connection.Read("$znspace");
  CheckAlive(Connection, "reading the namespace");
  return Ns;
}

}  // namespace

// ---- Routines --------------------------------------------------------------------------------

TRoutineItem SplitRoutineItem(const std::string& Item, const std::string& DefaultType) {
  const std::string Text = routines::Trim(Item);
  const std::size_t Dot = Text.find('.');
  if (Dot == std::string::npos) return {Text, DefaultType.empty() ? "INT" : routines::UpperCase(DefaultType)};
  const std::size_t Dot2 = Text.find('.', Dot + 1);
  std::string Type = routines::UpperCase(Text.substr(Dot + 1, Dot2 == std::string::npos ? std::string::npos : Dot2 - Dot - 1));
  return {Text.substr(0, Dot), Type};
}

std::vector<std::string> ListRoutines(TZelvarConnect& Connection, const std::string& Type, const std::string& Mask) {
  std::vector<std::string> Names;
  const bool Wild = Mask.find_first_of("*?") != std::string::npos;
  {
    TGroupSwap Swap(Connection.OnGroupRead,
                    [&](TZelvarConnect&, const std::string& Name, bool&) {
                      if (Mask.empty() || (Wild ? connection::MatchString(Name, Mask, true, '?', '*') : Name == Mask))
                        Names.push_back(Name);
                    });
    const std::string Reply = Connection.Execute(FormatTemplate(
        "s n=\"\" f  s n=$o(^%s(n)) q:n=\"\"  d wo^%%srv(n)", {routines::RoutineGlobal(routines::UpperCase(Type))}));
    CheckCompleted(Connection, "listing routines", Reply);
  }
  return Names;
}

namespace {
// The per-routine steps of the export walk, run by XECUTE so that each routine's own loops
// end where they should: read the routine (%R), count its lines, then send the count, the date
// stamp and each line (an empty one as the file has it, one space).
const char* const kExportCount =
    "s xn=$lg(xr,xi) k lines s x=$$ROUTINE^%R(xn,.lines,.errs,\"L\",,,xns),xc=0,i=\"\" "
    "f  s i=$o(lines(i)) q:i=\"\"  s xc=xc+1";
const char* const kExportLines =
    "d wo^%srv(xc),wo^%srv(\"D\"_$$DATE^%R(xn,0,xns)) s i=\"\" "
    "f  s i=$o(lines(i)) q:i=\"\"  d wo^%srv($s(lines(i)=\"\":\" \",1:lines(i)))";
constexpr std::size_t kRoutinesPerReply = 32;
}  // namespace

TTransferResult ExportRoutines(TZelvarConnect& Connection, const std::string& FileName,
                               const std::vector<TRoutineItem>& Routines, const TRoutineExportOptions& Options,
                               const TTransferControl& Control) {
  TTransferResult Result;
  TRecordWriter File(FileName, reLine);
  TRoutineFileHeader Header;
  Header.Layout = Options.Layout;
  Header.AutoLoad = Options.AutoLoad;
  Header.HeaderText = Options.HeaderText;
  Header.RoutineCount = Routines.size();
  const std::time_t Now = std::time(nullptr);
  localtime_r(&Now, &Header.LocalTime);
  const std::string Ns = CurrentNamespace(Connection);
  Header.NameSpace = Ns;
  if (Options.AutoLoad || Options.Layout == rlCache) {
    Connection.Execute("D INT^%T");
    Header.ServerDateLine = Connection.Read(ServerDateLineExpression);
    CheckAlive(Connection, "reading the server's date");
  }
  const auto [Line1, Line2] = RoutineHeaderLines(Header);
  File.Write(Line1);
  File.Write(Line2);

  Connection.Write("xns", Ns);
  Connection.Write("xa", kExportCount);
  Connection.Write("xb", kExportLines);
  CheckAlive(Connection, "exporting routines");
  mvalues::TMList List;
  for (std::size_t First = 0; First < Routines.size(); First += kRoutinesPerReply) {
    if (Cancelled(Control)) {
      Result.Cancelled = true;
      break;
    }
    const std::size_t Last = std::min(Routines.size(), First + kRoutinesPerReply);
    std::string Names;
    for (std::size_t I = First; I < Last; ++I)
      Names += List.MakeStringList(routines::FullRoutineName(Routines[I].Name, Routines[I].Type));
    Connection.Write("xr", Names);
    // Chunks per routine: the line count, "D" + the date stamp, then the lines.
    std::size_t Current = First;
    long long Remaining = -1;  // -1: the count comes next; -2: the date stamp comes next
    long long Count = 0;
    std::string Failure;
    auto Finish = [&] {
      File.Write("");
      ++Result.Items;
      ++Current;
      Remaining = -1;
    };
    TGroupSwap Swap(Connection.OnGroupRead, [&](TZelvarConnect&, const std::string& Chunk, bool&) {
      if (Result.Cancelled || !Failure.empty() || Current >= Last) return;
      if (Remaining == -1) {
        if (Cancelled(Control)) {
          Result.Cancelled = true;
          return;
        }
        Count = routines::StrToIntDef(Chunk, -1);
        if (Count < 0) {
          Failure = Chunk;
          return;
        }
        Remaining = -2;
      } else if (Remaining == -2) {
        const TRoutineItem& Item = Routines[Current];
        File.Write(RoutineHeaderLine(Options.Layout, Options.AutoLoad, Item.Name, Item.Type, Chunk.substr(1)));
        Remaining = Count;
        if (Remaining == 0) Finish();
      } else {
        File.Write(Chunk);
        if (--Remaining == 0) Finish();
      }
    });
    const std::string Reply = Connection.Execute("f xi=1:1:$ll(xr) x xa,xb");
    CheckCompleted(Connection, "exporting routines", Reply);
    if (!Failure.empty()) throw EInterchangeError("The server failed while exporting routines: " + Failure);
    if (Result.Cancelled) break;
    if (Current != Last)
      throw EInterchangeError("The server's reply for routine " +
                              routines::FullRoutineName(Routines[Current].Name, Routines[Current].Type) +
                              " ended early.");
    Progress(Control, routines::FullRoutineName(Routines[Last - 1].Name, Routines[Last - 1].Type), Result.Items);
  }
  if (!Result.Cancelled)
    for (int I = 0; I < 3; ++I) File.Write("");
  File.Close();
  return Result;
}

TRoutineFilePreview PreviewRoutineFile(const std::string& FileName) {
  TRecordReader File(FileName, reLine);
  TRoutineFilePreview Preview;
  Preview.Line1 = File.Next();
  Preview.Line2 = File.Next();
  Preview.Detected = DetectRoutineLayout(Preview.Line1);
  return Preview;
}

namespace {
// The next source line of the current routine; false at the empty line that ends it (or the
// end of the file). The Caché reading drops a line that is exactly ".".
bool NextSourceLine(TRecordReader& File, TRoutineLayout Layout, std::string& Line) {
  for (;;) {
    if (!File.Read(Line) || Line.empty()) return false;
    if (Layout == rlCache && Line == ".") continue;
    return true;
  }
}
}  // namespace

TRoutineFileList ListRoutineFile(const std::string& FileName, TRoutineLayout Layout) {
  TRoutineFileList List;
  TRecordReader File(FileName, reLine);
  std::string Line;
  File.Read(Line);
  File.Read(Line);
  while (File.Read(Line) && !Line.empty()) {
    TRoutineHeader Header = SplitRoutineHeader(Line);
    (IsValidImportName(Header.Name) ? List.Routines : List.Invalid).push_back(std::move(Header));
    while (NextSourceLine(File, Layout, Line)) {
    }
  }
  return List;
}

TTransferResult ImportRoutines(TZelvarConnect& Connection, const std::string& FileName,
                               const TRoutineImportOptions& Options,
                               const std::function<void(const std::string& Text)>& Log,
                               const TTransferControl& Control) {
  auto Note = [&](const std::string& Text) {
    if (Log) Log(Text);
  };
  TTransferResult Result;
  // The wizard's check list: every valid routine of the file, checked when selected.
  const TRoutineFileList FileList = ListRoutineFile(FileName, Options.Layout);
  std::vector<std::string> Checked;
  {
    const std::set<std::string> Wanted(Options.Selected.begin(), Options.Selected.end());
    for (const TRoutineHeader& Header : FileList.Routines)
      if (Wanted.empty() || Wanted.count(Header.Item())) Checked.push_back(Header.Item());
  }
  const std::set<std::string> CheckedSet(Checked.begin(), Checked.end());
  std::set<std::string> MacNames;
  const std::string Ns = CurrentNamespace(Connection);

  TRecordReader File(FileName, reLine);
  std::string Line;
  File.Read(Line);
  File.Read(Line);
  auto Interrupted = [&] {
    Note("Routine import interrupted.");
    File.Close();
    Result.Cancelled = true;
    return Result;
  };
  std::vector<std::string> Lines;
  Connection.Kill("xl");
  while (File.Read(Line) && !Line.empty()) {
    if (Cancelled(Control)) return Interrupted();
    const TRoutineHeader Header = SplitRoutineHeader(Line);
    const std::string Item = Header.Item();
    if (Header.Type == "MAC") MacNames.insert(Header.Name);
    Lines.clear();
    while (NextSourceLine(File, Options.Layout, Line)) Lines.push_back(Line);
    if (!CheckedSet.count(Item)) continue;
    if (Options.Overwrite != opOverwriteAll) {
      const std::string Exists =
          Connection.Read(FormatTemplate("$$EXIST^%%R(\"%s\",\"%s\")", {MQuoted(Item), MQuoted(Ns)}));
      CheckAlive(Connection, "importing routine " + Item);
      if (routines::LeadingInteger(Exists) != 0) {
        if (Options.Overwrite == opDontOverwrite) {
          ++Result.Skipped;
          continue;
        }
        const TOverwriteAnswer Answer = Options.AskOverwrite ? Options.AskOverwrite(Item) : oaNo;
        if (Answer == oaNo) {
          ++Result.Skipped;
          continue;
        }
        if (Answer == oaCancel) {
          File.Close();
          Note("All done.");
          return Result;
        }
      }
    }
    if (Cancelled(Control)) return Interrupted();
    // The routine is replaced by one save of the new text: a save the server refuses leaves the
    // stored routine as it was.
    const bool Long = std::any_of(Lines.begin(), Lines.end(),
                                  [](const std::string& L) { return L.size() > kBundleLimit - 8; });
    std::string Fill;
    if (std::any_of(Lines.begin(), Lines.end(), [](const std::string& L) { return L.size() > 32767; })) {
      Note("Routine " + Item + " was not imported: a line is longer than 32767 bytes.\n");
      ++Result.Failed;
      continue;
    } else if (Long) {
      Connection.Kill("line");
      Connection.WriteMany("line($i(line))", Lines, 256);
      Fill = "s line=0 f  s line=$o(line(line)) q:line=\"\"  d rou.WriteLine(line(line))";
    } else {
      std::vector<std::pair<std::string, std::string>> Writes;
      for (std::string& Bundle : Bundles(Lines)) Writes.emplace_back("xl($i(xl))", std::move(Bundle));
      Connection.WriteMany(Writes, 64);
      Fill = "s xj=\"\" f  s xj=$o(xl(xj)) q:xj=\"\"  s xb=xl(xj) f xk=1:1:$ll(xb) d rou.WriteLine($lg(xb,xk))";
    }
    CheckAlive(Connection, "importing routine " + Item);
    Connection.Execute("k rou s rou=##class(%Routine).%New(\"" + MQuoted(Item) + "\") " + Fill);
    const std::string Reply = Connection.Execute("k xl s status=rou.Save() d rou.%Close() k rou d wo^%srv(\"S\"_status)");
    CheckAlive(Connection, "importing routine " + Item);
    const std::string Status = Reply.size() > 0 && Reply[0] == 'S' ? Reply.substr(1) : Reply;
    if (Connection.LastMarker() == "<OK>" && routines::LeadingInteger(Status) != 0) {
      Note("Routine " + Item + " has been imported.");
      ++Result.Items;
    } else {
      Connection.Execute("k errs d DecomposeStatus^%apiOBJ(status,.errs,\"-d\")");
      Connection.Execute(
          "s line=\"\",message=\"\" f  s line=$o(errs(line)) q:line=\"\"  s message=message_errs(line)_$c(10)");
      std::string Message = Connection.Read("message");
      CheckAlive(Connection, "importing routine " + Item);
      if (routines::Trim(Message).empty()) Message = "Routine " + Item + " was not saved.\n" + Status + "\n";
      Note(Message);
      ++Result.Failed;
    }
    Progress(Control, Item, Result.Items);
  }
  File.Close();
  if (Cancelled(Control)) return Interrupted();

  if (Options.Compile) {
    std::string Buffer;
    TEventSwap<connection::TMTerminalEvent> Collect(
        Connection.OnTerminalOutput, [&](TZelvarConnect&, const std::string& Piece) { Buffer += Piece; });
    for (const std::string& Item : Checked) {
      if (Cancelled(Control)) return Interrupted();
      const TRoutineHeader Header = SplitRoutineHeader(Item);
      if (Header.Type == "INC") continue;
      if (Header.Type == "INT" && MacNames.count(Header.Name)) continue;
      Buffer.clear();
      Connection.Execute("k out,errs,rou,res s rou=##class(%Routine).%New(\"" + MQuoted(Item) + "\")");
      Connection.ExecuteTerminal("d rou.Compile()");
      Connection.Execute("d rou.%Close() s rou=\"\"");
      CheckAlive(Connection, "compiling routine " + Item);
      Note(Buffer.empty() ? "Routine " + Item + " compiled successfully." : Buffer);
      Progress(Control, Item, Result.Items);
    }
  }
  Note("All done.");
  return Result;
}

// ---- Globals ---------------------------------------------------------------------------------

std::vector<std::string> ListGlobals(TZelvarConnect& Connection, const std::string& Mask) {
  const std::string M = routines::Trim(Mask);
  const bool Wild = M.find_first_of("*?") != std::string::npos;
  std::vector<std::string> Names;
  TGroupSwap Swap(Connection.OnGroupRead, [&](TZelvarConnect&, const std::string& Name, bool&) {
    if (!Wild || connection::MatchString(Name, M, true, '?', '*')) Names.push_back(Name);
  });
  const std::string Reply = Connection.Execute("s n=\"\" f  s n=$o(^$G(n)) q:n=\"\"  d wo^%srv(n)");
  CheckCompleted(Connection, "listing globals", Reply);
  return Names;
}

namespace {
void WriteNode(TRecordWriter& File, TGlobalLayout Layout, const std::string& Reference, const std::string& Value) {
  if (!LayoutCarries(Layout, Reference))
    throw EInterchangeError("The node " + Reference + " cannot be written in the " + GlobalLayoutName(Layout) +
                            " layout: its reference holds a line feed or is too long. The export stopped there.");
  if (!LayoutCarries(Layout, Value))
    throw EInterchangeError("The value of " + Reference + " cannot be written in the " + GlobalLayoutName(Layout) +
                            " layout: it holds a line feed, ends in a carriage return or is too long. The export "
                            "stopped there.");
  File.Write(Reference);
  File.Write(Value);
}
}  // namespace

TTransferResult ExportGlobals(TZelvarConnect& Connection, const std::string& FileName,
                              const std::vector<std::string>& Globals, const TGlobalExportOptions& Options,
                              const TTransferControl& Control) {
  TTransferResult Result;
  // A name goes through indirection on the server: only a plain global name may get there.
  for (const std::string& G : Globals) {
    const std::string Name = routines::Trim(G);
    if (Name.find('(') != std::string::npos || !IsLiteralGlobalReference(Name))
      throw EInterchangeError("\"" + Name + "\" is not a global name.");
  }
  if (Options.AutoLoad && !IsStreamLayout(Options.Layout))
    throw EInterchangeError("Autoimport header requires one of stream format, select one again.");
  TRecordWriter File(FileName, GlobalLayoutEncoding(Options.Layout));
  const std::string Tag = Connection.Read(GlobalTagExpression);
  CheckAlive(Connection, "reading the server's date");
  const auto [Record1, Record2] = GlobalHeaderRecords(Options.Layout, Options.AutoLoad, Options.HeaderText, Tag);
  File.Write(Record1);
  File.Write(Record2);
  const std::size_t Batch = std::max<std::size_t>(Options.BatchNodes, 1);
  const std::string Step =
      "s xc=0 f  s name=$q(@name) q:name=\"\"  s xv=@name d wo^%srv($s(xv=\"\":\"0\",1:\"1\")_name) "
      "d:xv'=\"\" wo^%srv(xv) s xc=xc+1 q:xc'<" +
      std::to_string(Batch);
  for (const std::string& G : Globals) {
    const std::string Name = routines::Trim(G);
    if (Cancelled(Control)) {
      Result.Cancelled = true;
      break;
    }
    const std::string What = "exporting " + Name;
    Connection.Write("name", Name);
    if (Connection.Read("$d(@name)#2") == "1") {
      const std::string Value = Connection.Read("@name");
      CheckAlive(Connection, What);
      WriteNode(File, Options.Layout, Name, Value);
      ++Result.Items;
    }
    CheckAlive(Connection, What);
    // The walk of $QUERY steps from the top node, many nodes per reply: "0" or "1" (has a
    // non-empty value) and the reference, then the value when it is not empty.
    for (;;) {
      if (Cancelled(Control)) {
        Result.Cancelled = true;
        break;
      }
      std::size_t Got = 0;
      std::string Reference;
      bool ValueNext = false;
      std::exception_ptr Failure;
      {
        TGroupSwap Swap(Connection.OnGroupRead, [&](TZelvarConnect&, const std::string& Chunk, bool&) {
          if (Failure) return;
          try {
            if (ValueNext) {
              WriteNode(File, Options.Layout, Reference, Chunk);
              ValueNext = false;
              ++Got;
            } else if (Chunk[0] == '1') {
              Reference = Chunk.substr(1);
              ValueNext = true;
            } else {
              WriteNode(File, Options.Layout, Chunk.substr(1), std::string());
              ++Got;
            }
          } catch (...) {
            Failure = std::current_exception();
          }
        });
        const std::string Reply = Connection.Execute(Step);
        if (Failure) std::rethrow_exception(Failure);
        CheckCompleted(Connection, What, Reply);
      }
      Result.Items += Got;
      Progress(Control, Name, Result.Items);
      if (Got < Batch) break;
    }
    if (Result.Cancelled) break;
    if (IsMsmLayout(Options.Layout)) {
      File.Write("*");
      File.Write("*");
    }
  }
  if (!Result.Cancelled) {
    const std::string End = IsMsmLayout(Options.Layout) ? "**" : "";
    File.Write(End);
    File.Write(End);
  }
  File.Close();
  return Result;
}

TGlobalFileInfo PreviewGlobalFile(const std::string& FileName, TGlobalLayout Layout) {
  TRecordReader File(FileName, GlobalLayoutEncoding(Layout));
  // A file read in the wrong encoding may not hold two sound records: show what can be read.
  std::string Record1, Record2;
  try {
    File.Read(Record1);
    File.Read(Record2);
  } catch (const EInterchangeError&) {
  }
  return GlobalFileInfo(Layout, Record1, Record2);
}

TTransferResult ImportGlobals(TZelvarConnect& Connection, const std::string& FileName,
                              const TGlobalImportOptions& Options, const TTransferControl& Control) {
  TTransferResult Result;
  TRecordReader File(FileName, GlobalLayoutEncoding(Options.Layout));
  const std::string Ns = CurrentNamespace(Connection);
  std::string R, V;
  File.Read(R);
  File.Read(R);
  const std::size_t Window = std::max<std::size_t>(Options.Window, 1);
  std::vector<std::pair<std::string, std::string>> Pending;
  std::string LastReference;
  auto Flush = [&] {
    if (Pending.empty()) return;
    if (Window == 1) {
      for (const auto& [Name, Value] : Pending) Connection.Write(Name, Value);
    } else {
      Connection.WriteMany(Pending, Window);
    }
    CheckAlive(Connection, "importing " + LastReference);
    Result.Items += Pending.size();
    Pending.clear();
    Progress(Control, LastReference, Result.Items);
  };
  for (;;) {
    if (Pending.empty() || Pending.size() >= Window) {
      Flush();
      if (Cancelled(Control)) {
        Result.Cancelled = true;
        break;
      }
    }
    R.clear();
    V.clear();
    File.Read(R);
    File.Read(V);
    if (R.empty()) break;
    if (R == "*") continue;
    if (R[0] != '^') break;
    if (!PassesImportFilter(R, Ns)) {
      ++Result.Skipped;
      continue;
    }
    LastReference = R;
    Pending.emplace_back(std::move(R), std::move(V));
    R = std::string();
    V = std::string();
  }
  Flush();
  File.Close();
  return Result;
}

}  // namespace orvane::interchange
