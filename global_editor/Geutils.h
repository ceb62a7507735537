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
#include "global_editor/TGEServer.h"
#include "global_editor/TGETree.h"

namespace orvane::global_editor {

// ---- Settings (the main window loads and stores them) ------------------------------------
// Fetch count: one batch reads Times+1 subscripts.
inline int Times = 40;
// The most characters of a value (or of a valueless node's reference) a caption shows.
inline int MaxLen = 200;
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
std::string ViewAsCaption(std::string_view Value, bool Limit);
// The M string expression that evaluates to Value, byte for byte: "a"_$C(1,2)_"b".
std::string ViewAsText(std::string_view Value);
// A $LIST constructor expression when Value is a list ($LB("a",2,,$LB(1))), else ViewAsText.
std::string ViewAsList(std::string_view Value);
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
// Shows the selected node's reference in the name box and its value on both pages.
void GESelectionRefresh(TGEForm& Form, TGETree& TreeView, TGEServer& Connection);
void GEWrite(TGEForm& Form, TGETree& TreeView, TGEServer& Connection);
void GEKill(TGEForm& Form, TGETree& TreeView, TGEServer& Connection);

// ---- Namespaces --------------------------------------------------------------------------
// The server's namespaces (sorted) and, in Current, the one this session works in.
std::vector<std::string> NamespaceNames(TGEServer& Connection, std::string& Current);
// Switches the session to Name; returns the server's reply, empty on success.
std::string SwitchNamespace(TGEServer& Connection, const std::string& Name);

}  // namespace orvane::global_editor
