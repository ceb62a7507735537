#pragma once
// Text rules of routine documents that need no editor: splitting server output into lines,
// labels and label offsets, the word under a right click, comma lists and window captions.
#include <string>
#include <string_view>
#include <vector>

namespace orvane::routines {

// Splits at each CR, LF or CR LF as a line list's whole-text setter does: a final line break
// ends the last line without starting another, and an empty text gives no lines.
std::vector<std::string> SplitTextLines(std::string_view Text);

// The longest prefix of ASCII letters, digits and "%"; empty for a command line (one that
// starts with a blank or a tab).
std::string LabelOfLine(std::string_view Line);

// "TAG(X)+3": the label of the text before the first "+" and the offset between the first and
// the second "+" (0 when empty or not a number).
struct TLabelOffset {
  std::string Label;
  long long Offset = 0;
};
TLabelOffset ParseLabelOffset(std::string_view Text);

// The 0-based line that "LABEL+OFFSET" names in Lines, or -1 when it names none. Labels are
// case-sensitive; "+N" alone is line N (1-based). A target past the end is clamped to the last
// line, as the editor clamps its caret.
int FindLabelLine(const std::vector<std::string>& Lines, std::string_view Text);

// The labels of the lines that start with a letter, a digit or "%", in line order.
std::vector<std::string> LabelsOfLines(const std::vector<std::string>& Lines);

// The word a right click at Column (0-based, may lie past the end of the line) of Line offers
// for "Go to Label": letters, digits, "%", "+" and one "^" with the routine after it
// ("EN^XYZ"). Empty on blank space.
std::string WordAtColumn(std::string_view Line, long long Column);

// The platform's comma text: items separated by commas or blanks, an item in double quotes may
// hold either (a doubled quote stands for one).
std::vector<std::string> SplitCommaText(std::string_view Text);
std::string JoinCommaText(const std::vector<std::string>& Items);

// The caption of a document window: NAME.TYPE, or |"NS"|NAME.TYPE for a routine of another
// namespace than the connection's; " *" is appended while modified.
std::string DocumentCaption(std::string_view Name, std::string_view Type, std::string_view Namespace,
                            std::string_view ConnectionNamespace, bool Modified);

}  // namespace orvane::routines
