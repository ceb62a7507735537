#include "apps/orvane/TSearchVerb.h"

#include <exception>

#include "connection/TZelvarConnect.h"
#include "routines/RoutineIdentity.h"
#include "routines/SearchEngines.h"

namespace orvane::cli {

std::optional<std::string> ParseSearchArguments(const std::vector<std::string>& Arguments,
                                                routines::TSearchRequest& Request) {
  // The type box's first choice when the dialog opens: MAC & INC.
  Request.Types = {"MAC", "INC"};
  std::vector<std::string> Rest;
  bool Options = true;
  for (std::size_t I = 0; I < Arguments.size(); ++I) {
    const std::string& Argument = Arguments[I];
    if (Options && Argument == "--") {
      Options = false;
    } else if (Options && Argument == "--regex") {
      Request.RegularExpression = true;
    } else if (Options && Argument == "--case") {
      Request.CaseSensitive = true;
    } else if (Options && Argument == "--word") {
      Request.WholeWords = true;
    } else if (Options && Argument == "--type") {
      if (I + 1 >= Arguments.size()) return std::string("option --type needs a value");
      const std::string Type = routines::UpperCase(Arguments[++I]);
      if (Type == "INT" || Type == "MAC" || Type == "INC")
        Request.Types = {Type};
      else if (Type == "MAC,INC")
        Request.Types = {"MAC", "INC"};
      else if (Type == "ALL")
        Request.Types = {"INT", "MAC", "INC"};
      else
        return "invalid routine type '" + Arguments[I] + "' (INT, MAC, INC, MAC,INC or ALL)";
    } else if (Options && Argument.size() > 1 && Argument[0] == '-') {
      // A text that starts with "-" follows "--".
      return "unknown search option " + Argument;
    } else {
      Rest.push_back(Argument);
    }
  }
  if (Rest.size() != 2) return std::string("usage: orvane [options] ") + SearchSynopsis;
  Request.Mask = routines::Trim(Rest[0]);
  Request.Text = Rest[1];
  if (Request.Mask.empty()) return std::string("the routine name or mask is blank");
  if (routines::Trim(Request.Text).empty()) return std::string("The search string cannot be blank.");
  return std::nullopt;
}

int RunSearch(connection::TZelvarConnect& Connection, const routines::TSearchRequest& Request,
              const std::function<void(const std::string&)>& Out, const std::function<void(const std::string&)>& Err) {
  routines::TRoutineSearch Search(Connection);
  // A routine's hits leave together: one write per routine, not per line.
  std::string Pending;
  Search.OnHit = [&Pending](const routines::TSearchHit& Hit) {
    Pending += Hit.Name;
    Pending += '.';
    Pending += Hit.Type;
    Pending += ':';
    Pending += std::to_string(Hit.Line);
    Pending += ':';
    Pending += Hit.Text;
    Pending += '\n';
  };
  Search.OnProgress = [&](const routines::TSearchProgress&) {
    if (Pending.empty()) return;
    Out(Pending);
    Pending.clear();
  };
  try {
    Search.Run(Request);
  } catch (const routines::ESearchError& Error) {
    if (!Pending.empty()) Out(Pending);
    Err("orvane: " + std::string(Error.what()) + "\n");
    return seTrouble;
  } catch (const std::exception& Error) {
    if (!Pending.empty()) Out(Pending);
    Err("orvane: " + routines::SearchErrorLine(Error.what()) + "\n");
    return seTrouble;
  }
  if (!Pending.empty()) Out(Pending);
  Err(routines::SearchTotalsLine(Search.MatchingLines(), Search.RoutinesWithMatches()) + "\n");
  return Search.MatchingLines() > 0 ? seMatched : seNothing;
}

}  // namespace orvane::cli
