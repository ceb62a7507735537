#pragma once
// Search in Files without windows: which routines a mask and a type selection name, the walk
// that reads each one from the server and matches its lines, and the lines the search pane
// shows (header, one entry per matching line, totals, or the error or stop that ended it).
//
// The walk sends fewer requests than reading every name with its own $ORDER and every routine
// with LoadRoutine (three requests), but shows the same lines in the same order: names come a
// page at a time through wo^%srv, in the server's collating order, and each routine's text
// comes in one terminal execute that reads it with $$ROUTINE^%R and writes its lines, several
// of them in flight at once. Only one routine's text is held at a time.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::connection {
class TZelvarConnect;
}

namespace orvane::routines {

class TSearchEngine;

// The items of the type box, in their order: "INT", "MAC", "INC", "MAC & INC", "ALL Types".
const std::vector<std::string>& SearchTypeItems();
// The types a type-box text selects, in the order they are searched; none for a text that is
// no item.
std::vector<std::string> SearchTypesOf(std::string_view TypeText);

// "Searching for zz in AB*.MAC .INC "
std::string SearchHeaderLine(std::string_view Text, std::string_view Mask, const std::vector<std::string>& Types);
// "File NAME.TYPE, line N: text"
std::string SearchHitLine(std::string_view Name, std::string_view Type, long long Line, std::string_view Text);
// "Found N occurrence/s in M routine/s." or "Not found."
std::string SearchTotalsLine(long long MatchingLines, long long Routines);
std::string SearchErrorLine(std::string_view Message);
std::string SearchStoppedLine(long long MatchingLines, long long Routines);

// Calls Line for each line of a routine's terminal text, split at each CR, LF or CR LF as the
// editor's line list splits it (a final line break starts no further line).
void ForEachTextLine(std::string_view Text, const std::function<void(std::string_view Line)>& Line);

struct TSearchRequest {
  std::string Text;                // searched as it stands (not trimmed)
  std::string Mask;                // a routine name, or a name mask with "*" and "?"
  std::vector<std::string> Types;  // in the order they are searched
  bool CaseSensitive = false;
  bool WholeWords = false;
  bool RegularExpression = false;
};

struct TSearchHit {
  const std::string& Name;
  const std::string& Type;
  long long Line;  // from 1
  std::string_view Text;
};

struct TSearchProgress {
  const std::string& Name;  // the routine about to be read
  const std::string& Type;
  long long Searched;       // routines read so far
  long long MatchingLines;
  long long Routines;       // routines with matches so far
};

class TRoutineSearch {
 public:
  explicit TRoutineSearch(connection::TZelvarConnect& Connection);
  ~TRoutineSearch();

  // Every matching line, in the order of the walk.
  std::function<void(const TSearchHit& Hit)> OnHit;
  // Before each routine is read.
  std::function<void(const TSearchProgress& Progress)> OnProgress;
  // Asked between requests; true ends the walk (Stopped() then tells).
  std::function<bool()> StopRequested;

  // Names per page of the name walk.
  std::size_t PageSize = 1000;
  // Routine reads in flight at once; 1 reads one routine per round trip.
  std::size_t PipelineWindow = 16;

  // Searches the request's types in order. Raises ESearchError for a pattern the engine
  // cannot use (before anything is read) and a std::exception for a lost connection or a
  // server that fails a request; the counters keep what was found until then.
  void Run(const TSearchRequest& Request);

  long long MatchingLines() const { return FMatchingLines; }
  long long RoutinesWithMatches() const { return FRoutines; }
  long long RoutinesSearched() const { return FSearched; }
  std::uint64_t BytesRead() const { return FBytes; }
  // The requests the walk sent to the server.
  long long Requests() const { return FRequests; }
  bool Stopped() const { return FStopped; }

 private:
  void SearchType(const std::string& Type, const std::string& Mask, bool Wildcard);
  void SearchNamesByOrder(const std::string& Type, const std::string& Mask);
  void SearchNamesByPages(const std::string& Type, const std::string& Mask);
  // False when the walk is to stop.
  bool SearchRoutine(const std::string& Name, const std::string& Type);
  bool SearchRoutines(const std::vector<const std::string*>& Names, const std::string& Type);
  std::string ReadCommand(const std::string& Name, const std::string& Type) const;
  // Matches the routine's text, held in FText, line by line.
  void MatchText(const std::string& Name, const std::string& Type);
  bool ShouldStop();
  void CheckConnected();

  connection::TZelvarConnect& FConnection;
  std::unique_ptr<TSearchEngine> FEngine;
  std::string FText;  // the routine being searched
  long long FMatchingLines = 0;
  long long FRoutines = 0;
  long long FSearched = 0;
  std::uint64_t FBytes = 0;
  long long FRequests = 0;
  bool FStopped = false;
};

// Where the search lines go: the search pane, or a test's list.
class TSearchPane {
 public:
  virtual ~TSearchPane() = default;
  virtual bool HasEntries() const = 0;
  // Adds an entry at the end; Select makes it the selected one.
  virtual void AddEntry(const std::string& Entry, bool Select) = 0;
  virtual void SelectLast() = 0;
};

// Writes one search to the pane: a separator when the pane holds entries, the header, an
// entry per matching line, then the totals, "Search error: " + message (the entries found
// so far stay) or the line that says it was stopped.
void SearchInRoutines(TRoutineSearch& Search, const TSearchRequest& Request, TSearchPane& Pane);

}  // namespace orvane::routines
