#pragma once
// TSynCacheMAC: the highlighter of MAC and INC routines: TSynCacheINT plus "#" directive
// lines and "$$$" macros, with the attributes "Directive" and "Macro" after the eleven
// base attributes.
#include "highlight/SynHighlighterCacheINT.h"

namespace orvane::highlight {

class TSynCacheMAC : public TSynCacheINT {
 public:
  TSynCacheMAC();

  TSynHighlighterAttributes* PreprocesorAttri() const { return PreprocesorAttriPtr(); }  // "Directive"
  TSynHighlighterAttributes* MacroAttri() const { return MacroAttriPtr(); }              // "Macro"
};

}  // namespace orvane::highlight
