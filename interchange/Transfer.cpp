#include "interchange/Transfer.h"

#include <algorithm>
#include <ctime>
#include <set>

#include "connection/MatchString.h"
#include "connection/TEventSwap.h"
#include "connection/TZelvarConnect.h"
#include "mvalues/TMList.h"
#include "routines/RoutineIdentity.h"

namespace orvane::interchange {

using connection::TEventSwap;
using connection::TZelvarConnect;
using routines::FormatTemplate;
using routines::MQuoted;

namespace {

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
// Routine lines are unpacked with $LG, which counts from the start of the list: small bundles.
constexpr std::size_t kLineBundleLimit = 4000;
std::vector<std::string> Bundles(const std::vector<std::string>& Values, std::size_t Limit = kBundleLimit) {
  std::vector<std::string> Result;
  mvalues::TMList List;
  std::string Bundle;
  for (const std::string& Value : Values) {
    std::string Element = List.MakeStringList(Value);
    if (!Bundle.empty() && Bundle.size() + Element.size() > Limit) {
      Result.push_back(std::move(Bundle));
      Bundle.clear();
    }
    Bundle += Element;
  }
  if (!Bundle.empty()) Result.push_back(std::move(Bundle));
  return Result;
}

// The connection's commands, counted into the transfer's result.
class TCounted {
 public:
  TCounted(TZelvarConnect& Connection, TTransferResult& Result)
      : OnGroupRead(Connection.OnGroupRead), OnTerminalOutput(Connection.OnTerminalOutput), FC(Connection), FR(Result) {}
  operator TZelvarConnect&() { return FC; }
  std::string Read(const std::string& Expression) { return Count(1), FC.Read(Expression); }
  std::string Write(const std::string& Name, const std::string& Value) { return Count(1), FC.Write(Name, Value); }
  std::string Execute(const std::string& CommandLine) { return Count(1), FC.Execute(CommandLine); }
  std::string ExecuteTerminal(const std::string& CommandLine) { return Count(1), FC.ExecuteTerminal(CommandLine); }
  std::string Kill(const std::string& Reference) { return Count(1), FC.Kill(Reference); }
  void WriteMany(const std::string& Name, const std::vector<std::string>& Values, std::size_t Window) {
    FR.Requests += Values.size();
    FR.RoundTrips += (Values.size() + Window - 1) / Window;
    FC.WriteMany(Name, Values, Window);
  }
  void WriteMany(const std::vector<std::pair<std::string, std::string>>& NameValues, std::size_t Window) {
    FR.Requests += NameValues.size();
    FR.RoundTrips += (NameValues.size() + Window - 1) / Window;
    FC.WriteMany(NameValues, Window);
  }
  bool Active() const { return FC.Active(); }
  const std::string& LastMarker() const { return FC.LastMarker(); }
  connection::TMConnectGroupRead& OnGroupRead;
  connection::TMTerminalEvent& OnTerminalOutput;

 private:
  void Count(std::size_t N) {
    FR.Requests += N;
    FR.RoundTrips += N;
  }
  TZelvarConnect& FC;
  TTransferResult& FR;
};

// Reads the elements of a $LIST one after the other (the decoder of TMList looks each index up
// from the start).
class TListWalker {
 public:
  TListWalker(const std::string& Data, std::size_t Offset) : FData(Data), FPos(Offset) {}
  bool Next(std::string& Element) {
    if (FPos >= FData.size()) return false;
    const std::size_t Start = FPos;
    const unsigned char L = static_cast<unsigned char>(FData[FPos]);
    std::size_t Size, Header;
    if (L == 0) {
      if (FPos + 3 > FData.size()) throw EInterchangeError("A $LIST element is cut.");
      Size = static_cast<unsigned char>(FData[FPos + 1]) | (static_cast<unsigned char>(FData[FPos + 2]) << 8);
      Header = 3;
      Size += 3;  // the whole element: 0, two length bytes, type and data (M - 1 bytes)
    } else {
      Size = L;
      Header = 1;
    }
    if (Start + Size > FData.size()) throw EInterchangeError("A $LIST element is cut.");
    FPos = Start + Size;
    if (Size == 1) {
      Element.clear();
      return true;
    }
    const unsigned char Type = static_cast<unsigned char>(FData[Start + Header]);
    if (Type == 1) {
      Element.assign(FData, Start + Header + 1, Size - Header - 1);
    } else {
      mvalues::TMList One;
      One.SetAllList(FData.substr(Start, Size));
      Element = One.GetList(1);
    }
    return true;
  }

 private:
  const std::string& FData;
  std::size_t FPos;
};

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
// stamp and the lines (an empty one as the file has it, one space).
const char* const kExportCount =
    "s xn=$lg(xr,xi) k lines s x=$$ROUTINE^%R(xn,.lines,.errs,\"L\",,,xns),xc=0,i=\"\" "
    "f  s i=$o(lines(i)) q:i=\"\"  s xc=xc+1";
// Lines travel packed, "L" + $lb(line, ...) in chunks of about 4 KB; a line too long to pack
// goes as the chunk "X" and then the line itself (never empty: an empty line is sent as " ").
const char* const kExportLines =
    "d wo^%srv(xc),wo^%srv(\"D\"_$$DATE^%R(xn,0,xns)) s i=\"\",xq=\"\" "
    "f  s i=$o(lines(i)) q:i=\"\"  s xt=lines(i) s:xt=\"\" xt=\" \" x $s($l(xt)>30000:xlong,1:xpack)";
const char* const kExportPack = "s xq=xq_$lb(xt) i $l(xq)>4000 d wo^%srv(\"L\"_xq) s xq=\"\"";
const char* const kExportLong = "d:xq'=\"\" wo^%srv(\"L\"_xq) s xq=\"\" d wo^%srv(\"X\"),wo^%srv(xt)";
const char* const kExportFlush = "d:xq'=\"\" wo^%srv(\"L\"_xq) s xq=\"\"";
constexpr std::size_t kRoutinesPerReply = 32;
}  // namespace

TTransferResult ExportRoutines(TZelvarConnect& Connect, const std::string& FileName,
                               const std::vector<TRoutineItem>& Routines, const TRoutineExportOptions& Options,
                               const TTransferControl& Control) {
  TTransferResult Result;
  TCounted Connection(Connect, Result);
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
  Connection.Write("xe", kExportLines);
  Connection.Write("xpack", kExportPack);
  Connection.Write("xlong", kExportLong);
  Connection.Write("xz", kExportFlush);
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
    std::exception_ptr Thrown;
    std::string Line;
    auto TakeLine = [&](const std::string& Text) {
      if (Remaining <= 0) {
        Failure = "more lines than announced for " + routines::FullRoutineName(Routines[Current].Name, Routines[Current].Type);
        return;
      }
      File.Write(Text);
      if (--Remaining == 0) Finish();
    };
    TGroupSwap Swap(Connection.OnGroupRead, [&](TZelvarConnect&, const std::string& Chunk, bool&) {
      if (Result.Cancelled || !Failure.empty() || Thrown || Current >= Last) return;
      try {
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
        } else if (Remaining == -3) {
          Remaining = Count;
          TakeLine(Chunk);
        } else if (Chunk[0] == 'X') {
          Count = Remaining;
          Remaining = -3;
        } else if (Chunk[0] == 'L') {
          TListWalker Walker(Chunk, 1);
          while (Failure.empty() && Current < Last && Walker.Next(Line)) TakeLine(Line);
        } else {
          Failure = Chunk;
        }
      } catch (...) {
        Thrown = std::current_exception();
      }
    });
    const std::string Reply = Connection.Execute("f xi=1:1:$ll(xr) x xa,xe,xz");
    if (Thrown) std::rethrow_exception(Thrown);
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

TTransferResult ImportRoutines(TZelvarConnect& Connect, const std::string& FileName,
                               const TRoutineImportOptions& Options,
                               const std::function<void(const std::string& Text)>& Log,
                               const TTransferControl& Control) {
  auto Note = [&](const std::string& Text) {
    if (Log) Log(Text);
  };
  TTransferResult Result;
  TCounted Connection(Connect, Result);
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
  // A refused save: the server's decoded error lines in the log.
  auto LogRefusal = [&](const std::string& Item, const std::string& StatusName, const std::string& Status) {
    Connection.Execute("s status=" + StatusName + " k errs d DecomposeStatus^%apiOBJ(status,.errs,\"-d\")");
    Connection.Execute(
        "s line=\"\",message=\"\" f  s line=$o(errs(line)) q:line=\"\"  s message=message_errs(line)_$c(10)");
    std::string Message = Connection.Read("message");
    CheckAlive(Connection, "importing routine " + Item);
    if (routines::Trim(Message).empty()) Message = "Routine " + Item + " was not saved.\n" + Status + "\n";
    Note(Message);
    ++Result.Failed;
  };
  // One routine on its own: its lines one Write each, then the new object, its lines, one save.
  // The routine is replaced by that one save: a save the server refuses leaves the stored
  // routine as it was.
  auto SaveOne = [&](const std::string& Item, const std::vector<std::string>& Text) {
    Connection.Kill("line");
    Connection.WriteMany("line($i(line))", Text, 256);
    CheckAlive(Connection, "importing routine " + Item);
    Connection.Execute("k rou s rou=##class(%Routine).%New(\"" + MQuoted(Item) +
                       "\") s line=0 f  s line=$o(line(line)) q:line=\"\"  d rou.WriteLine(line(line))");
    const std::string Reply = Connection.Execute("s status=rou.Save() d rou.%Close() k rou d wo^%srv(\"S\"_status)");
    CheckAlive(Connection, "importing routine " + Item);
    const std::string Status = !Reply.empty() && Reply[0] == 'S' ? Reply.substr(1) : Reply;
    if (Connection.LastMarker() == "<OK>" && routines::LeadingInteger(Status) != 0) {
      Note("Routine " + Item + " has been imported.");
      ++Result.Items;
    } else {
      LogRefusal(Item, "status", Status);
    }
    Progress(Control, Item, Result.Items);
  };
  // Routines saved together: their names in xn(k), their lines packed in $LIST bundles xl(k,j),
  // and one server loop that saves each in turn (the same object calls as above) and answers
  // with each save's status ("S" + status, kept in xs(k)). Routines the loop did not reach (an M
  // error on the server) are saved on their own.
  struct TPending {
    std::string Item;
    std::vector<std::string> Lines;
  };
  std::vector<TPending> Batch;
  std::size_t BatchBytes = 0;
  Connection.Write("xfl", "f  s xj=$o(xl(xk,xj)) q:xj=\"\"  s xb=xl(xk,xj) f xi=1:1:$ll(xb) d rou.WriteLine($lg(xb,xi))");
  Connection.Write("xone", "k rou s rou=##class(%Routine).%New(xn(xk)),xj=\"\" x xfl s xs(xk)=rou.Save() "
                           "d rou.%Close() k rou d wo^%srv(\"S\"_xs(xk))");
  Connection.Write("xsv", "s xk=\"\" f  s xk=$o(xn(xk)) q:xk=\"\"  x xone");
  Connection.Execute("k xl,xn,xs");
  CheckAlive(Connection, "importing routines");
  auto FlushBatch = [&] {
    if (Batch.empty()) return;
    std::vector<std::pair<std::string, std::string>> Writes;
    for (std::size_t K = 0; K < Batch.size(); ++K) {
      const std::string Key = std::to_string(K + 1);
      Writes.emplace_back("xn(" + Key + ")", Batch[K].Item);
      std::size_t J = 0;
      for (std::string& Bundle : Bundles(Batch[K].Lines, kLineBundleLimit))
        Writes.emplace_back("xl(" + Key + "," + std::to_string(++J) + ")", std::move(Bundle));
    }
    Connection.WriteMany(Writes, 64);
    std::vector<std::string> Statuses;
    {
      TGroupSwap Swap(Connection.OnGroupRead, [&](TZelvarConnect&, const std::string& Chunk, bool&) {
        if (Chunk[0] == 'S') Statuses.push_back(Chunk.substr(1));
      });
      Connection.Execute("k xs x xsv k xl,xn");
    }
    CheckAlive(Connection, "importing routine " + Batch.front().Item);
    if (Connection.LastMarker() != "<OK>") Connection.Execute("k xl,xn");
    for (std::size_t K = 0; K < Batch.size(); ++K) {
      const std::string& Item = Batch[K].Item;
      if (K >= Statuses.size()) {
        SaveOne(Item, Batch[K].Lines);
      } else if (routines::LeadingInteger(Statuses[K]) != 0) {
        Note("Routine " + Item + " has been imported.");
        ++Result.Items;
      } else {
        LogRefusal(Item, "xs(" + std::to_string(K + 1) + ")", Statuses[K]);
      }
    }
    Progress(Control, Batch.back().Item, Result.Items);
    Batch.clear();
    BatchBytes = 0;
  };
  // The overwrite question is asked routine by routine, each saved before the next is asked.
  const std::size_t BatchRoutines = Options.Overwrite == opOverwriteAll ? 32 : 1;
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
    if (std::any_of(Lines.begin(), Lines.end(), [](const std::string& L) { return L.size() > 32767; })) {
      FlushBatch();
      Note("Routine " + Item + " was not imported: a line is longer than 32767 bytes.\n");
      ++Result.Failed;
      continue;
    }
    // A line too long to pack in a $LIST goes the plain way.
    if (std::any_of(Lines.begin(), Lines.end(), [](const std::string& L) { return L.size() > kBundleLimit; })) {
      FlushBatch();
      SaveOne(Item, Lines);
      continue;
    }
    for (const std::string& L : Lines) BatchBytes += L.size() + 4;
    Batch.push_back({Item, Lines});
    if (Batch.size() >= BatchRoutines || BatchBytes >= (1u << 20)) FlushBatch();
  }
  FlushBatch();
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

TTransferResult ExportGlobals(TZelvarConnect& Connect, const std::string& FileName,
                              const std::vector<std::string>& Globals, const TGlobalExportOptions& Options,
                              const TTransferControl& Control) {
  TTransferResult Result;
  TCounted Connection(Connect, Result);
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
  // The walk of $QUERY from the top node, many nodes per reply. Small nodes travel packed in
  // $LIST chunks ("B" + $lb(reference, value, ...)); a node too big to pack goes as "1" + its
  // reference and then its value (never empty there). A chunk is never empty, so none is lost.
  Connection.Write("xsmall", "s xb=xb_$lb(name,xv) i $l(xb)>4000 d wo^%srv(\"B\"_xb) s xb=\"\"");
  Connection.Write("xbig", "d:xb'=\"\" wo^%srv(\"B\"_xb) s xb=\"\" d wo^%srv(\"1\"_name),wo^%srv(xv)");
  Connection.Write("xw", "f  s name=$q(@name) q:name=\"\"  s xv=@name,xc=xc+1 x $s($l(xv)+$l(name)>30000:xbig,1:xsmall) "
                         "q:xc'<" + std::to_string(Batch));
  CheckAlive(Connection, "exporting globals");
  const std::string Step = "s xc=0,xb=\"\" x xw d:xb'=\"\" wo^%srv(\"B\"_xb)";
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
            } else if (Chunk[0] == 'B') {
              TListWalker Walker(Chunk, 1);
              std::string Value;
              while (Walker.Next(Reference)) {
                if (!Walker.Next(Value)) throw EInterchangeError("A reply of the server's walk of " + Name + " is cut.");
                WriteNode(File, Options.Layout, Reference, Value);
                ++Got;
              }
            } else if (Chunk[0] == '1') {
              Reference = Chunk.substr(1);
              ValueNext = true;
            } else {
              throw EInterchangeError("Unexpected reply of the server's walk of " + Name + ".");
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

TTransferResult ImportGlobals(TZelvarConnect& Connect, const std::string& FileName,
                              const TGlobalImportOptions& Options, const TTransferControl& Control) {
  TTransferResult Result;
  TCounted Connection(Connect, Result);
  TRecordReader File(FileName, GlobalLayoutEncoding(Options.Layout));
  const std::string Ns = CurrentNamespace(Connection);
  std::string R, V;
  File.Read(R);
  File.Read(R);
  const std::size_t Window = std::max<std::size_t>(Options.Window, 1);
  // Nodes travel packed: $LIST bundles of reference and value pairs, a few per request, set on
  // the server by one loop that uses each reference (which passed the filter) as the target of
  // a SET. A bundle the server fails on (an M error at one node) is sent again one Write per
  // node, so that the nodes around the failing one are still set.
  const bool Packed = Window > 1;
  if (Packed) {
    Connection.Write("xf", "s xk=\"\" f  s xk=$o(xg(xk)) q:xk=\"\"  s xb=xg(xk) f xi=1:2:$ll(xb) s @$lg(xb,xi)=$lg(xb,xi+1)");
    Connection.Kill("xg");
    CheckAlive(Connection, "importing globals");
  }
  std::vector<std::pair<std::string, std::string>> Pending;  // nodes not yet sent, in file order
  std::size_t PendingBytes = 0;
  std::string LastReference;
  mvalues::TMList List;
  auto WriteEach = [&](const std::vector<std::pair<std::string, std::string>>& Nodes) {
    for (const auto& [Name, Value] : Nodes) Connection.Write(Name, Value);
  };
  auto Flush = [&] {
    if (Pending.empty()) return;
    if (!Packed) {
      WriteEach(Pending);
    } else {
      std::vector<std::pair<std::string, std::string>> Bundles;
      std::string Bundle;
      std::size_t Index = 0;
      auto Close = [&] {
        if (!Bundle.empty()) Bundles.emplace_back("xg(" + std::to_string(++Index) + ")", std::move(Bundle));
        Bundle.clear();
      };
      auto Send = [&](std::size_t First, std::size_t Last) {
        Close();
        if (Bundles.empty()) return;
        Connection.WriteMany(Bundles, 64);
        Connection.Execute("x xf k xg");
        CheckAlive(Connection, "importing " + LastReference);
        if (Connection.LastMarker() != "<OK>") {
          Connection.Kill("xg");
          WriteEach({Pending.begin() + static_cast<std::ptrdiff_t>(First), Pending.begin() + static_cast<std::ptrdiff_t>(Last)});
        }
        Bundles.clear();
        Index = 0;
      };
      std::size_t First = 0;
      for (std::size_t I = 0; I < Pending.size(); ++I) {
        const auto& [Name, Value] = Pending[I];
        std::string Pair = List.MakeStringList(Name) + List.MakeStringList(Value);
        if (Pair.size() > kBundleLimit) {
          // Too big to pack: the nodes before it go first, then it alone.
          Send(First, I);
          Connection.Write(Name, Value);
          First = I + 1;
          continue;
        }
        if (Bundle.size() + Pair.size() > kBundleLimit) Close();
        Bundle += Pair;
      }
      Send(First, Pending.size());
    }
    CheckAlive(Connection, "importing " + LastReference);
    Result.Items += Pending.size();
    Pending.clear();
    PendingBytes = 0;
    Progress(Control, LastReference, Result.Items);
  };
  // Window nodes (or a megabyte) per flush; a cancel is seen between flushes.
  for (;;) {
    if (Pending.empty() || Pending.size() >= Window || PendingBytes >= (1u << 20)) {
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
    PendingBytes += R.size() + V.size() + 8;
    Pending.emplace_back(std::move(R), std::move(V));
    R = std::string();
    V = std::string();
  }
  Flush();
  File.Close();
  return Result;
}

}  // namespace orvane::interchange
