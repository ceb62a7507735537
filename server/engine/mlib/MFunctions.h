#pragma once
// The string, list, date and formatting intrinsics of M as pure functions over byte strings.
// The interpreter evaluates arguments and calls these; argument defaults are applied by the
// interpreter unless a parameter says otherwise. Errors are MError (MAXSTRING, FUNCTION,
// ILLEGAL VALUE, LIST, NULL VALUE, SYNTAX, ...), with the codes Caché uses for the same case.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelvar::mlib {

// $PIECE(s,d,from,to); from/to are already integer values (to defaults to from).
std::string Piece(std::string_view s, std::string_view delim, std::int64_t from, std::int64_t to);
// The same pieces as a view into s, for callers that copy them into a buffer of their own.
std::string_view PieceView(std::string_view s, std::string_view delim, std::int64_t from, std::int64_t to);
// SET $PIECE(s,d,from,to)=value: returns the new whole string (pads with delimiters).
std::string SetPiece(std::string_view s, std::string_view delim, std::int64_t from, std::int64_t to,
                     std::string_view value);
// $LENGTH(s,d): number of pieces (an empty delimiter gives 0).
std::int64_t PieceCount(std::string_view s, std::string_view delim);
// $EXTRACT(s,from,to) and SET $EXTRACT(s,from,to)=value (pads with spaces).
std::string Extract(std::string_view s, std::int64_t from, std::int64_t to);
std::string_view ExtractView(std::string_view s, std::int64_t from, std::int64_t to);
std::string SetExtract(std::string_view s, std::int64_t from, std::int64_t to, std::string_view value);
// $FIND(s,sub,start): position after the match, 0 when none.
std::int64_t Find(std::string_view s, std::string_view sub, std::int64_t start);
// $JUSTIFY(s,width) and $JUSTIFY(num,width,decimals) (rounds, leading zero as M prints it).
std::string Justify(std::string_view s, std::int64_t width);
std::string Justify3(std::string_view num, std::int64_t width, std::int64_t decimals);
// $FNUMBER(num,format[,decimals]): format codes "+-,.PTLN" etc. as Caché.
std::string FNumber(std::string_view num, std::string_view format, std::optional<std::int64_t> decimals);
std::string Translate(std::string_view s, std::string_view from, std::string_view to);
std::string Reverse(std::string_view s);
// $ASCII(s,pos): -1 when out of range.
std::int64_t Ascii(std::string_view s, std::int64_t pos);
// $CHAR of one code: the byte for 0..255, empty for anything else (an 8-bit system).
std::string Char(std::int64_t code);
// $ZCONVERT(s,"U"|"L"|"W"|"S"|"T") (upper, lower, word, sentence, title); other modes
// of Caché ("I"/"O" with a translation table name such as "HTML", "URL", "JS", "UTF8",
// "RAW") are accepted where listed in the implementation.
std::string ZConvert(std::string_view s, std::string_view mode, std::string_view table = {});
// $ZSTRIP(s,action,remove,keep): action codes "<>=*" with masks "W C P A N L U E" as Caché.
std::string ZStrip(std::string_view s, std::string_view action, std::string_view remove,
                   std::string_view keep);

// Pattern match "?": a compiled pattern (codes A C E L N P U, literals, alternation,
// counts n.m). Compile raises MError("SYNTAX") for malformed pattern text.
// Cheap to copy (shares the compiled form); the private part is the implementer's.
class Pattern {
 public:
  static Pattern Compile(std::string_view patternText);
  bool Match(std::string_view s) const;

 private:
  struct Impl;
  std::shared_ptr<const Impl> FImpl;
};

// $LIST values. An element is either undefined (nullopt) or a value with a flag telling
// whether it is a number (numbers encode as integer or decimal elements, as Caché does;
// strings as string elements). Bytes are compatible with TMList of mvalues/.
struct ListItem {
  std::string Value;
  bool IsNumber = false;
};
std::string ListBuild(const std::vector<std::optional<ListItem>>& items);
// One element's value: nullopt for an undefined element or a position beyond the end.
// Malformed list bytes raise MError("LIST").
std::optional<std::string> ListElement(std::string_view list, std::int64_t pos);
// $LIST(list,from,to): the sub-list bytes.
std::string ListRange(std::string_view list, std::int64_t from, std::int64_t to);
// SET $LIST(list,from,to)=value with value already a list when from/to given, or one
// element (ListItem) otherwise: returns the new list bytes.
std::string SetListRange(std::string_view list, std::int64_t from, std::int64_t to, std::string_view valueList);
std::int64_t ListLength(std::string_view list);
std::int64_t ListData(std::string_view list, std::int64_t pos);  // 0 or 1
std::int64_t ListFind(std::string_view list, std::string_view value, std::int64_t after);
bool ListSame(std::string_view a, std::string_view b);
bool ListValid(std::string_view list);
std::string ListToString(std::string_view list, std::string_view delim, bool skipUndefined);
std::string ListFromString(std::string_view s, std::string_view delim);

// Dates and times. A horolog is "days,seconds" counted from 31 Dec 1840.
struct Clock {
  std::int64_t Days;     // $H days
  std::int64_t Seconds;  // seconds since local midnight
  std::int64_t Micros;   // fraction for $ZH / $ZTS
};
Clock LocalNow();   // $HOROLOG parts, local time
Clock UtcNow();     // $ZTIMESTAMP parts
std::string Horolog(const Clock& c);          // "67000,3600"
std::string ZTimestamp(const Clock& c);       // "67000,3600.123"
// $ZDATE(h,format,monthlist,yearopt,startwin,endwin,mindate,maxdate,erropt):
// the formats 1 to 16 where Caché has them, at least 1 (MM/DD/YY or /YYYY by yearopt), 2
// (DD Mmm YY), 3 (YYYY-MM-DD), 4, 5, 6, 7, 8 (YYYYMMDD); default 1. Arguments not given
// are nullopt. erropt given: returns it instead of raising MError("ILLEGAL VALUE").
std::string ZDate(std::string_view h, std::optional<std::int64_t> format,
                  std::optional<std::string> monthList, std::optional<std::int64_t> yearOpt,
                  std::optional<std::string> errOpt = std::nullopt);
// $ZDATEH(text,format,...): the inverse; "*" of Caché's errors become MError("ILLEGAL VALUE").
std::string ZDateH(std::string_view text, std::optional<std::int64_t> format,
                   std::optional<std::string> errOpt = std::nullopt);
// $ZTIME(secs,format,precision): format 1 "HH:MM:SS" (default), 2 "HH:MM", 3/4 with AM/PM.
std::string ZTime(std::string_view secs, std::optional<std::int64_t> format,
                  std::optional<std::int64_t> precision);
std::string ZTimeH(std::string_view text, std::optional<std::int64_t> format);

// References as text, for $NAME, $QLENGTH, $QSUBSCRIPT, $QUERY results and ZWRITE:
// subscripts that are canonic numbers are written bare, others quoted with "" doubled;
// bytes below 32 and 127 are written as $C(...) concatenations the way Caché's ZWRITE does.
std::string FormatReference(std::string_view name, const std::vector<std::string>& subs);
// Parses "^A(1,""x"")", "x", "^|""NS""|A(1)" into name (with "^" kept for globals) and
// subscript values; subscripts must be literals (strings or numbers, or $C(...) forms as
// FormatReference writes them). False for text that is not such a reference.
bool ParseReference(std::string_view ref, std::string& name, std::vector<std::string>& subs);
// A value as ZWRITE shows it: canonic numbers bare, strings quoted, control bytes as $C().
std::string ZWriteValue(std::string_view v);

}  // namespace zelvar::mlib
