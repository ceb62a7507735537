// The QScintilla bridge in a real (offscreen) editor: styles of chosen positions, recolouring
// after edits that open or close block comments, attribute changes, and incremental styling
// checked against styling from scratch.
#include <Qsci/qsciscintilla.h>

#include <QtTest/QtTest>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "connection/ui/Latin1.h"
#include "highlight/SynHighlighterCacheINT.h"
#include "highlight/SynHighlighterCacheMAC.h"
#include "highlight/SynHighlighterColors.h"
#include "highlight/SynHighlighterMumps.h"
#include "highlight/qsci/SynQsciLexer.h"

using namespace orvane::highlight;
using orvane::highlight::qsci::TSynQsciLexer;
using Sci = QsciScintillaBase;

namespace {

// An editor in Latin-1 mode with our lexer over a highlighter.
struct Editor {
  // Turning off UTF-8 makes each byte one document position, so columns below are byte offsets.
  // The lexer is created with the editor as its parent and is installed once it has a highlighter.
  explicit Editor(TSynCustomHighlighter* h) {
    editor.setUtf8(false);
    lexer = new TSynQsciLexer(&editor);
    lexer->SetHighlighter(h);
    editor.setLexer(lexer);
  }
  void SetBytes(const std::string& bytes) {
    editor.SendScintilla(Sci::SCI_CLEARALL);
    // The explicit length keeps zero bytes and high bytes instead of stopping at the first zero.
    editor.SendScintilla(Sci::SCI_APPENDTEXT, static_cast<unsigned long>(bytes.size()), bytes.c_str());
  }
  std::string Bytes() const {
    const long n = editor.SendScintilla(Sci::SCI_GETLENGTH);
    const QByteArray b = editor.bytes(0, static_cast<int>(n));
    // Reads back the raw bytes, so tests can check that no byte was changed by the Latin-1 mode.
    return std::string(b.constData(), static_cast<std::size_t>(n));
  }
  // What painting does: style from where styling stopped up to `to` (-1: the end).
  void StyleTo(long to = -1) {
    // SCI_GETENDSTYLED is the editor's mark of how far styling is valid, so this restyles only
    // from there.
    editor.SendScintilla(Sci::SCI_COLOURISE, static_cast<unsigned long>(editor.SendScintilla(Sci::SCI_GETENDSTYLED)), to);
  }
  int StyleAt(int line, int column) const {
    // The position is the line start plus a byte column. A column past the line's end would land
    // on the next line.
    const long pos = editor.SendScintilla(Sci::SCI_POSITIONFROMLINE, static_cast<unsigned long>(line)) + column;
    return static_cast<int>(editor.SendScintilla(Sci::SCI_GETSTYLEAT, static_cast<unsigned long>(pos)));
  }
  std::vector<int> AllStyles() const {
    std::vector<int> styles;
    const long n = editor.SendScintilla(Sci::SCI_GETLENGTH);
    for (long i = 0; i < n; ++i)
      styles.push_back(static_cast<int>(editor.SendScintilla(Sci::SCI_GETSTYLEAT, static_cast<unsigned long>(i))));
    return styles;
  }
  // Collects the per-line state the lexer stores; from stylesOfIntText, a line holds the range in
  // force at its end.
  std::vector<int> AllLineStates() const {
    std::vector<int> states;
    const long n = editor.SendScintilla(Sci::SCI_GETLINECOUNT);
    for (long i = 0; i < n; ++i)
      states.push_back(static_cast<int>(editor.SendScintilla(Sci::SCI_GETLINESTATE, static_cast<unsigned long>(i))));
    return states;
  }
  void Insert(long pos, const std::string& text) {
    editor.SendScintilla(Sci::SCI_INSERTTEXT, static_cast<unsigned long>(pos), text.c_str());
  }
  void Delete(long pos, long length) {
    editor.SendScintilla(Sci::SCI_DELETERANGE, static_cast<unsigned long>(pos), length);
  }
  long LineStart(int line) const { return editor.SendScintilla(Sci::SCI_POSITIONFROMLINE, static_cast<unsigned long>(line)); }
  long LineEnd(int line) const { return editor.SendScintilla(Sci::SCI_GETLINEENDPOSITION, static_cast<unsigned long>(line)); }

  QsciScintilla editor;
  TSynQsciLexer* lexer;
};

// Maps an attribute to its Scintilla style number; null gives style 0.
int StyleOf(const TSynHighlighterAttributes* a) { return TSynQsciLexer::StyleOf(a); }

std::string Repeat(const std::string& line, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += line;
  return out;
}

}  // namespace

class QsciLexerTest : public QObject {
  Q_OBJECT

 private slots:
  void stylesOfMText();
  void stylesOfMacText();
  void stylesOfIntText();
  void openingAndClosingABlockCommentRecolours();
  void aPartialPassLeavesTheRestToBeStyled();
  void editingElsewhereRecoloursOnlyWhatChanged();
  void incrementalStylingEqualsStylingFromScratch();
  void stylingRequestedInsideAnEdit();
  void attributeChangesReachTheEditorAtOnce();
  void copyColoursFromTheDefaultHighlighter();
  void switchingHighlighters();
  void highlighterDestroyedFirst();
  void lexerDestroyedFirst();
  void describesStylesAndWords();
  void convertsPlatformColours();
  void everyByteAndHugeLines();
};

void QsciLexerTest::stylesOfMText() {
  TSynMumps h;
  Editor e(&h);
  e.SetBytes(
      "EN ; comment\n"
      " s x=$piece(y,\"^\",2)\n"
      " . w $$EN^ROU(1)\n"
      " w ^$job,@x\n"
      " w \"\xE9\" \xE9\n");
  e.StyleTo();
  struct Case {
    int line, column;
    const TSynHighlighterAttributes* attr;
  };
  const Case cases[] = {
      {0, 0, h.LabelAttri()},   {0, 3, h.CommentAttri()},        {0, 11, h.CommentAttri()},
      {1, 1, h.KeyAttri()},     {1, 3, h.IdentifierAttri()},     {1, 4, h.SymbolAttri()},
      {1, 5, h.FunctionAttri()}, {1, 10, h.FunctionAttri()},     {1, 14, h.StringAttri()},
      {1, 18, h.NumberAttri()}, {2, 1, h.SymbolAttri()},         {2, 3, h.KeyAttri()},
      {2, 5, h.UserFunctionAttri()}, {2, 12, h.UserFunctionAttri()}, {3, 3, h.IdentifierAttri()},
      {3, 7, h.IdentifierAttri()}, {3, 9, h.IndirectAttri()},   {3, 0, h.SpaceAttri()},
      {4, 4, h.StringAttri()},  {4, 7, h.IdentifierAttri()},    // a lone byte 0xE9 is shown as a name
  };
  for (const Case& c : cases) {
    QVERIFY2(e.StyleAt(c.line, c.column) == StyleOf(c.attr),
             qPrintable(QString("line %1 column %2: style %3, expected %4 (%5)")
                            .arg(c.line).arg(c.column).arg(e.StyleAt(c.line, c.column)).arg(StyleOf(c.attr))
                            .arg(QString::fromStdString(c.attr->StoredName()))));
  }
  QCOMPARE(e.StyleAt(0, 12), 0);  // the line break
  QCOMPARE(e.Bytes().substr(e.LineStart(4) + 4, 1), std::string("\xE9"));
}

void QsciLexerTest::stylesOfMacText() {
  TSynCacheMAC h;
  Editor e(&h);
  e.SetBytes("#define AA 789\n write $$$AA\n s x=a#2\n s y=##class(A).B()\r\n q $$$ISERR(sc)");
  e.StyleTo();
  QCOMPARE(e.StyleAt(0, 0), StyleOf(h.PreprocesorAttri()));
  QCOMPARE(e.StyleAt(0, 13), StyleOf(h.PreprocesorAttri()));
  QCOMPARE(e.StyleAt(1, 7), StyleOf(h.MacroAttri()));
  QCOMPARE(e.StyleAt(1, 11), StyleOf(h.MacroAttri()));
  QCOMPARE(e.StyleAt(2, 6), StyleOf(h.SymbolAttri()));
  QCOMPARE(e.StyleAt(3, 5), StyleOf(h.KeyAttri()));  // ##class
  QCOMPARE(e.StyleAt(3, 18), StyleOf(h.SymbolAttri()));
  // Both bytes of a CR LF break get style 0, just as a bare LF does.
  QCOMPARE(e.StyleAt(3, 19), 0);  // CR of CR LF
  QCOMPARE(e.StyleAt(3, 20), 0);  // LF
  QCOMPARE(e.StyleAt(4, 3), StyleOf(h.MacroAttri()));
}

void QsciLexerTest::stylesOfIntText() {
  TSynCacheINT h;
  Editor e(&h);
  e.SetBytes(" s x=a/b // half\n /* one\n two */ w $listtostring(l)\n q");
  e.StyleTo();
  QCOMPARE(e.StyleAt(0, 6), StyleOf(h.SymbolAttri()));
  QCOMPARE(e.StyleAt(0, 9), StyleOf(h.CommentAttri()));
  QCOMPARE(e.StyleAt(1, 1), StyleOf(h.CommentAttri()));
  QCOMPARE(e.StyleAt(2, 0), StyleOf(h.CommentAttri()));
  QCOMPARE(e.StyleAt(2, 6), StyleOf(h.CommentAttri()));
  QCOMPARE(e.StyleAt(2, 8), StyleOf(h.KeyAttri()));
  QCOMPARE(e.StyleAt(2, 10), StyleOf(h.FunctionAttri()));
  QCOMPARE(e.StyleAt(3, 1), StyleOf(h.KeyAttri()));
  const std::vector<int> states = {rsBegin, rsAnsiC, rsBegin, rsBegin};
  QCOMPARE(e.AllLineStates(), states);
}

void QsciLexerTest::openingAndClosingABlockCommentRecolours() {
  TSynCacheINT h;
  Editor e(&h);
  e.SetBytes(" s a=1\n s b=2\n s c=3\n s d=4\n");
  e.StyleTo();
  const int key = StyleOf(h.KeyAttri()), comment = StyleOf(h.CommentAttri());
  QCOMPARE(e.StyleAt(2, 1), key);

  e.Insert(e.LineStart(1) + 1, "/*");  // " /*s b=2": lines 1..4 become comment
  e.StyleTo();
  QCOMPARE(e.StyleAt(0, 1), key);
  QCOMPARE(e.StyleAt(1, 3), comment);
  QCOMPARE(e.StyleAt(2, 1), comment);
  QCOMPARE(e.StyleAt(3, 1), comment);

  e.Insert(e.LineEnd(2), " */");  // closes on line 2: line 3 is code again
  e.StyleTo();
  QCOMPARE(e.StyleAt(2, 1), comment);
  QCOMPARE(e.StyleAt(3, 1), key);

  e.Delete(e.LineStart(1) + 1, 2);  // the opening goes: line 2 is code up to its "*/"
  e.StyleTo();
  QCOMPARE(e.StyleAt(1, 1), key);
  QCOMPARE(e.StyleAt(2, 1), key);
  QCOMPARE(e.StyleAt(2, 7), StyleOf(h.SymbolAttri()));  // "*" of the stray "*/"
  QCOMPARE(e.StyleAt(3, 1), key);

  e.editor.undo();  // the opening is back
  e.StyleTo();
  QCOMPARE(e.StyleAt(2, 1), comment);
  QCOMPARE(e.StyleAt(3, 1), key);
}

void QsciLexerTest::aPartialPassLeavesTheRestToBeStyled() {
  TSynCacheINT h;
  Editor e(&h);
  e.SetBytes(Repeat(" s a=1\n", 50));
  e.StyleTo();
  const int key = StyleOf(h.KeyAttri()), comment = StyleOf(h.CommentAttri());
  e.Insert(e.LineStart(10), "/*");
  e.StyleTo(e.LineEnd(20));  // as if lines 10..20 were on screen
  QCOMPARE(e.StyleAt(20, 1), comment);
  e.Delete(e.LineStart(10), 2);  // gone again before the rest was ever shown
  e.StyleTo(e.LineEnd(15));
  e.editor.SendScintilla(Sci::SCI_COLOURISE, 0UL, -1L);  // a full recolour from the top
  for (int line = 0; line < 50; ++line) QCOMPARE(e.StyleAt(line, 1), key);
}

void QsciLexerTest::editingElsewhereRecoloursOnlyWhatChanged() {
  TSynCacheINT h;
  Editor e(&h);
  e.SetBytes(Repeat(" s x=1 ; note\n", 400));
  e.StyleTo();
  // 400 lines each ending in "\n" give 401 lines, the last one empty, and all of them are scanned
  // on first load.
  QCOMPARE(e.lexer->LastPassLines(), 401);

  // Inserting before the "1" at column 5 makes "x=231". The line's end state is unchanged, so the
  // pass can stop after that line.
  e.Insert(e.LineStart(200) + 5, "23");
  e.StyleTo();
  QVERIFY2(e.lexer->LastPassLines() <= 2, qPrintable(QString::number(e.lexer->LastPassLines())));
  QCOMPARE(e.StyleAt(200, 6), StyleOf(h.NumberAttri()));

  e.Insert(e.LineStart(100), "\n s y=2\n");  // new lines: scanned, then it settles
  e.StyleTo();
  QVERIFY2(e.lexer->LastPassLines() <= 4, qPrintable(QString::number(e.lexer->LastPassLines())));

  e.Insert(e.LineStart(300) + 1, "/*");  // opens a comment: every later line changes
  e.StyleTo();
  QVERIFY(e.lexer->LastPassLines() >= 100);
  QCOMPARE(e.StyleAt(401, 1), StyleOf(h.CommentAttri()));

  e.Insert(e.LineEnd(301), "*/");  // closes it two lines on: the rest is code again
  e.StyleTo();
  QVERIFY(e.lexer->LastPassLines() >= 100);
  QCOMPARE(e.StyleAt(301, 1), StyleOf(h.CommentAttri()));
  QCOMPARE(e.StyleAt(302, 1), StyleOf(h.KeyAttri()));
  QCOMPARE(e.StyleAt(401, 1), StyleOf(h.KeyAttri()));

  e.Delete(e.LineStart(350) + 5, 1);  // and edits settle at once again
  e.StyleTo();
  QVERIFY2(e.lexer->LastPassLines() <= 2, qPrintable(QString::number(e.lexer->LastPassLines())));
}

// The pieces mix all three line-break forms, comment openers and closers, macros, a lone quote,
// labels, and a lone 0xE9 byte. Random joins therefore often leave comments or strings open across
// lines.
void QsciLexerTest::incrementalStylingEqualsStylingFromScratch() {
  const char* const pieces[] = {" s x=1", "\n", "\r\n", "\r", "/*", "*/", " ; c", "//", "#define X",
                                " w $$$X", "\"", " . d", "L ", " q", "*", "/", "##class(A)", "\xE9"};
  // ORVANE_HL_EDIT_ROUNDS, _FIRST and _CHECK (full check every so many steps) let a soak run
  // go on longer or replay one round; each round has its own seed.
  const int rounds = qEnvironmentVariableIntValue("ORVANE_HL_EDIT_ROUNDS") > 0
                         ? qEnvironmentVariableIntValue("ORVANE_HL_EDIT_ROUNDS") : 10;
  const int every = qEnvironmentVariableIntValue("ORVANE_HL_EDIT_CHECK") > 0
                        ? qEnvironmentVariableIntValue("ORVANE_HL_EDIT_CHECK") : 5;
  // qEnvironmentVariableIntValue gives 0 when the variable is unset, so rounds start at 0. Each
  // round is seeded with 1000 plus its number, so one round can be replayed alone.
  for (int round = qEnvironmentVariableIntValue("ORVANE_HL_EDIT_FIRST"); round < rounds; ++round) {
    std::mt19937 rng(1000 + round);
    // Returns a uniform value from 0 to n-1; n must be at least 1.
    auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
    TSynCacheMAC h;
    Editor e(&h);
    std::string start;
    for (int i = 0; i < 120; ++i) start += pieces[pick(static_cast<int>(std::size(pieces)))];
    e.SetBytes(start);
    e.StyleTo();
    QString log;  // what happened, shown when the styles go wrong
    for (int step = 1; step <= 200; ++step) {
      const long length = e.editor.SendScintilla(Sci::SCI_GETLENGTH);
      const int what = pick(10);
      if (what < 5) {
        std::string text;
        for (int i = pick(3); i >= 0; --i) text += pieces[pick(static_cast<int>(std::size(pieces)))];
        // The insert position ranges over 0..length inclusive, so text can also be appended at the
        // very end.
        const int at = pick(static_cast<int>(length) + 1);
        e.Insert(at, text);
        log += QString("insert %1 %2\n").arg(at).arg(QString::fromLatin1(QByteArray::fromStdString(text).toPercentEncoding()));
      } else if (what < 8 && length > 0) {
        const long pos = pick(static_cast<int>(length));
        // Deletes 1 to 12 bytes, clipped to the text's end; for example, length 10 and pos 8 allow
        // at most 2 bytes.
        const long n = std::min<long>(length - pos, 1 + pick(12));
        e.Delete(pos, n);
        log += QString("delete %1 %2\n").arg(pos).arg(n);
      } else if (what == 8) {
        e.editor.undo();
        log += "undo\n";
      } else {
        e.editor.redo();
        log += "redo\n";
      }
      // Sometimes only part of the text gets styled, as when it is scrolled.
      const long now = e.editor.SendScintilla(Sci::SCI_GETLENGTH);
      // About one step in three styles only up to a random position, one in three styles
      // everything, and the rest leave styling to the next check.
      if (pick(3) == 0) {
        const int to = pick(static_cast<int>(now) + 1);
        e.StyleTo(to);
        log += QString("style to %1\n").arg(to);
      } else if (pick(2) == 0) {
        e.StyleTo();
        log += "style all\n";
      }
      // Everything the editor counts as styled must be what styling from scratch gives; at
      // checkpoints, after styling it all.
      const bool full = step % every == 0;
      // At checkpoints every byte must be styled and match, not just those before the mark.
      if (full) e.StyleTo();
      // (Styling always restarts at the start of the line holding the mark.)
      const long styledTo = e.LineStart(static_cast<int>(e.editor.SendScintilla(
          Sci::SCI_LINEFROMPOSITION, static_cast<unsigned long>(e.editor.SendScintilla(Sci::SCI_GETENDSTYLED)))));
      // A new editor styles a copy of the same bytes from scratch as the reference. Both editors
      // hold the same bytes, so the style vectors have equal length.
      TSynCacheMAC fresh;
      Editor f(&fresh);
      f.SetBytes(e.Bytes());
      f.StyleTo();
      const auto got = e.AllStyles();
      const auto want = f.AllStyles();
      std::size_t i = 0;
      while (i < got.size() && got[i] == want[i]) ++i;
      const auto gotStates = e.AllLineStates();
      const auto wantStates = f.AllLineStates();
      std::size_t l = 0;
      const long styledLines = e.editor.SendScintilla(Sci::SCI_LINEFROMPOSITION, static_cast<unsigned long>(styledTo));
      while (l < gotStates.size() && static_cast<long>(l) < styledLines && gotStates[l] == wantStates[l]) ++l;
      // On failure, the log replays the round's edits, with inserted text percent-encoded so
      // breaks and high bytes stay readable.
      if (static_cast<long>(i) < styledTo || (full && i < got.size()) || static_cast<long>(l) < styledLines ||
          (full && gotStates != wantStates))
        QFAIL(qPrintable(QString("round %1 step %2: styled to %3 of %4, styles right up to %5, line states up to line %6\n%7")
                             .arg(round).arg(step).arg(styledTo).arg(got.size()).arg(i).arg(l).arg(log)));
    }
  }
}

// The editor may ask for styling after the text changed but before the lexer hears of the
// change (it does so when the change moves the scroll bars). A listener that runs first and
// asks for styling at that moment stands in for it here.
void QsciLexerTest::stylingRequestedInsideAnEdit() {
  TSynCacheINT h;
  QsciScintilla editor;
  editor.setUtf8(false);
  bool styleInside = false, inside = false;
  // This listener is connected before setLexer. Qt calls slots in connection order, so it runs
  // before listeners connected later. The inside flag stops the nested SCI_COLOURISE from
  // re-entering it.
  QObject::connect(&editor, &QsciScintillaBase::SCN_MODIFIED, &editor, [&](int, int type) {
    if ((type & (Sci::SC_MOD_INSERTTEXT | Sci::SC_MOD_DELETETEXT)) && styleInside && !inside) {
      inside = true;
      editor.SendScintilla(Sci::SCI_COLOURISE, static_cast<unsigned long>(editor.SendScintilla(Sci::SCI_GETENDSTYLED)), -1L);
      inside = false;
    }
  });
  auto* lexer = new TSynQsciLexer(&editor);
  lexer->SetHighlighter(&h);
  editor.setLexer(lexer);
  const std::string text = Repeat(" s x=1 ; c\n", 60);
  editor.SendScintilla(Sci::SCI_APPENDTEXT, static_cast<unsigned long>(text.size()), text.c_str());
  auto lineStart = [&](int line) { return editor.SendScintilla(Sci::SCI_POSITIONFROMLINE, static_cast<unsigned long>(line)); };
  // Styles the rest of the text, then compares every byte with a fresh editor styled from scratch.
  auto check = [&](const char* what) {
    editor.SendScintilla(Sci::SCI_COLOURISE, static_cast<unsigned long>(editor.SendScintilla(Sci::SCI_GETENDSTYLED)), -1L);
    const long n = editor.SendScintilla(Sci::SCI_GETLENGTH);
    TSynCacheINT fresh;
    Editor f(&fresh);
    f.SetBytes(std::string(editor.bytes(0, static_cast<int>(n)).constData(), static_cast<std::size_t>(n)));
    f.StyleTo();
    for (long i = 0; i < n; ++i) {
      const long got = editor.SendScintilla(Sci::SCI_GETSTYLEAT, static_cast<unsigned long>(i));
      const long want = f.editor.SendScintilla(Sci::SCI_GETSTYLEAT, static_cast<unsigned long>(i));
      if (got != want) QFAIL(qPrintable(QString("%1: position %2 has style %3, not %4").arg(what).arg(i).arg(got).arg(want)));
    }
  };
  check("loaded");

  // Two edits, the editor asking for styling only inside the second: the first one's lines
  // must not count as settled ground for the second.
  editor.SendScintilla(Sci::SCI_INSERTTEXT, static_cast<unsigned long>(lineStart(10) + 5), "9");
  styleInside = true;
  editor.SendScintilla(Sci::SCI_DELETERANGE, static_cast<unsigned long>(lineStart(30) + 7), 1L);  // the ";"
  styleInside = false;
  check("an edit, then one styled while it is reported");

  styleInside = true;
  editor.SendScintilla(Sci::SCI_INSERTTEXT, static_cast<unsigned long>(lineStart(20)), "/*\n\n");
  check("opened a comment and added lines");
  editor.SendScintilla(Sci::SCI_INSERTTEXT, static_cast<unsigned long>(lineStart(30)), "*/");
  editor.SendScintilla(Sci::SCI_DELETERANGE, static_cast<unsigned long>(lineStart(20) + 40), 30L);
  check("closed it and joined lines");
  editor.SendScintilla(Sci::SCI_DELETERANGE, static_cast<unsigned long>(lineStart(20)), 4L);
  editor.SendScintilla(Sci::SCI_INSERTTEXT, 5UL, "\n q\n");
  check("took the opening away");
}

void QsciLexerTest::attributeChangesReachTheEditorAtOnce() {
  TSynCacheINT h;
  Editor e(&h);
  e.SetBytes(" s x=1 ; note\n");
  e.StyleTo();
  const unsigned long comment = static_cast<unsigned long>(StyleOf(h.CommentAttri()));
  const unsigned long key = static_cast<unsigned long>(StyleOf(h.KeyAttri()));
  const unsigned long number = static_cast<unsigned long>(StyleOf(h.NumberAttri()));

  h.CommentAttri()->SetForeground(clRed);
  // Scintilla packs colours as 0xBBGGRR, so red reads back as 0x0000FF and RGB(0x10,0x20,0x30)
  // reads back as 0x302010.
  QCOMPARE(e.editor.SendScintilla(Sci::SCI_STYLEGETFORE, comment), 0x0000FFL);  // Scintilla: 0xBBGGRR
  h.CommentAttri()->SetBackground(RGBColor(0x10, 0x20, 0x30));
  QCOMPARE(e.editor.SendScintilla(Sci::SCI_STYLEGETBACK, comment), 0x302010L);
  h.CommentAttri()->SetStyle(fsItalic | fsUnderline);
  QVERIFY(e.editor.SendScintilla(Sci::SCI_STYLEGETITALIC, comment));
  QVERIFY(e.editor.SendScintilla(Sci::SCI_STYLEGETUNDERLINE, comment));
  QVERIFY(!e.editor.SendScintilla(Sci::SCI_STYLEGETITALIC, number));

  // Bold arrives as a font weight.
  const auto weight = [&](unsigned long style) { return std::abs(e.editor.SendScintilla(Sci::SCI_STYLEGETWEIGHT, style)); };
  // Keys start bold and numbers start plain. SetStyle changes the weight at once, with no restyle
  // needed.
  QVERIFY(weight(key) >= QFont::Bold);
  QVERIFY(weight(number) < QFont::Bold);
  h.NumberAttri()->SetStyle(fsBold);
  QVERIFY(weight(number) >= QFont::Bold);
  h.KeyAttri()->SetStyle(0);
  QVERIFY(weight(key) < QFont::Bold);

  // Back to "no colour": the default text colour again.
  h.CommentAttri()->SetForeground(clNone);
  // clNone falls back to the lexer's default colour for style 0, compared here in the same BGR
  // packing.
  const QColor text = e.lexer->defaultColor(0);
  QCOMPARE(e.editor.SendScintilla(Sci::SCI_STYLEGETFORE, comment),
           static_cast<long>(text.red() | (text.green() << 8) | (text.blue() << 16)));
  // Colours never touch the styling itself.
  QCOMPARE(e.StyleAt(0, 7), static_cast<int>(comment));
}

void QsciLexerTest::copyColoursFromTheDefaultHighlighter() {
  auto defaults = CreateDefaultSynHighlighter();
  TSynCacheMAC h;
  Editor e(&h);
  e.SetBytes("#define A 1\n");
  e.StyleTo();
  // CopyColors is called after styling, and the new colours must reach the editor's styles without
  // another pass.
  CopyColors(*defaults, h);
  const unsigned long directive = static_cast<unsigned long>(StyleOf(h.PreprocesorAttri()));
  QCOMPARE(e.editor.SendScintilla(Sci::SCI_STYLEGETFORE, directive), static_cast<long>(clGreen));
  QCOMPARE(e.editor.SendScintilla(Sci::SCI_STYLEGETFORE, static_cast<unsigned long>(StyleOf(h.LabelAttri()))),
           static_cast<long>(clPurple));
}

void QsciLexerTest::switchingHighlighters() {
  TSynMumps m;
  TSynCacheINT c;
  Editor e(&m);
  e.SetBytes(" s x=1 // c\n");
  e.StyleTo();
  QCOMPARE(e.StyleAt(0, 7), StyleOf(m.SymbolAttri()));
  e.lexer->SetHighlighter(&c);
  e.StyleTo();
  QCOMPARE(e.StyleAt(0, 7), StyleOf(c.CommentAttri()));
  // A style's description is the attribute's stored name.
  QCOMPARE(e.lexer->description(StyleOf(c.CommentAttri())), QString("Comment"));
  // With no highlighter, every byte is restyled to 0.
  e.lexer->SetHighlighter(nullptr);
  e.StyleTo();
  QCOMPARE(e.StyleAt(0, 1), 0);
}

void QsciLexerTest::highlighterDestroyedFirst() {
  auto h = std::make_unique<TSynCacheINT>();
  Editor e(h.get());
  e.SetBytes(" s x=1\n /* a\n");
  e.StyleTo();
  QVERIFY(e.StyleAt(0, 1) != 0);
  // Destroying the highlighter must clear the lexer's pointer. After that, later passes, including
  // ones after an edit, give only style 0.
  h.reset();
  QCOMPARE(e.lexer->Highlighter(), nullptr);
  e.StyleTo();
  QCOMPARE(e.StyleAt(0, 1), 0);
  e.Insert(0, "x");
  e.StyleTo();
  QCOMPARE(e.StyleAt(1, 2), 0);
}

// This test has no checks: it passes by finishing. Attribute changes after the editor's lexer is
// gone, and after a second lexer was attached and deleted, must not reach either lexer.
void QsciLexerTest::lexerDestroyedFirst() {
  TSynCacheINT h;
  {
    Editor e(&h);
    e.SetBytes(" s x=1\n");
    e.StyleTo();
  }
  h.CommentAttri()->SetForeground(clRed);  // nobody listens any more
  auto* lexer = new TSynQsciLexer();
  lexer->SetHighlighter(&h);
  delete lexer;
  h.CommentAttri()->SetForeground(clBlue);
}

void QsciLexerTest::describesStylesAndWords() {
  TSynCacheMAC h;
  TSynQsciLexer lexer;
  // Without a highlighter, only style 0 has a description.
  QCOMPARE(lexer.description(0), QString("Default"));
  QCOMPARE(lexer.description(1), QString());
  lexer.SetHighlighter(&h);
  // Style i+1 describes attribute i; 14 is one past the last style, and -1 is out of range.
  QCOMPARE(lexer.StyleCount(), 14);
  for (int i = 0; i < h.AttrCount(); ++i)
    QCOMPARE(lexer.description(i + 1), QString::fromStdString(h.Attribute(i)->StoredName()));
  QCOMPARE(lexer.description(14), QString());
  QCOMPARE(lexer.description(-1), QString());
  QCOMPARE(QString(lexer.language()), QString("Cache Object Script"));
  const QByteArray words(lexer.wordCharacters());
  // Word characters include "%", "^", digits and letters, but not "$", "_" or ".".
  QVERIFY(words.contains('%') && words.contains('^') && words.contains('7') && words.contains('z'));
  QVERIFY(!words.contains('$') && !words.contains('_') && !words.contains('.'));
  // Latin-1 letters such as 0xC0 count as word characters; the multiplication (0xD7) and division
  // (0xF7) signs do not.
  QVERIFY(words.contains('\xC0') && !words.contains('\xD7') && !words.contains('\xF7'));
  QCOMPARE(TSynQsciLexer::StyleOf(nullptr), 0);
  QCOMPARE(lexer.defaultFont(StyleOf(h.KeyAttri())).bold(), true);
  QCOMPARE(lexer.defaultFont(StyleOf(h.CommentAttri())).bold(), false);
  QFont font("Courier New", 13);
  // The base font sets the point size for every style, while bold still follows each attribute.
  lexer.SetBaseFont(font);
  QCOMPARE(lexer.font(StyleOf(h.CommentAttri())).pointSize(), 13);
  QCOMPARE(lexer.font(StyleOf(h.KeyAttri())).bold(), true);
}

void QsciLexerTest::convertsPlatformColours() {
  const QColor fallback(1, 2, 3);
  const QPalette palette = QGuiApplication::palette();
  // clNone and clDefault give the fallback. Known system colours come from the application
  // palette, and an unknown system index or unrecognised value gives the fallback.
  QCOMPARE(TSynQsciLexer::ToQColor(clNone, fallback), fallback);
  QCOMPARE(TSynQsciLexer::ToQColor(clDefault, fallback), fallback);
  QCOMPARE(TSynQsciLexer::ToQColor(clRed, fallback), QColor(255, 0, 0));
  QCOMPARE(TSynQsciLexer::ToQColor(clPurple, fallback), QColor(128, 0, 128));
  QCOMPARE(TSynQsciLexer::ToQColor(clWindow, fallback), palette.color(QPalette::Base));
  QCOMPARE(TSynQsciLexer::ToQColor(clWindowText, fallback), palette.color(QPalette::Text));
  QCOMPARE(TSynQsciLexer::ToQColor(clSystemColor | 99, fallback), fallback);
  QCOMPARE(TSynQsciLexer::ToQColor(0x12345678, fallback), fallback);  // no colour we know
}

void QsciLexerTest::everyByteAndHugeLines() {
  TSynCacheMAC h;
  Editor e(&h);
  std::string all;
  // Holds bytes 1..255 except CR and LF, so the whole set stays on one line.
  for (int c = 1; c < 256; ++c)
    if (c != '\r' && c != '\n') all += static_cast<char>(c);
  const std::string text = " w " + all + "\n" + std::string(100000, 's') + "\n/*" + std::string(100000, '\xFF') + "\n q";
  e.SetBytes(text);
  e.StyleTo();
  QCOMPARE(e.Bytes(), text);
  QCOMPARE(e.StyleAt(1, 99999), StyleOf(h.LabelAttri()));
  QCOMPARE(e.StyleAt(2, 50000), StyleOf(h.CommentAttri()));
  QCOMPARE(e.StyleAt(3, 1), StyleOf(h.CommentAttri()));
  // The Latin-1 mapping keeps every byte.
  e.editor.setText(orvane::connection::ui::ToQ(all));
  QCOMPARE(e.Bytes(), all);
  QCOMPARE(orvane::connection::ui::FromQ(e.editor.text()), all);
}

QTEST_MAIN(QsciLexerTest)
#include "QsciLexerTest.moc"
