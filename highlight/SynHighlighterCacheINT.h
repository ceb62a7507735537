#pragma once
// TSynCacheINT: the highlighter of INT routines in the Caché dialect. It scans like
// TSynMumps with the same attributes, with a larger keyword table and two more comment
// forms: "//" to the end of the line and "/*" ... "*/", which may span lines (line state
// rsAnsiC, kept by the editor from one line to the next).
#include "highlight/SynMumpsBase.h"

namespace orvane::highlight {

class TSynCacheINT : public TSynMumpsBase {
 public:
  TSynCacheINT();
};

}  // namespace orvane::highlight
