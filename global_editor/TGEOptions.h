#pragma once
// The settings the global editor's tree work follows. The main window owns one (loaded from and
// saved to its settings, changed by its Options dialog and View menu) and hands it to the tree;
// tests set their own without touching anyone else's.

namespace orvane::global_editor {

struct TGEOptions {
  // Fetch count: one batch reads Times+1 subscripts.
  int Times = 40;
  // The most characters of a value (or of a valueless node's reference) a caption shows.
  int MaxLen = 200;
  // Captions of values that are well-formed $LISTs show them as $LB("Ada","London"); off, their
  // control bytes become DEL like those of any other value.
  bool ListCaptions = true;
  // Kill asks before it kills a node with nodes below it, or one that is not the selection.
  bool AskBeforeKill = true;
  // References a pattern search step, or children a step of End, brings in one request.
  int BatchSize = 2000;
};

}  // namespace orvane::global_editor
