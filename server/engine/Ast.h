#pragma once
// The syntax tree of M routine lines. The parser builds it once per routine; the
// interpreter walks it. Names of locals are interned to symbol numbers at parse time so that
// a variable access is an index into the job's symbol vector; labels of the same routine are
// resolved to line numbers once the whole routine is parsed.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "server/engine/MValue.h"
#include "server/engine/NodePool.h"
#include "server/engine/mlib/MFunctions.h"

namespace zelvar::engine {

enum class ExprKind : std::uint8_t {
  Literal,
  Local,      // name(subs)
  Global,     // ^name(subs), ^|env|name(subs), ^(subs) naked
  Ssvn,       // ^$G(...), ^$R(...), ^$J(...)
  Indirect,   // @expr or @expr@(subs): name indirection
  Func,       // $NAME(args)
  SVar,       // $NAME
  Extrinsic,  // $$label^routine(args)
  Unary,
  Binary,
  Match,      // x?pattern
  ClassCall,  // ##class(Name).Method(args) and $SYSTEM.Area.Method(args)
  MethodCall, // oref.Method(args)
  Prop,       // oref.Property
  Macro,      // $$$name(args) in macro source (only parsed, never run)
};

// Binary operators. Not-forms ('=, '<, ...) use the same operator with Not set.
enum class BinOp : std::uint8_t {
  Add, Sub, Mul, Div, IntDiv, Mod, Pow, Concat,
  Eq, Lt, Gt, Follows, Contains, SortsAfter, And, Or,
};

// Intrinsic functions. Unknown $Z names parse to ZUnknown and raise <FUNCTION> when run.
enum class FuncId : std::uint8_t {
  Ascii, Bit, BitCount, Case, Char, Data, Extract, Find, FNumber, Get, Increment, IsObject,
  IsValidNum, Justify, Length, ListBuild, List, ListData, ListFind, ListGet, ListLength,
  ListNext, ListSame, ListToString, ListFromString, ListValid, Name, Next, Number, Order,
  Piece, QLength, QSubscript, Query, Random, Reverse, Select, Stack, Text, Translate, View,
  ZAbs, ZBoolean, ZConvert, ZDate, ZDateH, ZDateTime, ZDateTimeH, ZHex, ZStrip, ZTime,
  ZTimeH, ZUtil, ZSqr, ZPower, ZName, ZSearch, ClassMethod, Method, Property, Now, ZVersion, ZUnknown,
};

// Intrinsic special variables.
enum class SvId : std::uint8_t {
  Device, ECode, EStack, ETrap, Horolog, IO, Job, Key, Principal, Quit, Reference, Stack,
  Storage, System, Test, TLevel, X, Y, ZA, ZB, ZChild, ZEof, ZError, ZHorolog, ZIO, ZJob,
  ZMode, ZName, ZNspace, ZParent, ZPi, ZReference, ZStorage, ZTimestamp, ZTimezone, ZTrap,
  ZVersion, Namespace, Username, Roles, ZUnknown,
};

struct Expr : PooledNode {
  Expr(ExprKind k, int col) : Kind(k), Col(col) {}
  virtual ~Expr() = default;
  ExprKind Kind;
  // Evaluating this node may change variables or the naked indicator in ways that matter to
  // operands already evaluated to its left (extrinsics, indirection, $INCREMENT, methods).
  bool SideEffects = false;
  int Col = 0;
};
using ExprPtr = std::unique_ptr<Expr>;

struct LiteralExpr : Expr {
  LiteralExpr(MValue v, int col) : Expr(ExprKind::Literal, col), Value(std::move(v)) { Value.Freeze(); }
  MValue Value;
};

struct LocalExpr : Expr {
  explicit LocalExpr(int col) : Expr(ExprKind::Local, col) {}
  int Sym = -1;
  std::string Name;
  std::vector<ExprPtr> Subs;
};

struct GlobalExpr : Expr {
  explicit GlobalExpr(int col) : Expr(ExprKind::Global, col) {}
  std::string Name;  // without "^"; empty for a naked reference
  bool Naked = false;
  ExprPtr Env;       // ^|env|name or ^[env]name
  std::vector<ExprPtr> Subs;
};

struct SsvnExpr : Expr {
  explicit SsvnExpr(int col) : Expr(ExprKind::Ssvn, col) {}
  std::string Name;  // upper case full name: GLOBAL, ROUTINE, JOB, LOCK
  std::vector<ExprPtr> Subs;
};

struct IndirectExpr : Expr {
  explicit IndirectExpr(int col) : Expr(ExprKind::Indirect, col) { SideEffects = true; }
  ExprPtr Target;            // evaluates to the name text
  bool HasSubs = false;      // @x@(subs)
  std::vector<ExprPtr> Subs;
};

// A place in code: label+offset^routine, any part optional, each part possibly indirect.
struct EntryRef {
  std::string Label;
  ExprPtr LabelInd;     // @expr as the label
  ExprPtr Offset;       // +expr
  bool HasRoutine = false;
  std::string Routine;
  ExprPtr RoutineInd;   // ^@expr
  ExprPtr Env;          // ^|"NS"|routine
  int LocalLine = -1;   // resolved line index when the label is in the same routine
  bool Resolved = false;
};

// An actual argument of DO, an extrinsic or a method: a value, a local passed by
// reference (.x), or missing ($$f(1,,3)).
struct ActualArg {
  enum Kind : std::uint8_t { Value, ByRef, Missing } K = Value;
  ExprPtr Val;
  int Sym = -1;       // ByRef: the local's symbol
  std::string Name;
  ExprPtr RefInd;     // .@x
};

struct FuncExpr : Expr {
  explicit FuncExpr(int col) : Expr(ExprKind::Func, col) {}
  FuncId Id = FuncId::ZUnknown;
  std::string Name;            // as written, for messages and unknown $Z functions
  std::vector<ExprPtr> Args;   // a missing argument is a null pointer
  std::vector<ExprPtr> Args2;  // $SELECT/$CASE: the values paired with Args
  ExprPtr Default;             // $CASE default
  std::unique_ptr<EntryRef> Text;  // $TEXT(entryref)
  ExprPtr TextInd;             // $TEXT(@x)
  std::vector<ActualArg> RefArgs;  // .target arguments ($ORDER 3rd, $DATA 2nd)
};

struct SVarExpr : Expr {
  explicit SVarExpr(int col) : Expr(ExprKind::SVar, col) {}
  SvId Id = SvId::ZUnknown;
  std::string Name;
};

struct ExtrinsicExpr : Expr {
  explicit ExtrinsicExpr(int col) : Expr(ExprKind::Extrinsic, col) { SideEffects = true; }
  EntryRef Ref;
  bool HasArgs = false;
  std::vector<ActualArg> Args;
};

struct UnaryExpr : Expr {
  UnaryExpr(char op, ExprPtr e, int col) : Expr(ExprKind::Unary, col), Op(op), Operand(std::move(e)) {}
  char Op;  // '\'' not, '-' negate, '+' numeric
  ExprPtr Operand;
};

struct BinaryExpr : Expr {
  explicit BinaryExpr(int col) : Expr(ExprKind::Binary, col) {}
  BinOp Op = BinOp::Add;
  bool Not = false;
  bool ShortCircuit = false;  // && and ||
  ExprPtr Left, Right;
};

struct MatchExpr : Expr {
  explicit MatchExpr(int col) : Expr(ExprKind::Match, col) {}
  bool Not = false;
  ExprPtr Left;
  std::optional<mlib::Pattern> Pat;
  std::string PatText;
  ExprPtr PatInd;  // ?@x
};

struct ClassCallExpr : Expr {
  explicit ClassCallExpr(int col) : Expr(ExprKind::ClassCall, col) { SideEffects = true; }
  std::string Class;   // "%Routine", "%SYSTEM.Security"
  std::string Method;
  bool IsSystem = false;  // written as $SYSTEM.Area.Method
  bool HasArgs = false;
  std::vector<ActualArg> Args;
};

struct MethodCallExpr : Expr {
  explicit MethodCallExpr(int col) : Expr(ExprKind::MethodCall, col) { SideEffects = true; }
  ExprPtr Target;
  std::string Method;
  bool HasArgs = false;
  std::vector<ActualArg> Args;
};

struct PropExpr : Expr {
  explicit PropExpr(int col) : Expr(ExprKind::Prop, col) {}
  ExprPtr Target;
  std::string Prop;
};

struct MacroExpr : Expr {
  explicit MacroExpr(int col) : Expr(ExprKind::Macro, col) {}
  std::string Name;
  std::vector<ExprPtr> Args;
};

// ---- Commands ----

enum class CmdId : std::uint8_t {
  Break, Close, Do, Else, For, Goto, Halt, Hang, If, Job, Kill, Lock, Merge, New, Open, Quit,
  Read, Set, TCommit, TRollback, TStart, Use, View, Write, Xecute,
  ZBreak, ZKill, ZLoad, ZNspace, ZPrint, ZQuit, ZSave, ZInsert, ZRemove, ZTrap, ZWrite,
  ZHalt, ZGoto, ZUnknown,
  Bad,  // a command that did not parse: raises <SYNTAX> when it runs
  // Block syntax of the dialect: IF {} ELSEIF {} ELSE {}, FOR {}, WHILE {}, DO {} WHILE,
  // TRY {} CATCH {}. ELSEIF and CATCH only occur as clauses of their command.
  BlockIf, BlockFor, While, BlockDo, Try, Throw, Continue, Return, ElseIf, Catch,
};

struct CmdArg : PooledNode {
  virtual ~CmdArg() = default;
  int Col = 0;
  ExprPtr Indirect;  // argument indirection: @expr stands for the whole argument
};
using CmdArgPtr = std::unique_ptr<CmdArg>;

// A SET target: a variable, or $PIECE/$EXTRACT/$LIST of one, a special variable, a property.
struct SetTarget {
  enum Kind : std::uint8_t { Var, Piece, Extract, List, SVar, Prop } K = Var;
  ExprPtr Ref;          // the glvn, or the PropExpr
  ExprPtr A2, A3, A4;   // $P(ref,delim,from,to), $E(ref,from,to), $LI(ref,from,to)
  SvId Sv = SvId::ZUnknown;
};
struct SetArg : CmdArg {
  std::vector<SetTarget> Targets;
  ExprPtr Value;
};

struct KillArg : CmdArg {
  ExprPtr Ref;                 // K x(1), K ^A
  bool Exclusive = false;      // K (a,b)
  std::vector<int> KeepSyms;
};

struct NewArg : CmdArg {
  int Sym = -1;
  std::string Name;
  bool IsSvar = false;
  SvId Sv = SvId::ZUnknown;
  bool Exclusive = false;
  std::vector<int> KeepSyms;
};

struct DoArg : CmdArg {
  EntryRef Ref;
  bool HasArgs = false;
  std::vector<ActualArg> Args;
  ExprPtr PostCond;
  ExprPtr Call;  // DO of a method call: d rou.WriteLine(x), d ##class(X).M()
};

struct QuitArg : CmdArg {
  ExprPtr Value;
};

struct ExprArg : CmdArg {  // IF, XECUTE, HANG, ZNSPACE, ZTRAP, and others taking one expression
  ExprPtr Value;
  ExprPtr PostCond;  // XECUTE
};

struct ForRange {
  ExprPtr Start, Incr, Limit;
};
struct ForArg : CmdArg {
  ExprPtr Var;  // a local (or indirect) reference
  std::vector<ForRange> Ranges;
};

struct WriteArg : CmdArg {
  enum Kind : std::uint8_t { Value, NewLine, FormFeed, Tab, Char, Control } K = Value;
  ExprPtr E;
  std::string ControlName;            // W /NAME(args): the name, upper case
  std::vector<ExprPtr> ControlArgs;
};

struct ReadArg : CmdArg {
  enum Kind : std::uint8_t { Prompt, NewLine, FormFeed, Tab, Var, CharVar } K = Var;
  ExprPtr E;        // prompt text, tab column, or the target reference
  ExprPtr MaxLen;   // R x#n
  ExprPtr Timeout;  // R x:t
};

struct LockArg : CmdArg {
  char Mode = 0;  // '+', '-' or 0
  std::vector<ExprPtr> Refs;
  ExprPtr Timeout;
};

struct MergeArg : CmdArg {
  std::vector<ExprPtr> Targets;
  ExprPtr Source;
};

struct JobArg : CmdArg {
  EntryRef Ref;
  bool HasArgs = false;
  std::vector<ActualArg> Args;
  std::vector<ExprPtr> Params;  // :(params)
  ExprPtr Timeout;
};

// OPEN, USE, CLOSE, VIEW, ZLOAD, ZSAVE, ZPRINT and unknown Z commands: an expression with
// optional colon-separated parameters.
struct GenericArg : CmdArg {
  ExprPtr Value;
  std::vector<ExprPtr> Params;
  std::string Raw;  // the argument's text (unknown Z commands keep only this)
};

struct Line;
// One clause of a block command: its conditions (IF, ELSEIF, WHILE, the WHILE of DO) and its
// body. A body is a list of logical lines: each begins on a new source line and goes on
// over the source lines of the blocks it holds, so that a line-oriented IF or FOR inside a
// block reaches to the end of its own line, as on a routine line.
struct BlockClause {
  CmdId Kind = CmdId::BlockIf;        // BlockIf, ElseIf, Else, BlockFor, While, BlockDo, Try, Catch
  std::vector<ExprPtr> Conds;         // all true to enter (IF, ELSEIF, WHILE)
  std::vector<std::shared_ptr<Line>> Body;
  ExprPtr CatchVar;                   // CATCH var
};

struct Command {
  CmdId Id = CmdId::ZUnknown;
  std::string Name;   // as written, upper-cased
  int Col = 0;
  int EndCol = 0;
  ExprPtr PostCond;
  bool Argless = true;
  std::vector<CmdArgPtr> Args;
  int LineOff = 0;                    // source line of the command, counted from its Line's
  std::vector<BlockClause> Clauses;   // block commands only
};

struct Formal {
  int Sym = -1;
  std::string Name;
};

struct ParseError {
  int Line = 0;    // 1-based line within the parsed text
  int Col = 0;     // 1-based column
  std::string Message;
};

struct Line {
  std::string Text;
  std::string Label;
  bool HasFormals = false;
  std::vector<Formal> Formals;
  int Level = 0;  // dot level
  std::vector<Command> Cmds;
  bool HasError = false;
  ParseError Error;
  int LabelLine = -1;  // index of the nearest line at or before this one that has a label
  // Source lines a block of this line reaches over (besides its own); those lines are part
  // of this one and marked Continued, so the run loop steps over them.
  int Spans = 0;
  bool Continued = false;
};

}  // namespace zelvar::engine
