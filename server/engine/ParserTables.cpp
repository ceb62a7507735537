// The parser's name tables: commands, intrinsic functions and special variables with their
// abbreviations, and what the parser must know of each function.
#include "server/engine/Parser.h"
#include "server/engine/ParserInternal.h"

#include <string_view>
#include <vector>

namespace zelvar::engine {

namespace parse {

namespace {

// Full and Abbrev map to the same Id. Id is a plain int so that one index type can serve the
// command, function and special-variable enums.
struct NameEntry {
  const char* Full;
  const char* Abbrev;  // may be null
  int Id;
};

// Every spelling must begin with an upper-case letter A–Z, because Add uses its first character as
// a bucket number without checking it. Lookup is exact, not by prefix, so only the spellings
// listed here are accepted. HANG has no abbreviation, so "H" resolves only to HALT.
const NameEntry kCommands[] = {
    {"BREAK", "B", (int)CmdId::Break},       {"CLOSE", "C", (int)CmdId::Close},
    {"DO", "D", (int)CmdId::Do},             {"ELSE", "E", (int)CmdId::Else},
    {"FOR", "F", (int)CmdId::For},           {"GOTO", "G", (int)CmdId::Goto},
    {"HALT", "H", (int)CmdId::Halt},         {"HANG", nullptr, (int)CmdId::Hang},
    {"IF", "I", (int)CmdId::If},             {"JOB", "J", (int)CmdId::Job},
    {"KILL", "K", (int)CmdId::Kill},         {"LOCK", "L", (int)CmdId::Lock},
    {"MERGE", "M", (int)CmdId::Merge},       {"NEW", "N", (int)CmdId::New},
    {"OPEN", "O", (int)CmdId::Open},         {"QUIT", "Q", (int)CmdId::Quit},
    {"RETURN", "RET", (int)CmdId::Return},   {"READ", "R", (int)CmdId::Read},
    {"ELSEIF", nullptr, (int)CmdId::ElseIf}, {"WHILE", nullptr, (int)CmdId::While},
    {"TRY", nullptr, (int)CmdId::Try},       {"CATCH", nullptr, (int)CmdId::Catch},
    {"THROW", nullptr, (int)CmdId::Throw},   {"CONTINUE", nullptr, (int)CmdId::Continue},
    {"SET", "S", (int)CmdId::Set},           {"TCOMMIT", "TC", (int)CmdId::TCommit},
    {"TROLLBACK", "TRO", (int)CmdId::TRollback}, {"TSTART", "TS", (int)CmdId::TStart},
    {"USE", "U", (int)CmdId::Use},           {"VIEW", "V", (int)CmdId::View},
    {"WRITE", "W", (int)CmdId::Write},       {"XECUTE", "X", (int)CmdId::Xecute},
    {"ZBREAK", "ZB", (int)CmdId::ZBreak},    {"ZKILL", "ZK", (int)CmdId::ZKill},
    {"ZLOAD", "ZL", (int)CmdId::ZLoad},      {"ZNSPACE", "ZN", (int)CmdId::ZNspace},
    {"ZPRINT", "ZP", (int)CmdId::ZPrint},    {"ZQUIT", "ZQ", (int)CmdId::ZQuit},
    {"ZSAVE", "ZS", (int)CmdId::ZSave},      {"ZINSERT", "ZI", (int)CmdId::ZInsert},
    {"ZREMOVE", "ZR", (int)CmdId::ZRemove},  {"ZTRAP", "ZT", (int)CmdId::ZTrap},
    {"ZWRITE", "ZW", (int)CmdId::ZWrite},    {"ZWR", nullptr, (int)CmdId::ZWrite},
    {"ZHALT", "ZH", (int)CmdId::ZHalt},      {"ZGOTO", "ZG", (int)CmdId::ZGoto},
};

// Several spellings share one id (CLASSMETHOD and ZOBJCLASSMETHOD, METHOD and ZOBJMETHOD, PROPERTY
// and ZOBJPROPERTY). "LEN" is not found, because only "L" and "LENGTH" are listed for LENGTH.
const NameEntry kFunctions[] = {
    {"ASCII", "A", (int)FuncId::Ascii},
    {"BIT", nullptr, (int)FuncId::Bit},
    {"BITCOUNT", nullptr, (int)FuncId::BitCount},
    {"CASE", nullptr, (int)FuncId::Case},
    {"CHAR", "C", (int)FuncId::Char},
    {"DATA", "D", (int)FuncId::Data},
    {"EXTRACT", "E", (int)FuncId::Extract},
    {"FIND", "F", (int)FuncId::Find},
    {"FNUMBER", "FN", (int)FuncId::FNumber},
    {"GET", "G", (int)FuncId::Get},
    {"INCREMENT", "I", (int)FuncId::Increment},
    {"ISOBJECT", nullptr, (int)FuncId::IsObject},
    {"ISVALIDNUM", nullptr, (int)FuncId::IsValidNum},
    {"JUSTIFY", "J", (int)FuncId::Justify},
    {"LENGTH", "L", (int)FuncId::Length},
    {"LISTBUILD", "LB", (int)FuncId::ListBuild},
    {"LIST", "LI", (int)FuncId::List},
    {"LISTDATA", "LD", (int)FuncId::ListData},
    {"LISTFIND", "LF", (int)FuncId::ListFind},
    {"LISTGET", "LG", (int)FuncId::ListGet},
    {"LISTLENGTH", "LL", (int)FuncId::ListLength},
    {"LISTNEXT", nullptr, (int)FuncId::ListNext},
    {"LISTSAME", "LS", (int)FuncId::ListSame},
    {"LISTTOSTRING", "LTS", (int)FuncId::ListToString},
    {"LISTFROMSTRING", "LFS", (int)FuncId::ListFromString},
    {"LISTVALID", "LV", (int)FuncId::ListValid},
    {"NAME", "NA", (int)FuncId::Name},
    {"NEXT", "N", (int)FuncId::Next},
    {"NUMBER", "NUM", (int)FuncId::Number},
    {"ORDER", "O", (int)FuncId::Order},
    {"PIECE", "P", (int)FuncId::Piece},
    {"QLENGTH", "QL", (int)FuncId::QLength},
    {"QSUBSCRIPT", "QS", (int)FuncId::QSubscript},
    {"QUERY", "Q", (int)FuncId::Query},
    {"RANDOM", "R", (int)FuncId::Random},
    {"REVERSE", "RE", (int)FuncId::Reverse},
    {"SELECT", "S", (int)FuncId::Select},
    {"STACK", "ST", (int)FuncId::Stack},
    {"TEXT", "T", (int)FuncId::Text},
    {"TRANSLATE", "TR", (int)FuncId::Translate},
    {"VIEW", "V", (int)FuncId::View},
    {"ZABS", nullptr, (int)FuncId::ZAbs},
    {"ZBOOLEAN", "ZB", (int)FuncId::ZBoolean},
    {"ZCONVERT", "ZCVT", (int)FuncId::ZConvert},
    {"ZDATE", "ZD", (int)FuncId::ZDate},
    {"ZDATEH", "ZDH", (int)FuncId::ZDateH},
    {"ZDATETIME", "ZDT", (int)FuncId::ZDateTime},
    {"ZDATETIMEH", "ZDTH", (int)FuncId::ZDateTimeH},
    {"ZHEX", "ZH", (int)FuncId::ZHex},
    {"ZSTRIP", nullptr, (int)FuncId::ZStrip},
    {"ZTIME", "ZT", (int)FuncId::ZTime},
    {"ZTIMEH", "ZTH", (int)FuncId::ZTimeH},
    {"ZUTIL", "ZU", (int)FuncId::ZUtil},
    {"ZSQR", nullptr, (int)FuncId::ZSqr},
    {"ZPOWER", nullptr, (int)FuncId::ZPower},
    {"ZNAME", nullptr, (int)FuncId::ZName},
    {"ZSEARCH", "ZSE", (int)FuncId::ZSearch},
    {"CLASSMETHOD", nullptr, (int)FuncId::ClassMethod},
    {"ZOBJCLASSMETHOD", "ZOBJCLASSMETHOD", (int)FuncId::ClassMethod},
    {"METHOD", nullptr, (int)FuncId::Method},
    {"ZOBJMETHOD", nullptr, (int)FuncId::Method},
    {"PROPERTY", nullptr, (int)FuncId::Property},
    {"ZOBJPROPERTY", nullptr, (int)FuncId::Property},
    {"NOW", nullptr, (int)FuncId::Now},
    {"ZVERSION", "ZV", (int)FuncId::ZVersion},
};

// X and Y are full one-letter names. ZNSPACE has no abbreviation, so "ZN" resolves only to ZNAME.
const NameEntry kSpecialVars[] = {
    {"DEVICE", "D", (int)SvId::Device},      {"ECODE", "EC", (int)SvId::ECode},
    {"ESTACK", "ES", (int)SvId::EStack},     {"ETRAP", "ET", (int)SvId::ETrap},
    {"HOROLOG", "H", (int)SvId::Horolog},    {"IO", "I", (int)SvId::IO},
    {"JOB", "J", (int)SvId::Job},            {"KEY", "K", (int)SvId::Key},
    {"PRINCIPAL", "P", (int)SvId::Principal}, {"QUIT", "Q", (int)SvId::Quit},
    {"REFERENCE", "R", (int)SvId::Reference}, {"STACK", "ST", (int)SvId::Stack},
    {"STORAGE", "S", (int)SvId::Storage},    {"SYSTEM", "SY", (int)SvId::System},
    {"TEST", "T", (int)SvId::Test},          {"TLEVEL", "TL", (int)SvId::TLevel},
    {"X", nullptr, (int)SvId::X},            {"Y", nullptr, (int)SvId::Y},
    {"ZA", nullptr, (int)SvId::ZA},          {"ZB", nullptr, (int)SvId::ZB},
    {"ZCHILD", "ZC", (int)SvId::ZChild},     {"ZEOF", nullptr, (int)SvId::ZEof},
    {"ZERROR", "ZE", (int)SvId::ZError},     {"ZHOROLOG", "ZH", (int)SvId::ZHorolog},
    {"ZIO", "ZI", (int)SvId::ZIO},           {"ZJOB", "ZJ", (int)SvId::ZJob},
    {"ZMODE", "ZM", (int)SvId::ZMode},       {"ZNAME", "ZN", (int)SvId::ZName},
    {"ZNSPACE", nullptr, (int)SvId::ZNspace}, {"ZPARENT", "ZP", (int)SvId::ZParent},
    {"ZPI", nullptr, (int)SvId::ZPi},        {"ZREFERENCE", "ZR", (int)SvId::ZReference},
    {"ZSTORAGE", "ZS", (int)SvId::ZStorage}, {"ZTIMESTAMP", "ZTS", (int)SvId::ZTimestamp},
    {"ZTIMEZONE", "ZTZ", (int)SvId::ZTimezone}, {"ZTRAP", "ZT", (int)SvId::ZTrap},
    {"ZVERSION", "ZV", (int)SvId::ZVersion}, {"NAMESPACE", nullptr, (int)SvId::Namespace},
    {"USERNAME", nullptr, (int)SvId::Username}, {"ROLES", nullptr, (int)SvId::Roles},
};

// A table's names bucketed by first letter, built once: a command or function word is looked
// up for nearly every token of a routine, so the lookup neither allocates nor scans the table.
class NameIndex {
 public:
  template <std::size_t N>
  explicit NameIndex(const NameEntry (&table)[N]) {
    // Each entry's full name is added before its abbreviation, and entries are added in table
    // order, so each bucket keeps the table's order for the first-wins rule in Find.
    for (const auto& e : table) {
      Add(e.Full, e.Id);
      if (e.Abbrev) Add(e.Abbrev, e.Id);
    }
  }
  // Returns false, leaving id untouched, for an empty name, a name longer than kLongest, or a name
  // whose first character is not a letter. For example, "zw" is upper-cased to "ZW", searched in
  // bucket 25 ('Z' - 'A'), and matches ZWRITE's abbreviation.
  bool Find(std::string_view name, int& id) const {
    if (name.empty() || name.size() > kLongest) return false;
    // Because of the length bound, the upper-cased copy fits in a fixed stack buffer, so no
    // allocation is needed.
    char upper[kLongest];
    for (std::size_t i = 0; i < name.size(); ++i) {
      char c = name[i];
      // Only ASCII a–z is shifted, independent of locale. Any other byte is kept, so a leading '%'
      // fails the range check below.
      upper[i] = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    }
    // The cast makes bytes above 127 large positive values that fail the range test, instead of
    // negative values that would index before the buckets.
    const unsigned char first = static_cast<unsigned char>(upper[0]);
    if (first < 'A' || first > 'Z') return false;
    // key views the stack buffer, which is valid because every comparison finishes before the
    // function returns.
    std::string_view key(upper, name.size());
    // The first of equal spellings wins, as in the table's order.
    for (const Name& n : FBuckets[first - 'A'])
      if (n.Text == key) {
        id = n.Id;
        return true;
      }
    return false;
  }

 private:
  static constexpr std::size_t kLongest = 32;
  struct Name {
    std::string_view Text;
    int Id;
  };
  void Add(std::string_view text, int id) {
    // The stored views point at the tables' string literals, which last for the whole program.
    FBuckets[static_cast<unsigned char>(text[0]) - 'A'].push_back({text, id});
  }
  std::vector<Name> FBuckets[26];
};

// The static index belongs to the template instantiation, and that depends only on N. The three
// tables differ in length, so each gets its own index. C++ initialises it once, even under
// concurrent first calls. After that it is only read.
template <std::size_t N>
bool Lookup(const NameEntry (&table)[N], std::string_view name, int& id) {
  static const NameIndex index(table);
  return index.Find(name, id);
}

}  // namespace

// Functions whose first argument must be a variable reference.
bool TakesReference(FuncId id) {
  switch (id) {
    case FuncId::Data: case FuncId::Get: case FuncId::Increment: case FuncId::Name:
    case FuncId::Next: case FuncId::Order: case FuncId::Query:
      return true;
    default:
      return false;
  }
}

// Pure functions that may be computed at parse time when every argument is a literal.
bool IsFoldable(FuncId id) {
  // Only these ten ids fold. Any other id, RANDOM for example, falls to the default case and is
  // never folded.
  switch (id) {
    case FuncId::Ascii: case FuncId::Char: case FuncId::Extract: case FuncId::Find:
    case FuncId::Justify: case FuncId::Length: case FuncId::Piece: case FuncId::Reverse:
    case FuncId::Translate: case FuncId::ListBuild:
      return true;
    default:
      return false;
  }
}

}  // namespace parse

using namespace parse;

// '%' may start a name but is not a name character, so "%ABC" is one name while "A%B" ends after
// "A". Both helpers are ASCII-only.
bool IsNameStart(char c) { return IsAlpha(c) || c == '%'; }
bool IsNameChar(char c) { return IsAlpha(c) || IsDigit(c); }

// The int from the table is cast back to the enum. On failure id keeps its old value, and the same
// holds for the two lookups below.
bool Parser::LookupCommand(std::string_view name, CmdId& id) {
  int v;
  if (!Lookup(kCommands, name, v)) return false;
  id = static_cast<CmdId>(v);
  return true;
}
bool Parser::LookupFunction(std::string_view name, FuncId& id) {
  int v;
  if (!Lookup(kFunctions, name, v)) return false;
  id = static_cast<FuncId>(v);
  return true;
}
bool Parser::LookupSpecialVar(std::string_view name, SvId& id) {
  int v;
  if (!Lookup(kSpecialVars, name, v)) return false;
  id = static_cast<SvId>(v);
  return true;
}

}  // namespace zelvar::engine
