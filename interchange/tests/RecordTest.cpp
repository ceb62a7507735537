#include <gtest/gtest.h>

#include "interchange/InterchangeFiles.h"

namespace orvane::interchange {
namespace {
TEST(RecordTest, Placeholder) { SUCCEED(); }
}  // namespace
}  // namespace orvane::interchange
