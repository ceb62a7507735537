#pragma once
// Renders a highlighter's token stream as "<Kind>text</Kind>..." for table and golden tests.
// Text is escaped: "<" "&lt;", ">" "&gt;", "&" "&amp;", and bytes below 32 or from 127 up as
// "&#xHH;". Dumping checks the stream as it goes (tokens contiguous, non-empty, covering the
// line) and throws std::logic_error when it is not.
#include <string>
#include <string_view>
#include <vector>

#include "highlight/SynCustomHighlighter.h"

namespace orvane::highlight::test {

std::string Escape(std::string_view text);

// One line from the highlighter's current range; the range after it is left in h.
std::string DumpLine(TSynCustomHighlighter& h, std::string_view line, int lineNumber = 0);

// Lines split at "\n" (a final "\n" ends the last line), starting from ResetRange() and
// carrying the range from line to line; one output line per input line, joined with "\n".
std::string DumpText(TSynCustomHighlighter& h, std::string_view text);

std::vector<std::string> SplitLines(std::string_view text);

}  // namespace orvane::highlight::test
