#include "highlight/SynHighlighterCacheINT.h"

namespace orvane::highlight {

TSynCacheINT::TSynCacheINT() : TSynMumpsBase(TMumpsKeywordTable::Cache(), /*blockComments=*/true) {}

}  // namespace orvane::highlight
