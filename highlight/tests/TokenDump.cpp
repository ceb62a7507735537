/*
 * Turns a highlighter's token stream into text for comparison. DumpLine walks one line, checks
 * that the tokens tile it exactly with no gaps, overlaps or empty tokens, and writes each token as
 * <Kind>text</Kind> through Escape. DumpText resets the state once, splits the text on LF and
 * dumps the lines in order, so block-comment state carries from line to line.
 */
#include "highlight/tests/TokenDump.h"

#include <cstdio>
#include <stdexcept>

#include "highlight/SynMumpsTypes.h"

namespace orvane::highlight::test {

// Bytes below 32 and from 127 up become &#xHH;, so CR gives "&#x0D;" and 233 gives "&#xE9;". The
// cast to unsigned char keeps bytes of 128 and above from comparing as negative.
std::string Escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '<')
      out += "&lt;";
    else if (c == '>')
      out += "&gt;";
    else if (c == '&')
      out += "&amp;";
    else if (c < 32 || c >= 127) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "&#x%02X;", c);
      out += buf;
    } else
      out += ch;
  }
  return out;
}

std::string DumpLine(TSynCustomHighlighter& h, std::string_view line, int lineNumber) {
  std::string out;
  h.SetLine(line, lineNumber);
  std::size_t expected = 0;
  // More loop passes than bytes means the scanner has stopped advancing. Failures throw
  // logic_error instead of being reported through EXPECT, so any test calling this fails.
  for (std::size_t guard = 0; !h.GetEol(); ++guard) {
    if (guard > line.size()) throw std::logic_error("more tokens than bytes");
    const std::string_view token = h.GetToken();
    if (h.GetTokenPos() != expected) throw std::logic_error("token does not start where the last ended");
    if (token.empty()) throw std::logic_error("empty token");
    if (token != line.substr(expected, token.size())) throw std::logic_error("token text differs from the line");
    expected += token.size();
    const std::string_view kind = TokenKindName(h.GetTokenKind());
    out += '<';
    out += kind;
    out += '>';
    out += Escape(token);
    out += "</";
    out += kind;
    out += '>';
    h.Next();
  }
  if (expected != line.size()) throw std::logic_error("tokens end before the line does");
  return out;
}

std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t nl = text.find('\n', start);
    if (nl == std::string_view::npos) {
      lines.emplace_back(text.substr(start));
      break;
    }
    lines.emplace_back(text.substr(start, nl - start));
    start = nl + 1;
  }
  return lines;
}

std::string DumpText(TSynCustomHighlighter& h, std::string_view text) {
  h.ResetRange();
  std::string out;
  int number = 0;
  for (const std::string& line : SplitLines(text)) {
    // LF goes only between lines, so the output never ends with one.
    if (number > 0) out += '\n';
    out += DumpLine(h, line, number++);
  }
  return out;
}

}  // namespace orvane::highlight::test
