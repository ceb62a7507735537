#include "interchange/RoutineFiles.h"

#include "routines/RoutineIdentity.h"

namespace orvane::interchange {

const char* const RoutineLoaderLine =
    "N IO,D,P,I,A,X,L S IO=$I R D U 0 W !,D,! S P=\"^\" F  U IO R A Q:A=\"\"  I $P(A,P,3) S L=$P(A,P,5) "
    "S:L X=$ZU(55,L) ZL  ZS @$P(A,P) S:L X=$ZU(55,0) U 0 W !,$P(A,P,1,2),?20,\" loaded\" ;(Self-loading)";

const char* const ServerDateLineExpression = "\"%RO on \"_$ZDATE($H,2,,4)_\"  \"_%TIM";

std::string RoutineLayoutName(TRoutineLayout Layout) {
  switch (Layout) {
    case rlMSM: return "MSM";
    case rlCache: return "Cache";
    default: return "ANSI";
  }
}

std::optional<TRoutineLayout> RoutineLayoutFromName(const std::string& Name) {
  const std::string Upper = routines::UpperCase(Name);
  if (Upper == "ANSI") return rlANSI;
  if (Upper == "MSM") return rlMSM;
  if (Upper == "CACHE" || Upper == "CACH\xC3\x89" || Upper == "CACH\xC9") return rlCache;
  return std::nullopt;
}

std::string RoutineFileTime(const std::tm& LocalTime) {
  static const char* const Months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const int Month = LocalTime.tm_mon >= 0 && LocalTime.tm_mon < 12 ? LocalTime.tm_mon : 0;
  char Minutes[3] = {static_cast<char>('0' + LocalTime.tm_min / 10 % 10),
                     static_cast<char>('0' + LocalTime.tm_min % 10), 0};
  return std::to_string(LocalTime.tm_hour) + ":" + Minutes + " " + std::to_string(LocalTime.tm_mday) + "-" +
         Months[Month] + "-" + std::to_string(LocalTime.tm_year + 1900);
}

std::pair<std::string, std::string> RoutineHeaderLines(const TRoutineFileHeader& Header) {
  if (Header.AutoLoad) return {RoutineLoaderLine, Header.ServerDateLine};
  switch (Header.Layout) {
    case rlCache: {
      std::string Text = Header.HeaderText;
      if (Text.empty())
        Text = "Export " + std::to_string(Header.RoutineCount) + " routines from database " + Header.NameSpace;
      return {"Cache for Windows NT^^" + Text + "^~Format=Cache.S~", Header.ServerDateLine};
    }
    case rlMSM: return {RoutineFileTime(Header.LocalTime) + "~Format=MSM.S~", Header.HeaderText};
    default: return {RoutineFileTime(Header.LocalTime) + "~Format=ANSI.S~", Header.HeaderText};
  }
}

std::string RoutineHeaderLine(TRoutineLayout Layout, bool AutoLoad, const std::string& Name,
                              const std::string& Type, const std::string& DateStamp) {
  if (Layout == rlCache && !AutoLoad) return Name + "^" + routines::UpperCase(Type) + "^^" + DateStamp + "^";
  return Name;
}

std::optional<TRoutineLayout> DetectRoutineLayout(const std::string& FirstLine) {
  if (FirstLine.find("~Format=ANSI.S~") != std::string::npos) return rlANSI;
  if (FirstLine.find("~Format=MSM.S~") != std::string::npos) return rlMSM;
  if (FirstLine.find("~Format=Cache.S~") != std::string::npos) return rlCache;
  return std::nullopt;
}

namespace {
std::string UpToFormat(const std::string& Line) {
  const std::size_t At = Line.find("~Format=");
  return At == std::string::npos ? Line : Line.substr(0, At);
}

std::string Piece(const std::string& Text, char Delimiter, int Number) {
  std::size_t Start = 0;
  for (int I = 1; I < Number; ++I) {
    const std::size_t At = Text.find(Delimiter, Start);
    if (At == std::string::npos) return {};
    Start = At + 1;
  }
  const std::size_t End = Text.find(Delimiter, Start);
  return Text.substr(Start, End == std::string::npos ? std::string::npos : End - Start);
}
}  // namespace

TRoutineFileInfo RoutineFileInfo(TRoutineLayout Layout, const std::string& Line1, const std::string& Line2) {
  if (Layout == rlCache) {
    const bool Tagged = Line1.find("~Format=") != std::string::npos;
    return {Tagged ? Piece(Line1, '^', 3) : Line1, Line2};
  }
  return {Line2, UpToFormat(Line1)};
}

TRoutineHeader SplitRoutineHeader(const std::string& HeaderLine) {
  // A "." after the first "^" belongs to the Caché date stamp (seconds with decimals), not to
  // the name: splitting there would make every routine of such a file an invalid name.
  const std::size_t Dot = HeaderLine.find('.');
  const char Delimiter = Dot != std::string::npos && Dot < HeaderLine.find('^') ? '.' : '^';
  return {Piece(HeaderLine, Delimiter, 1), routines::NormalizeRoutineType(Piece(HeaderLine, Delimiter, 2))};
}

bool IsValidImportName(const std::string& Name) { return routines::IsValidRoutineName(Name); }

}  // namespace orvane::interchange
