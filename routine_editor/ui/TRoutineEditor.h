#pragma once
// The editor of a routine document: QScintilla holding the routine's bytes one to one (Latin-1
// mode, LF line ends), with the editor settings of the program, Ctrl+U / Ctrl+L case changes,
// the right click that picks the word for "Go to Label", and find and replace over the bytes.
#include <Qsci/qsciscintilla.h>

#include <functional>
#include <string>
#include <vector>

#include "routine_editor/TSearchOptions.h"

namespace orvane::routine_editor {

struct TEditorOptions;

class TRoutineEditor : public QsciScintilla {
  Q_OBJECT

 public:
  explicit TRoutineEditor(QWidget* Parent = nullptr);

  // ---- Text as bytes -----------------------------------------------------------------------
  // Replaces the whole text; the undo history starts afresh.
  void SetLines(const std::vector<std::string>& Lines);
  // The text's lines; an empty text has none, a final line break gives a final empty line.
  std::vector<std::string> Lines() const;
  std::string LineBytes(int Line) const;  // 0-based, without its line break
  int LineCount() const;

  // The modified flag: the editor's own state, or set by the program for a text that exists
  // only here (a new routine named in the open dialog).
  bool Modified() const;
  void SetModified(bool Value);

  // 1-based caret line and display column (tabs expanded).
  int CaretLine() const;
  int CaretColumn() const;
  // Caret to Line (1-based, clamped), column 1, centred when asked, else scrolled into view.
  void GoToLine(long long Line, bool Centre);

  void ApplyOptions(const TEditorOptions& Options, bool ShowSpecialChars);
  QFont EditorFont() const { return FFont; }

  // ---- Find and replace --------------------------------------------------------------------
  // Called once per match while replacing, with the match and its 1-based line and column.
  std::function<TReplaceAction(const std::string& Match, int Line, int Column)> OnReplaceText;
  // Finds (and replaces) Text; the number of matches found (replaced, when replacing). An
  // invalid regular expression finds nothing.
  int SearchReplace(const std::string& Text, const std::string& Replacement, const TSearchOptions& Options);
  bool HasSelectedText() const { return hasSelectedText(); }
  std::string SelectedBytes() const;
  // Position of a document offset on the screen (for placing the confirm dialog).
  QPoint PointOfPosition(int Position) const;
  int LineHeight() const;

  // ---- Right click -------------------------------------------------------------------------
  // The word the last right click found ("EN^XYZ"), empty on blank space.
  const std::string& LabelTarget() const { return FLabelTarget; }
  // Where the last mouse button went down in the gutter, or (-100, -100).
  QPoint GutterPress() const { return FGutterPress; }

  // Upper- and lower-case the selection (Ctrl+U, Ctrl+L).
  void UpperCaseSelection();
  void LowerCaseSelection();

 signals:
  void LabelTargetChanged(const QString& Word);

 protected:
  void mousePressEvent(QMouseEvent* Event) override;
  void keyPressEvent(QKeyEvent* Event) override;

 private:
  void RightClickAt(const QPoint& Point);
  int ReplaceOne(int Start, int End, const std::string& Replacement, bool Regex);

  QFont FFont;
  bool FForcedModified = false;
  std::string FLabelTarget;
  QPoint FGutterPress{-100, -100};
  int FGutterWidth = 16;
};

}  // namespace orvane::routine_editor
