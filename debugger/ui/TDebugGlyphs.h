#pragma once
// The debugger's pictures: the four gutter glyphs (16 pixels; by index 0 a line of a debugged
// session, 1 the execution point, 2 the execution point on a breakpoint, 3 a breakpoint) and
// the step buttons of the tool bar.
#include <QIcon>
#include <QImage>

namespace orvane::debugger::ui {

class TDebugGlyphs {
 public:
  static QImage Gutter(int Index);
  static QIcon Tool(const QString& Name);  // "run", "pause", "stepover", "stepinto"
};

}  // namespace orvane::debugger::ui
