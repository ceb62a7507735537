#pragma once
// TSynQsciLexer: shows any of our highlighters in a QsciScintilla editor.
//
// Styles: style 0 is "Default" (line breaks, tokens without an attribute); attribute i of the
// highlighter is style i + 1 (StyleOf). Each style takes its attribute's foreground,
// background, bold, italic and underline over BaseFont(); clNone/clDefault colours fall back
// to the default text and paper colours, theme colours (clWindow, clWindowText, ...) to the
// application palette. Strike-out has no Scintilla style counterpart and is not shown.
// Attribute changes reach the editor at once.
//
// Text: the highlighter sees the document's bytes line by line without the line breaks. With
// the editor in Latin-1 mode (setUtf8(false)) those are the routine's bytes one to one.
//
// Line state: the end state of each line (GetRange after it) is kept as the Scintilla line
// state of that line and is the start state of the next one. A styling pass starts where
// Scintilla asks (the first line after an edit), restyles every changed line, and then goes
// on only while the end state of a line differs from the one it had before, so opening or
// closing a block comment recolours the lines after it, and an edit elsewhere recolours
// little more than the edited lines.
//
// Ownership: the lexer does not own the highlighter. It listens to it and drops it when it
// is destroyed (the document then shows in the default style), so either may go first.
// Typical use:
//   auto* lexer = new TSynQsciLexer(editor);
//   lexer->SetHighlighter(&cacheMac);
//   lexer->SetBaseFont(QFont("Courier New", 10));
//   editor->setLexer(lexer);
#include <Qsci/qscilexercustom.h>

#include <QByteArray>
#include <QColor>
#include <QFont>
#include <string>

#include "highlight/SynCustomHighlighter.h"

class QsciScintilla;

namespace orvane::highlight::qsci {

class TSynQsciLexer : public QsciLexerCustom {
  Q_OBJECT

 public:
  explicit TSynQsciLexer(QObject* parent = nullptr);
  ~TSynQsciLexer() override;

  // nullptr shows everything in the default style. Restyles the whole document.
  void SetHighlighter(TSynCustomHighlighter* highlighter);
  TSynCustomHighlighter* Highlighter() const { return FHighlighter; }

  // The font of every style (the system's fixed-pitch font until set).
  void SetBaseFont(const QFont& font);
  QFont BaseFont() const { return FBaseFont; }
  // Text and paper colours for attributes without colours of their own (clNone).
  void SetDefaultColors(const QColor& text, const QColor& paper);

  // The style an attribute of the current highlighter is shown in; 0 for nullptr or an
  // attribute beyond the 31 styles a custom lexer has.
  static int StyleOf(const TSynHighlighterAttributes* attr);
  // 1 + the highlighter's attribute count (at most 32).
  int StyleCount() const;

  // Forgets every line's colours and state and restyles, e.g. after the editor was given
  // another document.
  void Rehighlight();

  // Lines scanned by the last styling pass (diagnostics and tests).
  int LastPassLines() const { return FLastPassLines; }

  // A platform colour integer as a screen colour; fallback for clNone and clDefault.
  static QColor ToQColor(TColor color, const QColor& fallback);

  // QsciLexer
  const char* language() const override;
  QString description(int style) const override;
  QColor defaultColor(int style) const override;
  QColor defaultPaper(int style) const override;
  QFont defaultFont(int style) const override;
  bool caseSensitive() const override { return false; }
  const char* wordCharacters() const override { return FWordChars; }
  void setEditor(QsciScintilla* editor) override;
  void styleText(int start, int end) override;

 private:
  void OnHighlighterChange(TSynChange change);
  void OnModified(int position, int modificationType, const char* text, int length);
  void ApplyStyles();
  void UpdateWordChars();
  void MarkAllDirty();
  void FlushStyles(int from);
  const TSynHighlighterAttributes* AttributeOfStyle(int style) const;

  TSynCustomHighlighter* FHighlighter = nullptr;
  TSynSubscription FSubscription;
  QByteArray FLanguage;
  QFont FBaseFont;
  QColor FDefaultText;
  QColor FDefaultPaper;
  char FWordChars[257] = {};  // QsciScintilla keeps this pointer: it never moves
  std::string FStyles;        // style bytes of the current pass

  // What a styling pass may rely on, as document positions moved along with every edit:
  //  - lines that start before FValidEnd were styled, and each one's stored end state is the
  //    start state its next line was styled with;
  //  - text changed since then lies before FDirtyEnd (-1: no change pending).
  // A line that starts after FDirtyEnd and before FValidEnd, and whose end state comes out as
  // stored, ends the pass: the lines after it up to FValidEnd need nothing.
  int FValidEnd = 0;
  int FDirtyEnd = -1;
  // The document length as the edits we heard of leave it. Scintilla may ask for styling
  // after changing the text but before telling us (scroll bar updates inside the change do):
  // a different length then means the bookkeeping above is behind, and the pass relies on
  // nothing it says.
  int FKnownLength = 0;
  int FLastPassLines = 0;
};

}  // namespace orvane::highlight::qsci
