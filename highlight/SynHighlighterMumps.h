#pragma once
// TSynMumps: the M (MUMPS) routine highlighter. The routine editor shows it until a
// document knows its routine type; it is also the base of TSynMumpsMAC.
//
// Attributes, in attribute order (stored name: style at construction): "Comment",
// "Function", "Identifier", "Indirect", "Label", "Number", "Reserved Word" (bold), "Space",
// "String", "Symbol", "User Functions". A bare TSynMumps has no colours of its own; the
// program's colours come from DefaultSynHighlighter (SynHighlighterColors.h).
#include "highlight/SynMumpsBase.h"

namespace orvane::highlight {

class TSynMumps : public TSynMumpsBase {
 public:
  TSynMumps();
};

}  // namespace orvane::highlight
