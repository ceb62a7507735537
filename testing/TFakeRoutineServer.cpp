/*
 * Emulates routine storage behind the fake protocol server. Each decoded request reaches Handle,
 * which first offers it to the optional Intercept hook and then dispatches on its kind: Read for
 * 'r', Execute for 'x', Terminal for 't', and direct updates of session locals for 'w' and 'k'.
 * Requests are recognised by exact strings or by regexes built from the client's templates.
 * Routines live in FSpaces, keyed by upper-cased namespace and then by full name, while
 * per-connection state lives in FSessions, keyed by session number. FMutex guards both maps and
 * FUnknown, because session threads and test code call in at the same time.
 */
#include "testing/TFakeRoutineServer.h"

#include <algorithm>
#include <regex>

namespace orvane::testing {

namespace {

// Upper-cases ASCII letters only, so "user" and "User" both map to "USER"; all other bytes pass
// through unchanged.
std::string Upper(std::string Text) {
  for (char& C : Text)
    if (C >= 'a' && C <= 'z') C = char(C - 'a' + 'A');
  return Text;
}

// Undoes M's doubled-quote escape: when a quote is followed by another quote, one is kept and the
// second skipped, so `say ""hi""` becomes `say "hi"`.
std::string Unquote(const std::string& Inner) {
  std::string Out;
  for (std::size_t I = 0; I < Inner.size(); ++I) {
    Out += Inner[I];
    if (Inner[I] == '"' && I + 1 < Inner.size() && Inner[I + 1] == '"') ++I;
  }
  return Out;
}

// An M string literal's contents: ((?:[^"]|"")*)
const char* const Lit = R"lit("((?:[^"]|"")*)")lit";

// The pattern is compiled on every call, and regex_match must cover the whole text, so any extra
// trailing text leaves a request unrecognised.
bool Match(const std::string& Text, const std::string& Pattern, std::smatch& M) {
  return std::regex_match(Text, M, std::regex(Pattern));
}

// Canonical integers are "0" or digits with no leading zero, at most 15 digits, which std::stoll
// always holds; "007" and "-1" are treated as strings.
bool IsCanonicInteger(const std::string& S) {
  if (S.empty() || S.size() > 15) return false;
  if (S == "0") return true;
  if (S[0] == '0') return false;
  return std::all_of(S.begin(), S.end(), [](char C) { return C >= '0' && C <= '9'; });
}

// Numbers sort before strings and by value among themselves; strings sort by byte order, so
// {"B","10","2","A"} becomes 2, 10, A, B.
bool Collates(const std::string& A, const std::string& B) {
  const bool NA = IsCanonicInteger(A), NB = IsCanonicInteger(B);
  if (NA != NB) return NA;
  if (NA) return std::stoll(A) < std::stoll(B);
  return A < B;
}

// A reply holding one data chunk, which the server frames as a single <GO ON> chunk.
TFakeReply Value(const std::string& V) {
  TFakeReply R;
  R.Chunks.push_back(V);
  return R;
}

}  // namespace

// The namespaces exist before FServer is created, because its accept thread can deliver requests
// to the handler as soon as that constructor starts it.
TFakeRoutineServer::TFakeRoutineServer() {
  FSpaces["%SYS"];
  FSpaces["USER"];
  FSpaces["SAMPLES"];
  FServer = std::make_unique<TFakeZelvarServer>(
      [this](int Session, const TFakeRequest& Request) { return Handle(Session, Request); });
}

// Resetting FServer first joins its accept and session threads while the maps their handler uses
// are still alive.
TFakeRoutineServer::~TFakeRoutineServer() { FServer.reset(); }

void TFakeRoutineServer::AddNamespace(const std::string& Namespace) {
  std::lock_guard Lock(FMutex);
  FSpaces[Upper(Namespace)];
}

std::map<std::string, TFakeRoutineServer::TRoutine>* TFakeRoutineServer::Space(const std::string& Namespace,
                                                                               const std::string& FullName) {
  // Any name starting with '%' resolves to %SYS, whatever namespace is asked for; an unknown
  // namespace gives nullptr.
  const std::string Ns = (!FullName.empty() && FullName[0] == '%') ? "%SYS" : Upper(Namespace);
  auto It = FSpaces.find(Ns);
  return It == FSpaces.end() ? nullptr : &It->second;
}

const TFakeRoutineServer::TRoutine* TFakeRoutineServer::Find(const std::string& Namespace,
                                                             const std::string& FullName) const {
  // The const_cast lets the const lookup reuse Space, which only calls find on FSpaces.
  auto* Self = const_cast<TFakeRoutineServer*>(this);
  auto* Routines = Self->Space(Namespace, FullName);
  if (!Routines) return nullptr;
  auto It = Routines->find(FullName);
  return It == Routines->end() ? nullptr : &It->second;
}

// Called under FMutex. Each save gets a new date built from "67000," and the counter, e.g.
// "67000,1" and then "67000,2", so two saves can be told apart.
std::string TFakeRoutineServer::NextDate() { return "67000," + std::to_string(++FDateCounter); }

void TFakeRoutineServer::PutRoutine(const std::string& Namespace, const std::string& FullName,
                                    const std::vector<std::string>& Lines) {
  std::lock_guard Lock(FMutex);
  // Creates the namespace if it is missing, so the Space call below cannot return nullptr; %SYS
  // exists from construction.
  FSpaces[Upper(Namespace)];
  (*Space(Namespace, FullName))[FullName] = TRoutine{Lines, NextDate()};
}

std::optional<std::vector<std::string>> TFakeRoutineServer::GetRoutine(const std::string& Namespace,
                                                                       const std::string& FullName) const {
  std::lock_guard Lock(FMutex);
  const TRoutine* R = Find(Namespace, FullName);
  if (!R) return std::nullopt;
  return R->Lines;
}

std::string TFakeRoutineServer::DateOf(const std::string& Namespace, const std::string& FullName) const {
  std::lock_guard Lock(FMutex);
  const TRoutine* R = Find(Namespace, FullName);
  return R ? R->Date : std::string();
}

// Returns a copy, so the caller does not need to hold the lock.
std::vector<std::string> TFakeRoutineServer::Unknown() const {
  std::lock_guard Lock(FMutex);
  return FUnknown;
}

TFakeReply TFakeRoutineServer::Handle(int Session, const TFakeRequest& Request) {
  // Intercept runs before the lock is taken, so a hook can call PutRoutine or GetRoutine without
  // deadlocking; an empty optional falls through to the normal handling.
  if (Intercept) {
    if (std::optional<TFakeReply> Reply = Intercept(Session, Request)) return *Reply;
  }
  std::lock_guard Lock(FMutex);
  // operator[] creates a session's state on its first request, with the namespace set to USER.
  TSession& S = FSessions[Session];
  switch (Request.Kind) {
    case 'r':
      return Read(S, Request.First);
    case 'x':
      return Execute(S, Request.First);
    case 't':
      return Terminal(S, Request.First);
    case 'w':
      // A write to line($i(line)) appends one routine line; a write to any other name is stored as
      // a plain local.
      if (Request.First == "line($i(line))")
        S.Line.push_back(Request.Second);
      else
        S.Vars[Request.First] = Request.Second;
      return {};
    case 'k':
      // Killing "line" empties the line buffer for the next batch.
      if (Request.First == "line")
        S.Line.clear();
      else
        S.Vars.erase(Request.First);
      return {};
    default:
      // Kinds with no case here, such as 'c', are logged by their raw bytes and get an empty
      // reply.
      FUnknown.push_back(Request.Raw);
      return {};
  }
}

TFakeReply TFakeRoutineServer::Read(TSession& S, const std::string& E) {
  std::smatch M;
  // Sign-on with blank credentials always fails.
  if (E == "$SYSTEM.Security.Login(\" \",\" \")") return Value("0");
  if (E == "$SYSTEM.Security.Login(%username,%password)") {
    // Succeeds only when User is non-empty and both locals, written earlier by 'w' requests, match
    // exactly; count covers a password that was never set.
    const bool Ok = !User.empty() && S.Vars["%username"] == User && S.Vars.count("%password") &&
                    S.Vars["%password"] == Password;
    return Value(Ok ? "1" : "0");
  }
  if (E == "$system.License.Login(%username)") return Value("1");
  if (E == "status") return Value(S.Vars["status"]);
  if (E == "message") return Value(S.Vars["message"]);
  // M[1] is the routine name and M[2] the namespace, so $$EXIST^%R("A.INT","USER") looks up A.INT
  // in USER.
  if (Match(E, std::string(R"(\$\$EXIST\^%R\()") + Lit + "," + Lit + R"(\))", M))
    return Value(Find(Unquote(M[2]), Unquote(M[1])) ? "1" : "0");
  if (Match(E, std::string(R"(\$\$DATE\^%R\()") + Lit + ",0," + Lit + R"(\))", M)) {
    const TRoutine* R = Find(Unquote(M[2]), Unquote(M[1]));
    return Value(R ? R->Date : "");
  }
  // Stores the lines in LinesOut for the terminal read of lines(i) that follows; a missing routine
  // clears them.
  if (Match(E, std::string(R"(\$\$ROUTINE\^%R\()") + Lit + R"(,\.lines,\.errs,"L",,,)" + Lit + R"(\))", M)) {
    const TRoutine* R = Find(Unquote(M[2]), Unquote(M[1]));
    S.LinesOut = R ? R->Lines : std::vector<std::string>{};
    return Value(R ? "1" : "0");
  }
  if (Match(E, std::string(R"(\$\$DEL\^%R\()") + Lit + "," + Lit + R"(\))", M)) {
    // Deletion reports success even when the routine or the namespace does not exist.
    if (auto* Routines = Space(Unquote(M[2]), Unquote(M[1]))) Routines->erase(Unquote(M[1]));
    return Value("1");
  }
  FUnknown.push_back("r " + E);
  return Value("");
}

TFakeReply TFakeRoutineServer::Execute(TSession& S, const std::string& C) {
  std::smatch M;
  // For an unknown namespace the reply closes with <NAMESPACE> instead of the empty closing, and
  // the session keeps its old namespace.
  if (Match(C, std::string("zn ") + Lit, M)) {
    const std::string Ns = Upper(Unquote(M[1]));
    if (!FSpaces.count(Ns)) {
      TFakeReply R;
      R.Closing = "<NAMESPACE>";
      return R;
    }
    S.Namespace = Ns;
    return {};
  }
  // Opening a routine object starts a new text; Rou holds the full name, such as "A.MAC".
  if (Match(C, std::string(R"(k (?:out,errs,)?rou(?:,res)? s rou=##class\(%Routine\)\.%New\()") + Lit + R"(\))", M)) {
    S.Rou = Unquote(M[1]);
    S.RouText.clear();
    return {};
  }
  if (C == "s line=0 f  s line=$o(line(line)) q:line=\"\"  d rou.WriteLine(line(line))") {
    // Appends rather than replaces, so several batches of line writes, each ended by a kill of
    // line, build up one text.
    S.RouText.insert(S.RouText.end(), S.Line.begin(), S.Line.end());
    return {};
  }
  if (C == "s status=rou.Save()") {
    // RefuseSave is consulted first. A name without a dot is then refused, which also covers a
    // Save after Close has cleared Rou.
    std::string Error = RefuseSave ? RefuseSave(S.Rou, S.RouText) : std::string();
    if (Error.empty() && S.Rou.find('.') == std::string::npos) Error = "ERROR #5001: no routine object";
    if (!Error.empty()) {
      // Failure is stored as status "0 <error>" and success as "1"; StatusErrors is kept for a
      // later DecomposeStatus.
      S.Vars["status"] = "0 " + Error;
      S.StatusErrors = {Error};
    } else {
      // A session's namespace is USER or one that existed at its `zn`, and no namespace is ever
      // removed, so Space finds a map here.
      auto* Routines = Space(S.Namespace, S.Rou);
      (*Routines)[S.Rou] = TRoutine{S.RouText, NextDate()};
      S.Vars["status"] = "1";
      S.StatusErrors.clear();
    }
    return {};
  }
  if (C == "d rou.%Close() k rou" || C == "d rou.%Close() s rou=\"\"") {
    S.Rou.clear();
    return {};
  }
  if (C == "k errs d DecomposeStatus^%apiOBJ(status,.errs,\"-d\")") {
    // Copies the errors of the last Save into errs, which the message loop reads next.
    S.Errs = S.StatusErrors;
    return {};
  }
  if (C == "s line=\"\",message=\"\" f  s line=$o(errs(line)) q:line=\"\"  s message=message_errs(line)_$c(10)") {
    std::string Message;
    // Each error ends with "\n", matching the _$c(10) in the client's template.
    for (const std::string& E : S.Errs) Message += E + "\n";
    S.Vars["message"] = Message;
    return {};
  }
  // Lists the names of one type: ^ROUTINE gives INT, ^rMAC gives MAC, and ^rINC gives INC.
  if (Match(C, R"(s n="" f  s n=\$o\(\^(ROUTINE|rMAC|rINC)\(n\)\) q:n=""  d wo\^%srv\(n\))", M)) {
    const std::string Type = M[1] == "ROUTINE" ? "INT" : M[1] == "rMAC" ? "MAC" : "INC";
    std::vector<std::string> Names;
    // Searches the session namespace first and then %SYS. From any other namespace, only %SYS
    // names that start with '%' are listed, and a name already listed is skipped.
    for (const std::string& Ns : {S.Namespace, std::string("%SYS")}) {
      for (const auto& [Full, R] : FSpaces[Ns]) {
        // The type is the text after the last dot, so A.B.MAC has name A.B and type MAC.
        const std::size_t Dot = Full.rfind('.');
        if (Full.substr(Dot + 1) != Type) continue;
        const std::string Name = Full.substr(0, Dot);
        if (Ns == "%SYS" && Name[0] != '%' && S.Namespace != "%SYS") continue;
        if (std::find(Names.begin(), Names.end(), Name) == Names.end()) Names.push_back(Name);
      }
    }
    // For example, the names 10, 9 and ABC come out as 9, 10, ABC.
    std::sort(Names.begin(), Names.end(), Collates);
    TFakeReply R;
    R.Chunks = Names;
    return R;
  }
  FUnknown.push_back("x " + C);
  return {};
}

TFakeReply TFakeRoutineServer::Terminal(TSession& S, const std::string& C) {
  TFakeReply R;
  // Writes the lines loaded by the last ROUTINE call, each ended by CRLF; the first pass sizes the
  // output so it is reserved once.
  if (C == "s i=0 f  s i=$o(lines(i)) q:i=\"\"  w lines(i),!") {
    std::size_t Size = 0;
    for (const std::string& L : S.LinesOut) Size += L.size() + 2;
    R.Terminal.reserve(Size);
    for (const std::string& L : S.LinesOut) R.Terminal += L + "\r\n";
    return R;
  }
  // Compiles the stored copy rather than RouText, so the routine must be saved first; a routine
  // whose third line contains "<SYNTAX>" yields "A.INT(3) : <SYNTAX> error in line".
  if (C == "d rou.Compile()" || C == "d rou.Compile(\"k\")") {
    const TRoutine* Routine = Find(S.Namespace, S.Rou);
    if (!Routine) {
      R.Terminal = "ERROR: routine " + S.Rou + " does not exist\r\n";
      return R;
    }
    R.Terminal = "Compiling routine : " + S.Rou + "\r\n";
    for (std::size_t I = 0; I < Routine->Lines.size(); ++I)
      if (Routine->Lines[I].find("<SYNTAX>") != std::string::npos)
        R.Terminal += S.Rou + "(" + std::to_string(I + 1) + ") : <SYNTAX> error in line\r\n";
    return R;
  }
  FUnknown.push_back("t " + C);
  return R;
}

}  // namespace orvane::testing
