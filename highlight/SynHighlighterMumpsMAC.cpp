#include "highlight/SynHighlighterMumpsMAC.h"

namespace orvane::highlight {

TSynMumpsMAC::TSynMumpsMAC() { AddMacroSyntax(); }

}  // namespace orvane::highlight
