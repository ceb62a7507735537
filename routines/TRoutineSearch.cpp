#include "routines/TRoutineSearch.h"

#include <exception>
#include <stdexcept>

#include "connection/MatchString.h"
#include "connection/TEventSwap.h"
#include "connection/TZelvarConnect.h"
#include "connection/WireFormat.h"
#include "routines/RoutineIdentity.h"
#include "routines/SearchEngines.h"

namespace orvane::routines {

using connection::TEventSwap;
using connection::TZelvarConnect;

namespace {

std::string UnitText(const std::string& Unit) {
  std::string Text = Unit.substr(0, Unit.find('\0'));
  return Text.empty() ? std::string("no reply") : Text;
}

}  // namespace

const std::vector<std::string>& SearchTypeItems() {
  static const std::vector<std::string> Items = {"INT", "MAC", "INC", "MAC & INC", "ALL Types"};
  return Items;
}

std::vector<std::string> SearchTypesOf(std::string_view TypeText) {
  if (TypeText == "INT") return {"INT"};
  if (TypeText == "MAC") return {"MAC"};
  if (TypeText == "INC") return {"INC"};
  if (TypeText == "MAC & INC") return {"MAC", "INC"};
  if (TypeText == "ALL Types") return {"INT", "MAC", "INC"};
  return {};
}

std::string SearchHeaderLine(std::string_view Text, std::string_view Mask, const std::vector<std::string>& Types) {
  auto Has = [&](const char* Type) {
    for (const std::string& T : Types)
      if (T == Type) return true;
    return false;
  };
  std::string Line = "Searching for " + std::string(Text) + " in " + std::string(Mask);
  // The types in the table's order, whatever order they were given in.
  for (const char* Type : {"INT", "MAC", "INC"})
    if (Has(Type)) Line += "." + std::string(Type) + " ";
  return Line;
}

std::string SearchHitLine(std::string_view Name, std::string_view Type, long long Line, std::string_view Text) {
  std::string Entry;
  Entry.reserve(24 + Name.size() + Text.size());
  Entry += "File ";
  Entry += Name;
  Entry += '.';
  Entry += Type;
  Entry += ", line ";
  Entry += std::to_string(Line);
  Entry += ": ";
  Entry += Text;
  return Entry;
}

std::string SearchTotalsLine(long long MatchingLines, long long Routines) {
  if (MatchingLines == 0) return "Not found.";
  return "Found " + std::to_string(MatchingLines) + " occurrence/s in " + std::to_string(Routines) + " routine/s.";
}

std::string SearchErrorLine(std::string_view Message) { return "Search error: " + std::string(Message); }

std::string SearchStoppedLine(long long MatchingLines, long long Routines) {
  return "Search stopped. " + SearchTotalsLine(MatchingLines, Routines);
}

void ForEachTextLine(std::string_view Text, const std::function<void(std::string_view Line)>& Line) {
  std::size_t Start = 0;
  const std::size_t N = Text.size();
  while (Start < N) {
    std::size_t I = Start;
    while (I < N && Text[I] != '\r' && Text[I] != '\n') ++I;
    Line(Text.substr(Start, I - Start));
    if (I < N && Text[I] == '\r') ++I;
    if (I < N && Text[I] == '\n') ++I;
    Start = I;
  }
}

// ---- The walk -----------------------------------------------------------------------------

TRoutineSearch::TRoutineSearch(TZelvarConnect& Connection) : FConnection(Connection) {}
TRoutineSearch::~TRoutineSearch() = default;

void TRoutineSearch::CheckConnected() {
  // A connection lost while a reply was awaited ends that command with an empty result: the
  // walk must not read that as an empty routine and go on reporting "Not found.".
  if (!FConnection.Active()) throw std::runtime_error("The connection to the server was lost.");
}

bool TRoutineSearch::ShouldStop() {
  if (!FStopped && StopRequested && StopRequested()) FStopped = true;
  return FStopped;
}

void TRoutineSearch::Run(const TSearchRequest& Request) {
  FMatchingLines = FRoutines = FSearched = FRequests = 0;
  FBytes = 0;
  FStopped = false;
  FEngine = CreateSearchEngine(Request.RegularExpression, {Request.CaseSensitive, Request.WholeWords});
  // Up front, so that a pattern the engine refuses is reported even when no routine is read.
  FEngine->SetPattern(Request.Text);
  const bool Wildcard = Request.Mask.find_first_of("*?") != std::string::npos;
  for (const std::string& Type : Request.Types) {
    if (ShouldStop()) break;
    SearchType(Type, Request.Mask, Wildcard);
  }
  FText.clear();
  FText.shrink_to_fit();
}

void TRoutineSearch::SearchType(const std::string& Type, const std::string& Mask, bool Wildcard) {
  if (!Wildcard) {
    SearchRoutine(Mask, Type);
    return;
  }
  // The in-process machine has no round trips to save.
  if (FConnection.ConnectType() == connection::cntZelvarMono)
    SearchNamesByOrder(Type, Mask);
  else
    SearchNamesByPages(Type, Mask);
}

void TRoutineSearch::SearchNamesByOrder(const std::string& Type, const std::string& Mask) {
  const std::string Global = RoutineGlobal(Type);
  std::string Name;
  for (;;) {
    if (ShouldStop()) return;
    Name = FConnection.Read(FormatTemplate("$o(^%s(\"%s\"))", {Global, MQuoted(Name)}));
    ++FRequests;
    CheckConnected();
    if (Name.empty()) return;
    if (connection::MatchString(Name, Mask, true, '?', '*') && !SearchRoutine(Name, Type)) return;
  }
}

void TRoutineSearch::SearchNamesByPages(const std::string& Type, const std::string& Mask) {
  const std::string Global = RoutineGlobal(Type);
  // Names that match a mask with a literal start ("AB*") lie together in the directory when
  // that start is not a digit (canonic numbers sort before every string): the walk begins
  // just before them and ends after the last.
  const std::string Prefix = Mask.substr(0, Mask.find_first_of("*?"));
  const bool Ranged = !Prefix.empty() && !(Prefix[0] >= '0' && Prefix[0] <= '9') && Prefix[0] != '-' && Prefix[0] != '.';
  const std::string Page = std::to_string(PageSize > 0 ? PageSize : 1);
  const std::string Walk = FormatTemplate("f k=1:1:%s s n=$o(^%s(n)) q:n=\"\"  d wo^%%srv(n)", {Page, Global});
  std::vector<std::string> Names;
  std::string Last = Ranged ? Prefix : std::string();
  bool First = true;
  for (;;) {
    if (ShouldStop()) return;
    // The start goes in as data, never as command text.
    FConnection.Write("n", Last);
    ++FRequests;
    CheckConnected();
    Names.clear();
    {
      TEventSwap Collect(FConnection.OnGroupRead,
                         connection::TMConnectGroupRead([&Names](TZelvarConnect& Sender, const std::string& Item,
                                                                 bool& Continue) {
                           Continue = true;
                           // An error unit that ends the reply is no name.
                           const std::string& Marker = Sender.LastMarker();
                           if (Marker == connection::kMarkerGoOn || Marker == connection::kMarkerOk)
                             Names.push_back(Item);
                         }));
      const std::string Result =
          FConnection.Execute(First && Ranged ? FormatTemplate("s n=$o(^%s(n),-1) ", {Global}) + Walk : Walk);
      ++FRequests;
      CheckConnected();
      if (FConnection.LastMarker() != connection::kMarkerOk)
        throw std::runtime_error("the server could not list the " + Type + " routines: " + UnitText(Result));
    }
    First = false;
    // The page's routines, in its order; past the prefix's names the walk ends with them.
    bool Past = false;
    std::vector<const std::string*> Routines;
    for (const std::string& Name : Names) {
      if (Ranged && Name.compare(0, Prefix.size(), Prefix) != 0) {
        if (Name > Prefix) {
          Past = true;
          break;
        }
        continue;
      }
      if (connection::MatchString(Name, Mask, true, '?', '*')) Routines.push_back(&Name);
    }
    if (!SearchRoutines(Routines, Type) || Past || Names.size() < PageSize) return;
    Last = Names.back();
  }
}

std::string TRoutineSearch::ReadCommand(const std::string& Name, const std::string& Type) const {
  // One request instead of LoadRoutine's three; "lines" is killed first, so that a read that
  // fails cannot leave the previous routine's lines to be reported under this name.
  return FormatTemplate(
      "k lines,errs s i=$$ROUTINE^%%R(\"%s.%s\",.lines,.errs,\"L\",,,\"%s\"),i=0 f  s i=$o(lines(i)) q:i=\"\"  w lines(i),!",
      {MQuoted(Name), MQuoted(Type), MQuoted(FConnection.NameSpace())});
}

void TRoutineSearch::MatchText(const std::string& Name, const std::string& Type) {
  ++FSearched;
  FBytes += FText.size();
  long long Matching = 0;
  if (FEngine->MayMatchText(FText)) {
    long long Number = 0;
    ForEachTextLine(FText, [&](std::string_view Line) {
      ++Number;
      if (!FEngine->Matches(Line)) return;
      ++Matching;
      if (OnHit) OnHit({Name, Type, Number, Line});
    });
  }
  FMatchingLines += Matching;
  if (Matching != 0) ++FRoutines;
}

bool TRoutineSearch::SearchRoutines(const std::vector<const std::string*>& Names, const std::string& Type) {
  // The reads go out PipelineWindow at a time; their replies are matched in the order they
  // were sent, which is the order of the names.
  std::size_t Sent = 0, Done = 0;
  std::string Failure;
  FText.clear();
  {
    TEventSwap Collect(FConnection.OnTerminalOutput,
                       connection::TMTerminalEvent([this](TZelvarConnect&, const std::string& Piece) { FText += Piece; }));
    FConnection.ExecuteTerminalMany(
        [&](std::string& CommandLine) {
          while (Sent < Names.size()) {
            const std::string& Name = *Names[Sent];
            if (ShouldStop()) return false;
            if (OnProgress) OnProgress({Name, Type, FSearched, FMatchingLines, FRoutines});
            ++Sent;
            // A name that can be no routine has no text to read ($$ROUTINE^%R refuses it).
            if (!IsValidRoutineName(Name)) continue;
            CommandLine = ReadCommand(Name, Type);
            ++FRequests;
            return true;
          }
          return false;
        },
        PipelineWindow,
        [&](const std::string& Closing) {
          while (!IsValidRoutineName(*Names[Done])) ++Done;
          const std::string& Name = *Names[Done++];
          // After a failed read the walk has ended: later replies show nothing.
          if (!Failure.empty()) {
            FText.clear();
            return false;
          }
          if (FConnection.LastMarker() != connection::kMarkerOk) {
            Failure = "the server could not read " + FullRoutineName(Name, Type) + ": " + UnitText(Closing);
            return false;
          }
          // Replies under way when Stop came are still shown: those routines had been begun.
          MatchText(Name, Type);
          FText.clear();
          return Failure.empty();
        });
  }
  CheckConnected();
  if (!Failure.empty()) throw std::runtime_error(Failure);
  return !FStopped;
}

bool TRoutineSearch::SearchRoutine(const std::string& Name, const std::string& Type) {
  if (ShouldStop()) return false;
  if (OnProgress) OnProgress({Name, Type, FSearched, FMatchingLines, FRoutines});
  if (!IsValidRoutineName(Name)) return true;
  FText.clear();
  {
    TEventSwap Collect(FConnection.OnTerminalOutput,
                       connection::TMTerminalEvent([this](TZelvarConnect&, const std::string& Piece) { FText += Piece; }));
    const std::string Result = FConnection.ExecuteTerminal(ReadCommand(Name, Type));
    ++FRequests;
    CheckConnected();
    if (FConnection.LastMarker() != connection::kMarkerOk)
      throw std::runtime_error("the server could not read " + FullRoutineName(Name, Type) + ": " + UnitText(Result));
  }
  MatchText(Name, Type);
  return true;
}

// ---- The pane -----------------------------------------------------------------------------

void SearchInRoutines(TRoutineSearch& Search, const TSearchRequest& Request, TSearchPane& Pane) {
  if (Pane.HasEntries()) Pane.AddEntry(std::string(), false);
  Pane.AddEntry(SearchHeaderLine(Request.Text, Request.Mask, Request.Types), true);
  auto SavedHit = std::move(Search.OnHit);
  Search.OnHit = [&Pane](const TSearchHit& Hit) {
    Pane.AddEntry(SearchHitLine(Hit.Name, Hit.Type, Hit.Line, Hit.Text), true);
  };
  try {
    Search.Run(Request);
    if (Search.Stopped())
      Pane.AddEntry(SearchStoppedLine(Search.MatchingLines(), Search.RoutinesWithMatches()), false);
    else
      Pane.AddEntry(SearchTotalsLine(Search.MatchingLines(), Search.RoutinesWithMatches()), false);
  } catch (const std::exception& Error) {
    Pane.AddEntry(SearchErrorLine(Error.what()), false);
  }
  Search.OnHit = std::move(SavedHit);
  Pane.SelectLast();
}

}  // namespace orvane::routines
