#include "highlight/SynHighlighterCacheMAC.h"

namespace orvane::highlight {

TSynCacheMAC::TSynCacheMAC() { AddMacroSyntax(); }

}  // namespace orvane::highlight
