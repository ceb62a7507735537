#include "highlight/SynHighlighterMumps.h"

namespace orvane::highlight {

TSynMumps::TSynMumps() : TSynMumpsBase(TMumpsKeywordTable::Mumps(), /*blockComments=*/false) {}

}  // namespace orvane::highlight
