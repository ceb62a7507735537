#pragma once
// The debugger's marks in a routine editor: the four gutter glyphs as QScintilla markers
// (0 any line while a session is active, 1 the execution point, 2 the execution point on a
// breakpoint, 3 a breakpoint), the white-on-blue execution line and white-on-red breakpoint
// lines, and the gutter click that toggles a breakpoint. Lives as a child of its editor.
#include <QObject>
#include <QPoint>
#include <functional>

class QsciScintilla;

namespace orvane::debugger::ui {

class TDebugSupportPlugin : public QObject {
  Q_OBJECT

 public:
  // The marker numbers (below QScintilla's folding markers).
  static constexpr int GlyphMarker = 16;  // 16..19 for glyphs 0..3
  static constexpr int ExecLineMarker = 20;
  static constexpr int BreakLineMarker = 21;
  static constexpr int TextIndicator = 12;

  explicit TDebugSupportPlugin(QsciScintilla* Editor);

  // The lfExecutionPoint / lfBreakpoint / lfSession bits of a 1-based line; 0 for every line of
  // a routine that is not INT.
  std::function<int(long long Line)> Flags;
  // A click in the gutter on the 1-based Line.
  std::function<void(long long Line)> OnGutterClick;

  // Puts the marks where the flags say (only the lines whose marks change are touched).
  void Refresh();
  // The glyph a line's flags give (-1 for none).
  static int GlyphOf(int LineFlags);
  // The marks of a 1-based line as set now: glyph index (-1 none) and line colour (0 none,
  // 1 blue, 2 red).
  int GlyphAt(long long Line) const;
  int ColourAt(long long Line) const;

 protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  int GutterWidth() const;
  long long LineAtY(int Y) const;

  QsciScintilla* FEditor;
  QPoint FPress{-100, -100};
};

}  // namespace orvane::debugger::ui
