#pragma once
// TSynMumpsMAC: TSynMumps plus the two constructs of macro source: preprocessor directive
// lines that begin with "#" and macro references written "$$$name".
//
// Attributes: the eleven of TSynMumps in their order, then "Directive" (PreprocesorAttri)
// and "Macro" (MacroAttri). The main window's DefaultSynHighlighter is one of these.
#include "highlight/SynHighlighterMumps.h"

namespace orvane::highlight {

class TSynMumpsMAC : public TSynMumps {
 public:
  TSynMumpsMAC();

  TSynHighlighterAttributes* PreprocesorAttri() const { return PreprocesorAttriPtr(); }  // "Directive"
  TSynHighlighterAttributes* MacroAttri() const { return MacroAttriPtr(); }              // "Macro"
};

}  // namespace orvane::highlight
