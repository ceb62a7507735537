#pragma once
// The global editor's logic, free of widgets: reference forms, value rendering, the batch
// fetch of a node's children with its continuation marker, navigation by reference or
// pattern, the selection refresh, Write and Kill. The main window wires these to its controls;
// the routine editor's watch view uses the value rendering.
//
// Server work goes through TGEServer. References reach the server as data: the reference is
// set into the server local getmp with Write and read back through indirection (@getmp), never
// spliced into command text. A failed M command raises nothing (its reply text comes back); a
// lost connection raises, ending the operation where it stands.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "global_editor/TGEForm.h"
#include "global_editor/TGEOptions.h"
#include "global_editor/TGEServer.h"
#include "global_editor/TGETree.h"

namespace orvane::global_editor {

// ---- Settings ----------------------------------------------------------------------------
// The tree work follows TreeView.Options (TGEOptions.h); the main window loads and stores them
// under this key.
inline constexpr std::string_view RegKey = "Software\\Zelvar Group\\Orvane\\GlobalViewer";

inline constexpr std::string_view IllegalReferenceMessage =
    "Illegal reference expression.\r\nEmpty string or not global reference or direct namespace "
    "reference.";
// The caption of the node that stands for siblings not fetched yet.
inline constexpr std::string_view ContinuationCaption = "...";
// The key code the name box handler acts on.
inline constexpr int KeyEnter = 13;

// ---- Value rendering ---------------------------------------------------------------------
// Value as a tree caption: bytes below 32 become DEL (127); with Limit, cut at MaxLen
// characters followed by "...".
std::string ViewAsCaption(std::string_view Value, bool Limit, int MaxLen);
// The M string expression that evaluates to Value, byte for byte: "a"_$C(1,2)_"b".
std::string ViewAsText(std::string_view Value);
// A $LIST constructor expression when Value is a list ($LB("a",2,,$LB(1))), else ViewAsText.
std::string ViewAsList(std::string_view Value);
// A node's value in its caption: ViewAsCaption(Value, true, MaxLen), or with ListCaptions set
// and a well-formed $LIST value its $LB(...) form, cut at MaxLen characters the same way.
std::string ValueCaption(std::string_view Value, const TGEOptions& Options);
// A subscript as captions and the name box write it: a string literal with its quotes doubled,
// runs of control bytes as $C(...) joined by "_" ("ab"_$C(10)_"c"), so that the text stays on
// one line and names exactly that subscript.
std::string SubscriptText(std::string_view Subscript);
std::string DoubleQuotas(std::string_view Text);
// The substring from the 1-based position From, at most Count characters.
std::string DCopy(std::string_view Text, int From, int Count);

// ---- References --------------------------------------------------------------------------
// Closed "^A(1)" to open "^A(1", "^A" to "^A(".
std::string OpenReference(std::string_view Closed);
// Open to closed: "^A(" to "^A", "^A(1" to "^A(1)".
std::string ClosedReference(std::string_view Open);
// The closed and open references of the child of Open with the subscript Subscript, written
// as a string literal.
std::string ChildReference(std::string_view Open, std::string_view Subscript);
std::string ChildOpenReference(std::string_view Open, std::string_view Subscript);
// The last subscript of ChildOpen (a child of ParentOpen), as its own text.
std::string LastSubscript(std::string_view ParentOpen, std::string_view ChildOpen);
// Not empty, starts with "^", not a direct namespace reference ("^|...").
bool IsValidReference(std::string_view Text);
// A "*" or "?" outside double-quoted literals.
bool IsPattern(std::string_view Text);
// What is wrong in a reference the user typed, as a sentence; empty when nothing is seen
// (the server may still refuse it).
std::string ReferenceProblem(std::string_view Text);

// A reference in a server's canonical form (^A(1,"x"_$c(10))) split into the global name and
// its subscripts; Numeric marks a subscript written as a bare number.
struct TSubscript {
  std::string Value;
  bool Numeric = false;
};
bool ParseCanonicalReference(std::string_view Text, std::string& Name,
                             std::vector<TSubscript>& Subscripts);
// The text a pattern is matched against: the reference with numbers bare and strings written
// by SubscriptText, whatever the server's spelling of control bytes. A text that is no
// canonical reference stays as it is.
std::string MatchSubject(std::string_view ServerReference);
// The pattern as it is matched: a subscript that is a quoted canonic number ("1") becomes the
// bare number, since both name the same node; $c( outside literals is written $C(.
std::string NormalizePattern(std::string_view Pattern);
// Where a pattern's walk starts: NameWildcard with the literal prefix of the name ("^DI" for
// "^DI*(1)"), else the global with the subscripts before the first one holding a wildcard
// ("^X(1)" for "^X(1,*,2)"): every match lies in that node's subtree.
struct TPatternStart {
  bool NameWildcard = false;
  std::string NamePrefix;
  std::string Reference;
};
TPatternStart PatternStart(std::string_view Pattern);
// Subject against Pattern: "*" any run, "?" one character, outside quoted literals; all else
// literal and case-sensitive.
bool MatchPattern(std::string_view Subject, std::string_view Pattern);
// Whether Expression can stand as one M expression: quotes and parentheses balanced and no
// comma outside them. Write sends the value expression as data and relies on this to keep it
// from growing into more than one assignment.
bool IsSingleExpression(std::string_view Expression);
// The value of Expression when it is a constant string expression, string literals and
// $C(...) of codes 0 to 255 joined by "_" (what ViewAsText writes); false for anything else.
bool EvaluateConstant(std::string_view Expression, std::string& Value);
bool IsContinuationMarker(const TGENode* Node);
// A server's reply fit for a message box: control bytes (the NUL that ends a reply unit among
// them) become spaces.
std::string ReplyText(std::string_view Reply);

// ---- Tree fetch --------------------------------------------------------------------------
std::string Read(const std::string& Expression, TGEServer& Connection);
// Appends the next batch of children of the data node Parent: after the child After, or from
// the first subscript when After is null. Ends with a continuation marker when the batch was
// full.
void GEAddSubnodes(TGETree& TreeView, TGENode* Parent, TGENode* After, TGEServer& Connection);
// Expanding Node: the first batch, when it has no children yet.
void GEExpanding(TGETree& TreeView, TGENode* Node, TGEServer& Connection);
// Fetch Next at the level of the selection (or of the top node).
void GENextBtnClick(TGEForm& Form, TGETree& TreeView, TGEServer& Connection);
// End: when the last row of the tree is a continuation marker, fetches its list to the end
// (BatchSize children a request, with progress; a stop keeps a marker for the rest) and
// selects the last row. False when the last row is no marker (End keeps its usual meaning).
bool GEFetchToEnd(TGEForm& Form, TGETree& TreeView, TGEServer& Connection);
// The last row of the tree as shown (the deepest last child of expanded nodes), or null.
TGENode* LastShown(TGETree& TreeView);
// Double click on Node: fetches on it when it is a continuation marker.
void GEContinuationDblClick(TGEForm& Form, TGETree& TreeView, TGENode* Node,
                            TGEServer& Connection);
// The names of the globals of the current namespace, with their "^", in the server's order.
std::vector<std::string> GlobalNames(TGEServer& Connection);

// ---- Navigation, views, Write, Kill --------------------------------------------------------
// The name box's key handler: Enter (consumed by setting Key to 0) navigates to Text.
void GEReferenceEditKeyDown(TGEForm& Form, int& Key, TGETree& TreeView, TGEServer& Connection,
                            const std::string& Text);
// Rebuilds the tree for a reference or a pattern.
void GENavigate(TGEForm& Form, TGETree& TreeView, TGEServer& Connection, const std::string& Text);
void GEPatternSearch(TGEForm& Form, TGETree& TreeView, TGEServer& Connection,
                     const std::string& Text);
// Adds the chain of path nodes for the reference held in the server local ref.
void GEAddMatchPath(TGETree& TreeView, TGEServer& Connection);
// Adds the chains of path nodes of the references (each in the server's canonical form),
// asking the server for their levels in as few requests as their length allows.
void GEAddMatchPaths(TGETree& TreeView, TGEServer& Connection,
                     const std::vector<std::string>& References);
// Shows the selected node's reference in the name box and its value on both pages.
void GESelectionRefresh(TGEForm& Form, TGETree& TreeView, TGEServer& Connection);
void GEWrite(TGEForm& Form, TGETree& TreeView, TGEServer& Connection);
void GEKill(TGEForm& Form, TGETree& TreeView, TGEServer& Connection);
// The value pages emptied and the selection cleared: nothing shown belongs to a node any more
// (the namespace changed, the session was replaced).
void GEForgetSelection(TGEForm& Form, TGETree& TreeView);

// ---- Batched server command lines ----------------------------------------------------------
// Each works on server locals set as data just before and writes its items through wo^%srv.
// Pattern walk set-up: gestop (the start reference) made canonical, gelev its level, gepre the
// text every reference under it starts with; the start node itself is an item when it has a
// value. References come as $LISTs of references.
inline constexpr std::string_view WalkStartLine =
    "s gestop=$na(@gestop),gelev=$ql(gestop),ref=gestop,"
    "gepre=$s(gelev:$e(gestop,1,$l(gestop)-1)_\",\",1:gestop_\"(\") "
    "i $d(@gestop)#2 d wo^%srv($lb(gestop))";
// The next gemax references after ref in $QUERY order that lie under gestop, packed into
// $LISTs of about 8,000 bytes (one item per reference would cost a call and a chunk each).
inline constexpr std::string_view WalkLine =
    "s gec=0,gel=\"\" f  s ref=$q(@ref) d:ref=\"\"&$l(gel) wo^%srv(gel) q:ref=\"\"  "
    "s geo=$e(ref,1,$l(gepre))'=gepre d:geo&$l(gel) wo^%srv(gel) q:geo  "
    "s gel=gel_$lb(ref),gec=gec+1 d:gec'<gemax!($l(gel)>8000) wo^%srv(gel) q:gec'<gemax  "
    "s:$l(gel)>8000 gel=\"\"";
// The global names that start with gepfx, in $ORDER order, gepfx itself first when it names
// a global.
inline constexpr std::string_view GlobalsLine =
    "s geg=$s($l(gepfx)<2:$o(^$g(gepfx)),$d(@gepfx):gepfx,1:$o(^$g(gepfx))) "
    "f  q:geg=\"\"  q:$e(geg,1,$l(gepfx))'=gepfx  d wo^%srv(geg) s geg=$o(^$g(geg))";
// For each reference of the list gem one item: $LB(name) followed by subscript, $D and value
// of every level, each value cut to gecut bytes, or to gelcut when it may be a $LIST (first
// byte up to 32), and all of them together to what one reply chunk holds.
inline constexpr std::string_view PathLine =
    "f gei=1:1:$ll(gem) s ger=$li(gem,gei),geq=30000\\($ql(ger)+1),gel=$lb($qs(ger,0)) "
    "d:'$ql(ger) wo^%srv(gel) f gek=1:1:$ql(ger) s gep=$na(@ger,gek),ged=$d(@gep),"
    "gev=$s(ged#2:@gep,1:\"\"),gec=$s($a(gev)>32:gecut,1:gelcut),"
    "gel=gel_$lb($qs(ger,gek)_\"\",ged,$e(gev,1,$s(gec<geq:gec,1:geq))) d:gek=$ql(ger) wo^%srv(gel)";
// For each reference of the list gem (the levels of matches, each once): $D and value cut as
// above, packed into $LISTs of $LB($D,value) pairs that stay within one reply chunk.
inline constexpr std::string_view LevelLine =
    "s gel=\"\",gez=$ll(gem) f gei=1:1:gez s gep=$li(gem,gei),ged=$d(@gep),gev=$s(ged#2:@gep,1:\"\"),"
    "gen=$lb(ged,$e(gev,1,$s($a(gev)>32:gecut,1:gelcut))) d:$l(gel)+$l(gen)>30000 wo^%srv(gel) "
    "s:$l(gel)+$l(gen)>30000 gel=\"\" s gel=gel_gen d:gei=gez wo^%srv(gel)";
// The next gemax children of gepar after the subscript ges: $LB(subscript,$D,value), the value
// cut as above.
inline constexpr std::string_view ChildrenLine =
    "s gec=0 f  s ges=$o(@gepar@(ges)) q:ges=\"\"  s ged=$d(@gepar@(ges)),"
    "gev=$s(ged#2:@gepar@(ges),1:\"\") d wo^%srv($lb(ges_\"\",ged,$e(gev,1,$s($a(gev)>32:gecut,1:gelcut)))) "
    "s gec=gec+1 q:gec'<gemax";

// ---- Namespaces --------------------------------------------------------------------------
// The server's namespaces (sorted) and, in Current, the one this session works in.
std::vector<std::string> NamespaceNames(TGEServer& Connection, std::string& Current);
// Switches the session to Name; returns the server's reply, empty on success.
std::string SwitchNamespace(TGEServer& Connection, const std::string& Name);

}  // namespace orvane::global_editor
